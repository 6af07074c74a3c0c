// SDL2 video output: one window (full screen on the desktop, or an ordinary
// one) showing the 640x480 8-bit screen through a streaming ARGB texture,
// nearest-neighbour, placed by the scale setting in the window's real size
// in pixels; keys, focus and closing come back as VideoEvents. Program
// thread only.
#include <SDL.h>

#include <cstdio>
#include <memory>
#include <new>

#include <winuser.h>

#include "platform/backends/sdl/sdl_backend.h"
#include "platform/backends/sdl/sdl_video_internal.h"

namespace cinerun::platform {
namespace {

using sdl::FitRect;

// MB_* bits that pick the icon and the buttons.
constexpr uint32_t kIconMask = 0xF0;
constexpr uint32_t kButtonsMask = 0x0F;

Uint32 BoxFlags(uint32_t type) {
  switch (type & kIconMask) {
    case MB_ICONERROR:
      return SDL_MESSAGEBOX_ERROR;
    case MB_ICONWARNING:
      return SDL_MESSAGEBOX_WARNING;
    default:
      return SDL_MESSAGEBOX_INFORMATION;
  }
}

// Brings SDL's video up on a driver that shows a person something. SDL
// would otherwise fall back to its offscreen driver where there is no
// display, and its Wayland driver complains on standard error where it
// cannot even look for one. A driver named in SDL_VIDEODRIVER is taken as
// asked, whatever it is.
bool StartVideo() {
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  if (asked != nullptr && asked[0] != '\0') return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  const char* runtime_dir = SDL_getenv("XDG_RUNTIME_DIR");
  const bool wayland_possible = runtime_dir != nullptr && runtime_dir[0] != '\0';
  bool started = false;
  for (int i = 0; i < SDL_GetNumVideoDrivers() && !started; ++i) {
    const char* name = SDL_GetVideoDriver(i);
    if (name == nullptr || SDL_strcmp(name, "offscreen") == 0 || SDL_strcmp(name, "dummy") == 0 ||
        SDL_strcmp(name, "evdev") == 0) {
      continue;
    }
    if (SDL_strcmp(name, "wayland") == 0 && !wayland_possible) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, name);
    started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
  return started;
}

// Whether a window and its renderer can be made at all, tried hidden.
bool WindowOpens() {
  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, kScreenWidth,
                                        kScreenHeight, SDL_WINDOW_HIDDEN);
  if (window == nullptr) return false;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer != nullptr) SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  return renderer != nullptr;
}

class SdlVideoDevice final : public VideoDevice {
 public:
  explicit SdlVideoDevice(const VideoOptions& options) : options_(options) {}
  SdlVideoDevice(const SdlVideoDevice&) = delete;
  SdlVideoDevice& operator=(const SdlVideoDevice&) = delete;

  ~SdlVideoDevice() override {
    CloseWindow();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  const char* Name() const noexcept override { return "sdl"; }

  bool OpenWindow(const char* title) noexcept override {
    if (window_ != nullptr) return false;
    // Hidden until ShowWindow. Full screen, the window is made as large as
    // the display as well: without a window manager nothing else resizes it,
    // while SDL reports the display's size for it all the same.
    if (options_.fullscreen) {
      SDL_Rect bounds{};
      if (SDL_GetDisplayBounds(0, &bounds) != 0) {
        bounds = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth, kScreenHeight};
      }
      window_ = SDL_CreateWindow(title, bounds.x, bounds.y, bounds.w, bounds.h,
                                 SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_HIDDEN);
    } else {
      window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kScreenWidth, kScreenHeight,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    }
    if (window_ == nullptr) return false;
    window_id_ = SDL_GetWindowID(window_);
    // No vsync: a present must never hold up the engine's frame pacing.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return false;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kScreenWidth,
                                 kScreenHeight);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    has_frame_ = false;
    shown_ = false;
    quit_reported_ = false;
    ReadOutputSize();
    return true;
  }

  void ShowWindow() noexcept override {
    if (window_ == nullptr) return;
    SDL_ShowWindow(window_);
    SDL_RaiseWindow(window_);
    shown_ = true;
    ReadOutputSize();
    Redraw();
  }

  void CloseWindow() noexcept override {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    window_id_ = 0;
    shown_ = false;
    has_frame_ = false;
    SetCursorVisible(true);
  }

  void Present(const ScreenImage& image) noexcept override {
    const bool hi_colour = image.bits_per_pixel == 16;
    if (texture_ == nullptr || image.pixels == nullptr || (!hi_colour && image.palette == nullptr) ||
        image.width != kScreenWidth || image.height != kScreenHeight) {
      return;
    }
    void* out = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &out, &pitch) != 0) return;
    if (pitch >= kScreenWidth * 4) {
      if (hi_colour) {
        sdl::ConvertRgb555ToArgb(image.pixels, kScreenWidth, kScreenHeight, static_cast<uint8_t*>(out), pitch);
      } else {
        sdl::ArgbPalette(image.palette, argb_);
        sdl::ConvertToArgb(image.pixels, kScreenWidth, kScreenHeight, argb_, static_cast<uint8_t*>(out), pitch);
      }
      has_frame_ = true;
    }
    SDL_UnlockTexture(texture_);
    Redraw();
  }

  bool PollEvent(VideoEvent* event) noexcept override {
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
      switch (e.type) {
        case SDL_KEYDOWN: {
          const uint32_t key = sdl::VirtualKeyFor(e.key.keysym.sym);
          if (key == 0) break;
          *event = VideoEvent{VideoEventKind::kKeyDown, key};
          return true;
        }
        case SDL_QUIT:
          if (TakeQuit()) {
            *event = VideoEvent{VideoEventKind::kQuit, 0};
            return true;
          }
          break;
        case SDL_WINDOWEVENT:
          if (window_ == nullptr || e.window.windowID != window_id_) break;
          switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED:
              *event = VideoEvent{VideoEventKind::kFocusGained, 0};
              return true;
            case SDL_WINDOWEVENT_FOCUS_LOST:
              *event = VideoEvent{VideoEventKind::kFocusLost, 0};
              return true;
            case SDL_WINDOWEVENT_CLOSE:
              if (TakeQuit()) {
                *event = VideoEvent{VideoEventKind::kQuit, 0};
                return true;
              }
              break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
              ReadOutputSize();
              Redraw();
              break;
            case SDL_WINDOWEVENT_EXPOSED:
            case SDL_WINDOWEVENT_RESTORED:
              // The texture still holds the last frame: show it again.
              Redraw();
              break;
            default:
              break;
          }
          break;
        default:
          break;
      }
    }
    return false;
  }

  int ShowMessageBox(const char* caption, const char* given_text, uint32_t type, bool) noexcept override {
    const char* text = sdl::TextForBox(given_text, box_text_, sizeof box_text_) ? box_text_ : given_text;
    // Once the window exists every box is its child, owner or not: an
    // ownerless box could open behind the full-screen window and block the
    // program unseen. Some desktops keep a full-screen window above even its
    // own dialogs, so the window leaves full screen while the box is up.
    SDL_Window* parent = window_;
    const bool leave_fullscreen = parent != nullptr && shown_ && options_.fullscreen;
    if (leave_fullscreen) SDL_SetWindowFullscreen(parent, 0);
    int result = IDOK;
    int status = 0;
    if ((type & kButtonsMask) == MB_OKCANCEL) {
      const SDL_MessageBoxButtonData buttons[] = {
          {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
          {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
      };
      const SDL_MessageBoxData data{BoxFlags(type), parent, caption, text, 2, buttons, nullptr};
      int chosen = IDCANCEL;
      status = SDL_ShowMessageBox(&data, &chosen);
      result = chosen == IDOK ? IDOK : IDCANCEL;
    } else {
      status = SDL_ShowSimpleMessageBox(BoxFlags(type), caption, text, parent);
    }
    if (leave_fullscreen) {
      SDL_SetWindowFullscreen(parent, SDL_WINDOW_FULLSCREEN_DESKTOP);
      SDL_RaiseWindow(parent);
      Redraw();
    }
    if (status != 0) {
      // No box could be shown (no display for it): say it where a user of
      // the headless backend would look, and go on as if OK was pressed.
      std::fprintf(stderr, "%s: %s\n", caption, given_text);
      std::fflush(stderr);
      return IDOK;
    }
    return result;
  }

  void SetCursorVisible(bool visible) noexcept override {
    if (visible == cursor_visible_) return;
    cursor_visible_ = visible;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
  }

  void Idle() noexcept override { SDL_Delay(1); }

  void WaitForEvent(uint32_t timeout_ms) noexcept override {
    // A null event leaves what arrives in the queue for PollEvent.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout_ms));
  }

 private:
  // One Quit per window: closing it gives both a window close and SDL_QUIT.
  bool TakeQuit() {
    if (window_ == nullptr || quit_reported_) return false;
    quit_reported_ = true;
    return true;
  }

  // The window's size in pixels as the renderer draws it (high-density
  // displays have more pixels than window units), and where the screen
  // goes in it.
  void ReadOutputSize() {
    int width = 0;
    int height = 0;
    if (renderer_ == nullptr || SDL_GetRendererOutputSize(renderer_, &width, &height) != 0) return;
    // The placement is in output pixels: the viewport is the whole output.
    SDL_RenderSetViewport(renderer_, nullptr);
    place_ = sdl::PlaceScreen(width, height, options_.scale);
  }

  // Black around the last frame.
  void Redraw() {
    if (renderer_ == nullptr || !shown_) return;
    const SDL_Rect target{place_.x, place_.y, place_.width, place_.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (has_frame_ && target.w > 0) SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
  }

  SDL_Window* window_ = nullptr;
  Uint32 window_id_ = 0;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool shown_ = false;
  bool has_frame_ = false;
  bool quit_reported_ = false;
  bool cursor_visible_ = true;
  const VideoOptions options_;
  FitRect place_;  // where the screen goes in the window, in its pixels
  uint32_t argb_[256] = {};
  char box_text_[8192] = {};
};

}  // namespace

std::unique_ptr<VideoDevice> CreateSdlVideoDevice(const VideoOptions& options) {
  // SIGINT and SIGTERM belong to the window layer; SDL must not turn them
  // into SDL_QUIT behind it.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A message box takes the focus; the window must stay behind it, not
  // minimise.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (!StartVideo()) return nullptr;
  if (SDL_GetNumVideoDisplays() < 1 || !WindowOpens()) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // Keys are wanted as keys; no text input or input method.
  SDL_StopTextInput();
  std::unique_ptr<VideoDevice> device(new (std::nothrow) SdlVideoDevice(options));
  if (device == nullptr) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return device;
}

}  // namespace cinerun::platform

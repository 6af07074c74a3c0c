#include "player/player.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/movie_colour_mode.h"
#include "engine/movie.h"
#include "engine/movie_header.h"
#include "platform/core/backend_registry.h"
#include "platform/core/process_status.h"
#include "player/player_internal.h"
#include "player/standard_streams.h"

namespace {

PlayerState state;

void* MovieAlloc(uint32_t size) { return std::malloc(size); }
void MovieFree(void* block) { std::free(block); }

int32_t MovieRead(void* file, void* buffer, uint32_t size) {
  return std::fread(buffer, 1, size, static_cast<std::FILE*>(file)) == size ? 1 : 0;
}

// The one line a failed run leaves on standard error.
void Complain(const char* reason) noexcept { PrintError("cinerun: %s: %s\n", movieFileName, reason); }

// Why PrepMovie failed, into `line`: the header's own fault when it is not a
// movie's, else the engine's text for the first frame.
void DescribePrepFailure(int32_t code, char* line, size_t size) noexcept {
  uint8_t header[kMovieHeaderBytes] = {};
  size_t got = 0;
  if (std::fseek(state.movie, 0, SEEK_SET) == 0) got = std::fread(header, 1, sizeof header, state.movie);
  const char* problem = MovieHeaderProblem(header, got);
  if (problem != nullptr) {
    std::snprintf(line, size, "is not a movie: %s", problem);
  } else {
    std::snprintf(line, size, "failed at frame 1: %s", MovieErrorText(code));
  }
}

void ReleaseDevices() noexcept {
  if (state.draw != nullptr) {
    if (state.primary != nullptr) {
      state.primary->Release();
      state.primary = nullptr;
    }
    if (state.palette != nullptr) {
      state.palette->Release();
      state.palette = nullptr;
    }
    state.draw->Release();
    state.draw = nullptr;
  }
  if (state.sound != nullptr) {
    state.sound->Release();
    state.sound = nullptr;
  }
}

void RegisterPlayerClass(HINSTANCE instance) noexcept {
  WNDCLASSA window_class = {};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = PlayerWindowProc;
  window_class.cbClsExtra = 0;
  window_class.cbWndExtra = 0;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconA(instance, IDI_APPLICATION);
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = nullptr;
  window_class.lpszMenuName = kPlayerClass;
  window_class.lpszClassName = kPlayerClass;
  RegisterClassA(&window_class);  // a failure shows up as a null window
}

// The device step that failed and its result, for the line that says why.
struct DeviceFailure {
  const char* step = nullptr;
  HRESULT result = 0;
};

bool Failed(DeviceFailure* failure, const char* step, HRESULT result) {
  if (result == DD_OK) return false;
  *failure = DeviceFailure{step, result};
  return true;
}

// Devices in their fixed order; the first failure stops the chain. The
// window already exists here. A hi-colour movie gets a 16-bit screen, which
// takes no palette: its chain ends with the primary surface.
bool CreateDevices(DeviceFailure* failure) noexcept {
  if (Failed(failure, "DirectSoundCreate", DirectSoundCreate(nullptr, &state.sound, nullptr))) return false;
  if (Failed(failure, "IDirectSound::SetCooperativeLevel",
             state.sound->SetCooperativeLevel(state.window, DSSCL_PRIORITY))) {
    return false;
  }
  if (Failed(failure, "DirectDrawCreate", DirectDrawCreate(nullptr, &state.draw, nullptr))) return false;
  if (Failed(failure, "IDirectDraw::SetCooperativeLevel",
             state.draw->SetCooperativeLevel(state.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN))) {
    return false;
  }
  state.hi_colour = base::DetectMovieColourMode(movieFileName) == base::MovieColourMode::kHiColour;
  if (Failed(failure, "IDirectDraw::SetDisplayMode",
             state.draw->SetDisplayMode(kScreenWidth, kScreenHeight, state.hi_colour ? 16 : 8))) {
    return false;
  }

  // Zeroed whole: the capture wrapper reads width and height whatever the
  // flags say.
  DDSURFACEDESC primary_desc = {};
  primary_desc.dwSize = kDdSurfaceDescSize;
  primary_desc.dwFlags = DDSD_CAPS;
  primary_desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (Failed(failure, "IDirectDraw::CreateSurface", state.draw->CreateSurface(&primary_desc, &state.primary, nullptr))) {
    return false;
  }
  if (state.hi_colour) return true;

  PALETTEENTRY entries[256] = {};
  HDC dc = GetDC(state.window);
  GetSystemPaletteEntries(dc, 0, 256, entries);
  ReleaseDC(state.window, dc);
  if (Failed(failure, "IDirectDraw::CreatePalette",
             state.draw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &state.palette, nullptr))) {
    return false;
  }
  return !Failed(failure, "IDirectDrawSurface::SetPalette", state.primary->SetPalette(state.palette));
}

void ConfigureEngine() noexcept {
  SetMovieMemory(MovieAlloc, MovieFree);
  SetMovieShowFrame(PlayerShowFrame);
  SetMovieRead(MovieRead);
  SetMoviePalette(PlayerSetPalette);
  // An 8-bit screen of 640 bytes per row, or a hi-colour one of 1280, with
  // no directly addressed window.
  const uint32_t bytes_per_pixel = state.hi_colour ? 2 : 1;
  SetMovieScreen(kScreenWidth, kScreenHeight, kScreenWidth * bytes_per_pixel, 0, nullptr, 0, 0,
                 nullptr, state.hi_colour ? 1 : 0);
  SetMovieSound(state.sound);
  SetMovieDraw(state.draw);
}

// Runs the message loop until WM_QUIT; the movie steps only while the
// program is active and no message waits. Returns the quit message's wParam,
// and sets *failure to the failing step's code (-2 or below), if any.
WPARAM RunMessageLoop(int32_t* failure) noexcept {
  MSG message = {};
  for (;;) {
    if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&message, nullptr, 0, 0) == 0) break;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    } else if (state.active != 0) {
      const int32_t result = StepMovie();
      if (result != kMovieContinue) {
        if (result <= kMovieIoError && *failure == kMovieContinue) *failure = result;
        PostQuitMessage(0);
      }
    }
  }
  return message.wParam;
}

}  // namespace

PlayerState& Player() noexcept { return state; }

LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
  switch (message) {
    case WM_ACTIVATEAPP:
      state.active = wparam;
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return TRUE;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE || wparam == VK_F12) {
        DestroyWindow(window);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool ClipBlit(int64_t source_left, int64_t source_top, int64_t width, int64_t height,
              int64_t destination_left, int64_t destination_top, uint32_t surface_width,
              uint32_t surface_height, const RECT& screen, BlitRects* out) noexcept {
  // Surfaces beyond 2^31 pixels cannot be addressed by a RECT anyway.
  constexpr int64_t kLongMax = INT32_MAX;
  int64_t source_right = std::min({source_left + width, int64_t{surface_width}, kLongMax});
  int64_t source_bottom = std::min({source_top + height, int64_t{surface_height}, kLongMax});
  if (source_left < 0) {
    destination_left -= source_left;
    source_left = 0;
  }
  if (source_top < 0) {
    destination_top -= source_top;
    source_top = 0;
  }
  if (destination_left < screen.left) {
    source_left += screen.left - destination_left;
    destination_left = screen.left;
  }
  if (destination_top < screen.top) {
    source_top += screen.top - destination_top;
    destination_top = screen.top;
  }
  source_right = std::min(source_right, source_left + (screen.right - destination_left));
  source_bottom = std::min(source_bottom, source_top + (screen.bottom - destination_top));
  if (source_right <= source_left || source_bottom <= source_top) return false;
  // Every value now lies within 0..2^31 - 1 or inside the screen, so the
  // narrowing to the rectangle's 32-bit fields is exact.
  out->source = {static_cast<LONG>(source_left), static_cast<LONG>(source_top),
                 static_cast<LONG>(source_right), static_cast<LONG>(source_bottom)};
  out->destination = {static_cast<LONG>(destination_left), static_cast<LONG>(destination_top),
                      static_cast<LONG>(destination_left + (source_right - source_left)),
                      static_cast<LONG>(destination_top + (source_bottom - source_top))};
  return true;
}

void PlayerShowFrame(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t buffer_height,
                     uint32_t source_x, uint32_t source_y, uint32_t width, uint32_t height,
                     int32_t x, int32_t y) noexcept {
  if (state.primary == nullptr || surface == nullptr) return;
  if (state.hi_colour) {
    // The engine counts x and widths in bytes; blits count pixels of 2 bytes.
    row_bytes /= 2;
    source_x /= 2;
    width /= 2;
    x /= 2;
  }
  // The area goes to (x + source x, y + source y) of the client area. It is
  // clipped in client coordinates, against the source surface and against the
  // screen as seen from the client area, then moved onto the screen.
  POINT origin = {0, 0};
  ClientToScreen(state.window, &origin);
  const RECT screen = {-origin.x, -origin.y, kScreenWidth - origin.x, kScreenHeight - origin.y};
  BlitRects rects;
  if (!ClipBlit(source_x, source_y, width, height, int64_t{x} + source_x,
                int64_t{y} + source_y, row_bytes, buffer_height, screen, &rects)) {
    return;
  }
  OffsetRect(&rects.destination, origin.x, origin.y);
  // The outcome is not reported: a lost surface simply shows nothing.
  HRESULT result;
  do {
    result = state.primary->Blt(&rects.destination, surface, &rects.source, 0, nullptr);
  } while (result == DDERR_WASSTILLDRAWING);
}

void PlayerSetPalette(const uint8_t* palette, uint32_t first, uint32_t count) noexcept {
  if (count == 0 || palette == nullptr || first >= 256) return;
  count = std::min<uint32_t>(count, 256 - first);
  PALETTEENTRY entries[256];
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* colour = palette + 3 * (first + i);
    // 6-bit to 8-bit; a value above 63 keeps the byte truncation.
    entries[i].peRed = static_cast<BYTE>((colour[0] << 2) | (colour[0] >> 4));
    entries[i].peGreen = static_cast<BYTE>((colour[1] << 2) | (colour[1] >> 4));
    entries[i].peBlue = static_cast<BYTE>((colour[2] << 2) | (colour[2] >> 4));
    entries[i].peFlags = 0;
  }
  if (state.palette != nullptr) state.palette->SetEntries(0, first, count, entries);
}

int PlayerWinMain(HINSTANCE instance, HINSTANCE /*previous*/, char* /*command_line*/,
                  int show_command) noexcept {
  state = PlayerState{};
  if (movieFileName[0] == '\0') {
    PrintError("cinerun: no movie to play\n");
    return kPlayerExitFailure;
  }
  state.movie = std::fopen(movieFileName, "rb");
  if (state.movie == nullptr) {
    Complain(std::strerror(errno));
    return kPlayerExitFailure;
  }
  // A directory opens for reading here but is no movie file.
  struct stat info {};
  if (fstat(fileno(state.movie), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(state.movie);
    state.movie = nullptr;
    Complain(std::strerror(EISDIR));
    return kPlayerExitFailure;
  }

  RegisterPlayerClass(instance);
  state.window = CreateWindowExA(WS_EX_TOPMOST, kPlayerClass, kPlayerTitle, WS_POPUP, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                 nullptr, nullptr, instance, nullptr);
  if (state.window == nullptr) {
    std::fclose(state.movie);
    state.movie = nullptr;
    PrintError("cinerun: cannot create the player's window\n");
    return kPlayerExitFailure;
  }
  ShowWindow(state.window, show_command);
  UpdateWindow(state.window);

  DeviceFailure device_failure;
  if (!CreateDevices(&device_failure)) {
    ReleaseDevices();
    MessageBoxA(state.window, "DirectDraw Init FAILED", kPlayerTitle, MB_OK);
    // A device asked for that could not be had was named by the platform.
    if (!cinerun::platform::VideoFailed() && !cinerun::platform::AudioFailed()) {
      PrintError("cinerun: cannot set up the display and sound: %s failed (0x%08X)\n", device_failure.step,
                 static_cast<unsigned>(device_failure.result));
    }
    DestroyWindow(state.window);
    state.window = nullptr;
    std::fclose(state.movie);
    state.movie = nullptr;
    return kPlayerExitFailure;
  }

  ConfigureEngine();
  // Kept for the exit code: after a failure here the first step reports only
  // "not prepared".
  const int32_t prepared = PrepMovie(state.movie, -1, -1, 0);
  int32_t step_failure = kMovieContinue;

  const WPARAM quit_code = RunMessageLoop(&step_failure);

  // Before the file closes: the header is read again to say what is wrong.
  char failure[160] = "";
  if (prepared <= kMovieIoError) {
    DescribePrepFailure(prepared, failure, sizeof failure);
  } else if (step_failure != kMovieContinue) {
    std::snprintf(failure, sizeof failure, "failed at frame %u: %s", framesPlayed + 1, MovieErrorText(step_failure));
  }
  std::fclose(state.movie);
  state.movie = nullptr;
  ReleaseMovie();
  ReleaseDevices();
  // Gone now rather than at the process's end, so that a progress line
  // drawn in it is finished before anything else is written. The handle is
  // kept: it tells that a window was made.
  DestroyWindow(state.window);
  if (failure[0] != '\0') {
    Complain(failure);
    return kPlayerExitFailure;
  }
  // An output that could not be created or written (said where it happened).
  if (cinerun::platform::RunFailed()) return kPlayerExitFailure;
  return static_cast<int>(quit_code);
}

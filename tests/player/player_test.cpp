// The player in process, over the platform's own display and sound (no
// capture library): its blit clipping, the show-frame and palette callbacks,
// the window procedure, and how its entry function ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/engine_state.h"
#include "engine/movie.h"
#include "player/player.h"
#include "player/player_internal.h"
#include "tests/player/movies.h"
#include "tests/player/run_cinerun.h"
#include "tests/support/headless_test.h"
#include "tests/support/unsupported_com.h"

namespace {

namespace fs = std::filesystem;
namespace headless = cinerun::testing;

// Positions and sizes are 64 bits wide so that cases can hold values above the 32-bit range;
// `source` and `destination` count only when `visible` is true.
struct ClipCase {
  const char* name;
  int64_t source_left, source_top, width, height, destination_left, destination_top;
  uint32_t surface_width, surface_height;
  RECT screen;
  bool visible;
  RECT source, destination;
};

// What is cut from one rectangle must be cut from the other, so the pixels keep their places. A 64
// x 64 area at (620, 450) has 20 columns and 30 rows left before 640 and 480, so the source
// shrinks to 20 x 30. At (-10, -3) the source starts 10 columns and 3 rows later instead. With the
// screen's left edge at -5, a destination at -20 loses 15 of 32 columns and ends at -5 + 17 = 12.
TEST(PlayerClipBlit, ClipsTheSourceToTheSurfaceAndTheDestinationToTheScreen) {
  const RECT screen = {0, 0, 640, 480};
  const ClipCase cases[] = {
      {"inside", 8, 16, 64, 32, 168, 156, 320, 200, screen, true, {8, 16, 72, 48}, {168, 156, 232, 188}},
      {"source past the surface", 300, 190, 40, 20, 300, 190, 320, 200, screen, true, {300, 190, 320, 200},
       {300, 190, 320, 200}},
      {"destination past the screen", 0, 0, 64, 64, 620, 450, 320, 200, screen, true, {0, 0, 20, 30},
       {620, 450, 640, 480}},
      {"destination left of the screen", 0, 0, 64, 8, -10, -3, 320, 200, screen, true, {10, 3, 64, 8},
       {0, 0, 54, 5}},
      {"source outside the surface", 400, 0, 16, 16, 0, 0, 320, 200, screen, false, {}, {}},
      {"destination outside the screen", 0, 0, 16, 16, 640, 0, 320, 200, screen, false, {}, {}},
      {"empty", 0, 0, 0, 16, 0, 0, 320, 200, screen, false, {}, {}},
      {"huge values", 0xFFFFFFFFll, 0xFFFFFFFFll, 0xFFFFFFFFll, 0xFFFFFFFFll, 0x1FFFFFFFEll, 0, 320, 200, screen,
       false, {}, {}},
      {"surface too large to address", 0x80000000ll, 0, 16, 16, 0, 0, 0xFFFFFFFFu, 200, screen, false, {}, {}},
      {"wider buffer than the screen", 0, 0, 648, 480, 0, 0, 648, 480, screen, true, {0, 0, 640, 480},
       {0, 0, 640, 480}},
      {"screen seen from an offset client area", 0, 0, 32, 32, -20, 460, 320, 200, {-5, -7, 635, 473}, true,
       {15, 0, 32, 13}, {-5, 460, 12, 473}},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlitRects rects{};
    ASSERT_EQ(ClipBlit(c.source_left, c.source_top, c.width, c.height, c.destination_left, c.destination_top,
                       c.surface_width, c.surface_height, c.screen, &rects),
              c.visible);
    if (!c.visible) continue;
    EXPECT_EQ(std::memcmp(&rects.source, &c.source, sizeof(RECT)), 0)
        << rects.source.left << "," << rects.source.top << "," << rects.source.right << "," << rects.source.bottom;
    EXPECT_EQ(std::memcmp(&rects.destination, &c.destination, sizeof(RECT)), 0)
        << rects.destination.left << "," << rects.destination.top << "," << rects.destination.right << ","
        << rects.destination.bottom;
  }
}

// The platform's display with a 640 x 480 8-bit screen, its primary surface
// and a palette of the system's (black) entries.
class Display {
 public:
  // A creation step that fails leaves its pointer null and ok() then returns false; check ok()
  // before calling Source() or Screen(), which use the pointers without a test.
  Display() {
    if (DirectDrawCreate(nullptr, &draw_, nullptr) != DD_OK) return;
    draw_->SetDisplayMode(640, 480, 8);
    DDSURFACEDESC desc = {};
    desc.dwSize = kDdSurfaceDescSize;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    draw_->CreateSurface(&desc, &primary_, nullptr);
    PALETTEENTRY entries[256] = {};
    draw_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette_, nullptr);
    if (primary_ != nullptr && palette_ != nullptr) primary_->SetPalette(palette_);
  }
  ~Display() {
    if (source_ != nullptr) source_->Release();
    if (primary_ != nullptr) primary_->Release();
    if (palette_ != nullptr) palette_->Release();
    if (draw_ != nullptr) draw_->Release();
    // Player() may hold borrowed pointers to the surface and palette released above, so it is
    // reset for the next case.
    Player() = PlayerState{};
  }
  bool ok() const { return primary_ != nullptr && palette_ != nullptr; }

  // An off-screen surface whose pixel (x, y) holds (x + 3y) mod 256.
  IDirectDrawSurface* Source(uint32_t width, uint32_t height) {
    DDSURFACEDESC desc = {};
    desc.dwSize = kDdSurfaceDescSize;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = width;
    desc.dwHeight = height;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    if (draw_->CreateSurface(&desc, &source_, nullptr) != DD_OK) return nullptr;
    DDSURFACEDESC lock = {};
    lock.dwSize = kDdSurfaceDescSize;
    if (source_->Lock(nullptr, &lock, 0, nullptr) != DD_OK) return nullptr;
    auto* pixels = static_cast<uint8_t*>(lock.lpSurface);
    for (uint32_t y = 0; y < height; ++y) {
      // Three per row makes neighbouring rows differ, so a blit that is off by a row shows up as
      // well as one off by a column. The sum wraps: pixel (100, 60) holds 280 - 256 = 24.
      for (uint32_t x = 0; x < width; ++x) pixels[y * width + x] = static_cast<uint8_t>(x + 3 * y);
    }
    source_->Unlock(nullptr);
    return source_;
  }

  std::vector<uint8_t> Screen() {
    std::vector<uint8_t> out;
    DDSURFACEDESC lock = {};
    lock.dwSize = kDdSurfaceDescSize;
    if (primary_->Lock(nullptr, &lock, 0, nullptr) != DD_OK) return out;
    const auto* pixels = static_cast<const uint8_t*>(lock.lpSurface);
    out.assign(pixels, pixels + 640 * 480);
    primary_->Unlock(nullptr);
    return out;
  }

  IDirectDrawSurface* primary() { return primary_; }
  IDirectDrawPalette* palette() { return palette_; }

 private:
  IDirectDraw* draw_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawPalette* palette_ = nullptr;
  IDirectDrawSurface* source_ = nullptr;
};

// `x` and `y` place the whole buffer, not the changed area: an area at (8, 16) of a buffer at
// (160, 140) lands at (168, 156).
struct ShowCase {
  const char* name;
  uint32_t source_x, source_y, width, height;
  int32_t x, y;
  // The screen rectangle that must receive the source pixels; empty: none.
  RECT screen;
};

// Checks the whole screen and not just the target, so a blit that spills over is found. In the
// first case, screen pixel (168, 156) must hold 8 + 3 * 16 = 56, and pixels outside the rectangle
// must keep the 0 of a fresh screen.
TEST(PlayerShowFrame, BlitsTheChangedAreaToItsPlaceOnTheScreen) {
  const ShowCase cases[] = {
      {"the example", 8, 16, 64, 32, 160, 140, {168, 156, 232, 188}},
      {"clipped at the right and bottom", 0, 0, 320, 200, 600, 400, {600, 400, 640, 480}},
      {"area beyond the buffer", 300, 180, 64, 64, 0, 0, {300, 180, 320, 200}},
      {"off the screen", 0, 0, 64, 64, 700, 0, {0, 0, 0, 0}},
  };
  for (const ShowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before `display` so that it is destroyed after it: the surfaces are released while
    // the platform still stands.
    headless::HeadlessPlatform platform;
    Display display;
    ASSERT_TRUE(display.ok());
    IDirectDrawSurface* source = display.Source(320, 200);
    ASSERT_NE(source, nullptr);
    Player().primary = display.primary();
    PlayerShowFrame(source, 320, 200, c.source_x, c.source_y, c.width, c.height, c.x, c.y);
    const std::vector<uint8_t> screen = display.Screen();
    ASSERT_EQ(screen.size(), 640u * 480u);
    size_t drawn = 0;
    for (int32_t sy = 0; sy < 480; ++sy) {
      for (int32_t sx = 0; sx < 640; ++sx) {
        const bool inside = sx >= c.screen.left && sx < c.screen.right && sy >= c.screen.top && sy < c.screen.bottom;
        // The buffer's top-left corner sits at (x, y).
        const uint8_t want = inside ? static_cast<uint8_t>((sx - c.x) + 3 * (sy - c.y)) : 0;
        if (screen[sy * 640 + sx] != want) {
          ADD_FAILURE() << "screen pixel (" << sx << ", " << sy << ") is " << int{screen[sy * 640 + sx]}
                        << ", want " << int{want};
          // Leaves the test at the first wrong pixel, which also skips the remaining cases; a
          // shifted blit would otherwise report thousands.
          return;
        }
        drawn += inside;
      }
    }
    // The loop counts expected pixels on the screen, so a case whose rectangle reaches past 640 x
    // 480 fails here; for the first case the count is 64 * 32 = 2048.
    EXPECT_EQ(drawn, static_cast<size_t>((c.screen.right - c.screen.left) * (c.screen.bottom - c.screen.top)));
  }
}

// A primary surface that answers Blt with scripted results and records the
// rectangles; every other method is unsupported.
class ScriptedPrimary final : public testsupport::UnsupportedSurface {
 public:
  // `results` answers the calls in order; once it is used up Blt returns DD_OK, which lets a loop
  // that repeats too often still end.
  explicit ScriptedPrimary(std::vector<HRESULT> results) : results_(std::move(results)) {}
  // The object lives on the test's stack, so the count is a constant and releasing it destroys
  // nothing.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT Blt(LPRECT dest, LPDIRECTDRAWSURFACE, LPRECT source, DWORD flags, LPDDBLTFX effects) override {
    // Recorded first, so that size() - 1 below is the index of this call's result. Both rectangles
    // are read through their pointers, so the caller must pass them.
    calls.push_back({*source, *dest});
    // Without a wait flag DirectDraw may answer that it is still drawing, so the repeating is left
    // to the caller.
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(effects, nullptr);
    return calls.size() <= results_.size() ? results_[calls.size() - 1] : DD_OK;
  }
  std::vector<BlitRects> calls;

 private:
  std::vector<HRESULT> results_;
};

struct RetryCase {
  const char* name;
  std::vector<HRESULT> results;
  size_t calls;
};

// The scripts with a final error have a DD_OK after it: a caller that tried again would get
// success and be given away by the number of calls.
TEST(PlayerShowFrame, RepeatsTheBlitOnlyWhileItIsStillDrawing) {
  const RetryCase cases[] = {
      {"success", {DD_OK}, 1},
      {"still drawing twice", {DDERR_WASSTILLDRAWING, DDERR_WASSTILLDRAWING, DD_OK}, 3},
      {"surface lost", {DDERR_SURFACELOST, DD_OK}, 1},
      {"other error", {DDERR_INVALIDRECT, DD_OK}, 1},
      {"still drawing then lost", {DDERR_WASSTILLDRAWING, DDERR_SURFACELOST, DD_OK}, 2},
  };
  for (const RetryCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPrimary primary(c.results);
    ScriptedPrimary source({});
    Player() = PlayerState{};
    Player().primary = &primary;
    PlayerShowFrame(&source, 320, 200, 8, 16, 64, 32, 160, 140);
    ASSERT_EQ(primary.calls.size(), c.calls);
    for (const BlitRects& call : primary.calls) {
      EXPECT_EQ(call.source.left, 8);
      EXPECT_EQ(call.source.top, 16);
      EXPECT_EQ(call.source.right, 72);
      EXPECT_EQ(call.source.bottom, 48);
      EXPECT_EQ(call.destination.left, 168);
      EXPECT_EQ(call.destination.top, 156);
      EXPECT_EQ(call.destination.right, 232);
      EXPECT_EQ(call.destination.bottom, 188);
    }
    // `primary` is about to go out of scope, so the pointer to it must not stay in Player().
    Player() = PlayerState{};
  }
}

// `want` can also name neighbours of the range, to show that they stay black; entries it leaves
// out are not checked.
struct PaletteCase {
  const char* name;
  uint32_t first, count;
  std::vector<std::pair<uint32_t, std::array<uint8_t, 3>>> colours;  // 6-bit, written into the engine palette
  std::vector<std::pair<uint32_t, std::array<uint8_t, 3>>> want;     // 8-bit screen entries afterwards
};

// The expected bytes follow (v << 2) | (v >> 4) cut to 8 bits, which spreads 0 to 63 over 0 to
// 255: 32 gives 128 + 2 = 130 and 63 gives 252 + 3 = 255. A value of 100 gives 406, which is cut
// to 406 - 256 = 150.
TEST(PlayerPalette, ConvertsSixBitColoursOntoTheScreenPalette) {
  const PaletteCase cases[] = {
      {"two entries", 16, 2, {{16, {63, 0, 32}}, {17, {1, 2, 3}}}, {{16, {255, 0, 130}}, {17, {4, 8, 12}}, {15, {0, 0, 0}}, {18, {0, 0, 0}}}},
      {"count 0 changes nothing", 16, 0, {{16, {63, 63, 63}}}, {{16, {0, 0, 0}}}},
      {"values above 63 keep the byte truncation", 0, 1, {{0, {64, 100, 255}}}, {{0, {4, 150, 255}}}},
      {"a range past the end is cut at entry 255", 250, 10, {{255, {63, 63, 63}}, {250, {10, 20, 30}}},
       {{255, {255, 255, 255}}, {250, {40, 81, 121}}}},
      {"first past the end", 300, 5, {}, {{0, {0, 0, 0}}}},
  };
  for (const PaletteCase& c : cases) {
    SCOPED_TRACE(c.name);
    headless::HeadlessPlatform platform;
    Display display;
    ASSERT_TRUE(display.ok());
    Player().palette = display.palette();
    std::array<uint8_t, 768> engine{};
    for (const auto& [entry, rgb] : c.colours) std::copy(rgb.begin(), rgb.end(), &engine[3 * entry]);
    // The engine palette is 256 entries of 3 bytes. With `first` at 300 the range would start at
    // byte 900 of 768, so nothing of it may be read.
    PlayerSetPalette(engine.data(), c.first, c.count);
    PALETTEENTRY screen[256] = {};
    ASSERT_EQ(display.palette()->GetEntries(0, 0, 256, screen), DD_OK);
    for (const auto& [entry, rgb] : c.want) {
      SCOPED_TRACE(entry);
      EXPECT_EQ(screen[entry].peRed, rgb[0]);
      EXPECT_EQ(screen[entry].peGreen, rgb[1]);
      EXPECT_EQ(screen[entry].peBlue, rgb[2]);
      EXPECT_EQ(screen[entry].peFlags, 0);
    }
  }
}

LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return PlayerWindowProc(window, message, wparam, lparam);
}

// Takes the waiting messages off the queue, dispatching them; true when
// WM_QUIT came.
bool DrainForQuit() {
  MSG message = {};
  // PeekMessageA returns at once when the queue is empty, so the loop ends instead of waiting. On
  // WM_QUIT it stops early, and messages behind it stay queued.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) return true;
    DispatchMessageA(&message);
  }
  return false;
}

struct KeyCase {
  const char* name;
  WPARAM key;
  bool ends;
};

TEST(PlayerWindow, EscapeAndF12EndPlaybackAndOtherKeysDoNot) {
  const KeyCase cases[] = {
      {"Escape", VK_ESCAPE, true}, {"F12", VK_F12, true},     {"F11", VK_F11, false},
      {"A", 'A', false},           {"Space", VK_SPACE, false}, {"Return", VK_RETURN, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    headless::HeadlessPlatform platform;
    WNDCLASSA window_class = {};
    window_class.lpfnWndProc = TestWindowProc;
    window_class.lpszClassName = "cinewin-test";
    RegisterClassA(&window_class);
    // Reset before the window is made, because messages reach the window procedure from its
    // creation on.
    Player() = PlayerState{};
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "cinewin-test", "test", WS_POPUP, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    // Clears what creating and showing the window queued, so a WM_QUIT found later comes from the
    // key.
    DrainForQuit();
    EXPECT_EQ(Player().active, 1u) << "showing the window activates the program";
    EXPECT_EQ(PlayerWindowProc(window, WM_SETCURSOR, 0, 0), TRUE);
    // The wparam of WM_ACTIVATEAPP is zero when the program is deactivated and nonzero when it is
    // activated.
    PlayerWindowProc(window, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(Player().active, 0u);
    PlayerWindowProc(window, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(Player().active, 1u);

    const LRESULT result = PlayerWindowProc(window, WM_KEYDOWN, c.key, 0);
    if (c.ends) {
      EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(DrainForQuit(), c.ends);
    // A window that is already gone cannot be destroyed again.
    EXPECT_EQ(DestroyWindow(window), c.ends ? FALSE : TRUE);
    DrainForQuit();
    Player() = PlayerState{};
  }
}

// A movie in a directory of its own, with the variants the cases need.
class MovieFiles {
 public:
  // `movie_` refers to the shared cache, which lasts as long as the program. The cut copy needs a
  // movie of at least 30000 bytes, and `dir_` is ready here because members are built before the
  // body runs.
  MovieFiles() : movie_(cinetest::Movie(cinetest::SmallOptions())) {
    cinetest::WriteMovie(dir_ / "m.zfx", movie_);
    cinetest::WriteFileBytes(dir_ / "text.zfx", std::vector<uint8_t>(100, 'x'));
    cinetest::WriteFileBytes(dir_ / "cut.zfx",
                             std::vector<uint8_t>(movie_.bytes.begin(), movie_.bytes.begin() + 30000));
  }
  // Makes `file` the movie the player opens; "" leaves the name empty.
  void Select(const char* file) const {
    // Cleared in full, so no part of a longer earlier name is left and "" gives an empty name.
    std::memset(movieFileName, 0, sizeof movieFileName);
    if (file[0] != '\0') std::snprintf(movieFileName, sizeof movieFileName, "%s", (dir_ / file).c_str());
  }
  const cinetest::TestMovie& movie() const { return movie_; }

 private:
  const cinetest::TestMovie& movie_;
  cinetest::TempDir dir_;
};

// The engine and `framesPlayed` are global, so both are reset before each run; a run that ends
// before its first frame then leaves the counter at 0.
int RunPlayer() {
  ResetMovieEngine();
  framesPlayed = 0;
  return PlayerWinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}

// The window is not among these: ExitCodes expects its handle to be still set after a run that
// made one.
void ExpectReleased() {
  EXPECT_EQ(Player().draw, nullptr);
  EXPECT_EQ(Player().sound, nullptr);
  EXPECT_EQ(Player().primary, nullptr);
  EXPECT_EQ(Player().palette, nullptr);
  EXPECT_EQ(Player().movie, nullptr);
}

// `window_made` tells how far the run got: a missing name or file ends it before there is a
// window, bad contents end it after.
struct EntryCase {
  const char* name;
  const char* file;
  int exit_code;
  bool window_made;
};

TEST(PlayerEntry, ExitCodes) {
  const MovieFiles files;
  const EntryCase cases[] = {
      {"the movie ends", "m.zfx", 0, true},
      {"no movie name", "", 1, false},
      {"the movie does not exist", "typo.zfx", 1, false},
      {"not a movie", "text.zfx", 1, true},
      {"the movie is cut short", "cut.zfx", 1, true},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(c.name);
    headless::HeadlessPlatform platform;
    files.Select(c.file);
    EXPECT_EQ(RunPlayer(), c.exit_code);
    EXPECT_EQ(Player().window != nullptr, c.window_made);
    ExpectReleased();
    // A movie that cannot be played sets the exit code without a message box; the box is for
    // device failures.
    EXPECT_TRUE(headless::MessageBoxes().empty());
  }
}

// Only the final screen and palette are compared with the reference; of the frames before them the
// test checks the counts.
TEST(PlayerEntry, PlaysEveryFrameOntoTheScreen) {
  const MovieFiles files;
  headless::HeadlessPlatform platform;
  files.Select("m.zfx");
  ASSERT_EQ(RunPlayer(), 0);
  EXPECT_EQ(framesPlayed, 60u);
  EXPECT_EQ(framesDropped, 0u);
  EXPECT_EQ(headless::FramesShown(), 60u);
  // The 128 x 64 movie is centred: x 256 (shown width 124, rounded down to
  // a multiple of 4), y 208.
  const cinetest::ShownFrame& last = files.movie().play.frames.back();
  for (uint32_t y = 0; y < 480; ++y) {
    for (uint32_t x = 0; x < 640; ++x) {
      const bool inside = x >= 256 && x < 256 + 128 && y >= 208 && y < 208 + 64;
      const uint8_t want = inside ? last.pixels[(y - 208) * 128 + (x - 256)] : 0;
      ASSERT_EQ(headless::ScreenPixel(static_cast<int>(x), static_cast<int>(y)), want) << x << ", " << y;
    }
  }
  const std::array<PALETTEENTRY, 256> palette = headless::ScreenPalette();
  for (size_t i = 0; i < 256; ++i) {
    // The restored palette is the one to compare, since a frame may be blitted while the palette
    // is blanked and get its colours back afterwards.
    EXPECT_EQ(palette[i].peRed, last.restored_palette[3 * i]);
    EXPECT_EQ(palette[i].peGreen, last.restored_palette[3 * i + 1]);
    EXPECT_EQ(palette[i].peBlue, last.restored_palette[3 * i + 2]);
  }
}

// `line` is the complete error output when no box is expected, and otherwise just the name of the
// call that failed.
struct DeviceCase {
  const char* name;
  headless::FaultPoint point;
  bool message_box;
  const char* line;  // on standard error
};

TEST(PlayerEntry, DeviceFailuresShowTheBoxAndExitWithOne) {
  const DeviceCase cases[] = {
      {"window", headless::FaultPoint::kCreateWindow, false, "cinerun: cannot create the player's window\n"},
      {"sound object", headless::FaultPoint::kDirectSoundCreate, true, "DirectSoundCreate"},
      {"sound cooperative level", headless::FaultPoint::kDsSetCooperativeLevel, true,
       "IDirectSound::SetCooperativeLevel"},
      {"display object", headless::FaultPoint::kDirectDrawCreate, true, "DirectDrawCreate"},
      {"display cooperative level", headless::FaultPoint::kDdSetCooperativeLevel, true,
       "IDirectDraw::SetCooperativeLevel"},
      {"display mode", headless::FaultPoint::kSetDisplayMode, true, "IDirectDraw::SetDisplayMode"},
      {"primary surface", headless::FaultPoint::kCreateSurface, true, "IDirectDraw::CreateSurface"},
      {"palette", headless::FaultPoint::kCreatePalette, true, "IDirectDraw::CreatePalette"},
      {"palette on the screen", headless::FaultPoint::kSetPalette, true, "IDirectDrawSurface::SetPalette"},
  };
  const MovieFiles files;
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    headless::HeadlessPlatform platform;
    // Set after the platform is made and before the player runs, so the chosen step fails whenever
    // it is reached.
    headless::FailAlways(c.point);
    files.Select("m.zfx");
    testing::internal::CaptureStderr();
    // EXPECT and not ASSERT: returning here would leave the capture of standard error open.
    EXPECT_EQ(RunPlayer(), 1);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The failing step and its result code, after the box.
    if (c.message_box) {
      EXPECT_TRUE(errors.ends_with(std::string("cinerun: cannot set up the display and sound: ") + c.line +
                                   " failed (0x80004005)\n"))
          << errors;
    } else {
      EXPECT_EQ(errors, c.line);
    }
    EXPECT_EQ(framesPlayed, 0u);
    ExpectReleased();
    const std::vector<headless::MessageBoxRecord> boxes = headless::MessageBoxes();
    if (!c.message_box) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Win95 Vantorine ZFX File Player");
    EXPECT_EQ(boxes[0].text, "DirectDraw Init FAILED");
    EXPECT_EQ(boxes[0].type, MB_OK);
    EXPECT_TRUE(boxes[0].had_owner);
  }
}

struct EventCase {
  const char* name;
  std::vector<void (*)()> events;  // injected before the player starts
  int exit_code;
  uint32_t frames_played;
};

// The events are already waiting when playback would start, so a key that ends it leaves 0 frames,
// and the exit code is still 0. Order counts: focus lost and regained plays 60 frames, focus lost
// and then Escape plays none.
TEST(PlayerEntry, KeysFocusAndClosingTheWindow) {
  const EventCase cases[] = {
      {"Escape", {[] { headless::PressKey(VK_ESCAPE); }}, 0, 0},
      {"F12", {[] { headless::PressKey(VK_F12); }}, 0, 0},
      {"another key", {[] { headless::PressKey('A'); }, [] { headless::PressKey(VK_F11); }}, 0, 60},
      {"window closed", {[] { headless::CloseWindowByUser(); }}, 0, 0},
      // In the background nothing is stepped: Escape then ends it at frame 0.
      {"inactive", {[] { headless::LoseFocus(); }, [] { headless::PressKey(VK_ESCAPE); }}, 0, 0},
      {"inactive and back", {[] { headless::LoseFocus(); }, [] { headless::GainFocus(); }}, 0, 60},
  };
  const MovieFiles files;
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    headless::HeadlessPlatform platform;
    files.Select("m.zfx");
    for (void (*event)() : c.events) event();
    EXPECT_EQ(RunPlayer(), c.exit_code);
    EXPECT_EQ(framesPlayed, c.frames_played);
    EXPECT_EQ(headless::FramesShown(), c.frames_played);
    ExpectReleased();
  }
}

}  // namespace

// cinerun on a real X desktop (Xvfb) with the SDL backend: what the screen
// shows, what the keyboard does, what the message boxes look like, and the
// files a run leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/player/media_readers.h"
#include "tests/player/run_cinerun.h"
#include "tests/desktop/still_movie.h"
#include "tests/desktop/x_desktop.h"

namespace desktoptest {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr char kPlayerTitle[] = "Win95 Vantorine ZFX File Player";
// What SDL's X11 message box asks the server for; without such a core font
// (Debian's xfonts-base) it cannot draw one.
constexpr char kMessageBoxFont[] = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";
constexpr char kXdoToolFailed[] = "xdotool failed (scripts/deps.sh installs it)";

// Output worth a look after a failure stays in the test's working directory,
// named after the test so that tests running side by side keep their own.
std::filesystem::path KeptFile(const std::string& name) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::current_path() / (std::string(test->name()) + "-" + name);
}

struct ScreenDifference {
  size_t pixels = 0;
  int first_x = -1, first_y = -1;
};

ScreenDifference Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, int width) {
  ScreenDifference d;
  for (size_t i = 0; i + 2 < got.size() && i + 2 < want.size(); i += 3) {
    if (got[i] == want[i] && got[i + 1] == want[i + 1] && got[i + 2] == want[i + 2]) continue;
    if (d.pixels++ == 0) {
      d.first_x = static_cast<int>(i / 3 % static_cast<size_t>(width));
      d.first_y = static_cast<int>(i / 3 / static_cast<size_t>(width));
    }
  }
  return d;
}

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The `area` of an RGB image `width` pixels wide.
std::vector<uint8_t> Crop(const std::vector<uint8_t>& rgb, int width, const Area& area) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(area.width) * static_cast<size_t>(area.height) * 3);
  for (int y = area.y; y < area.y + area.height; ++y) {
    const auto row = rgb.begin() + (static_cast<std::ptrdiff_t>(y) * width + area.x) * 3;
    out.insert(out.end(), row, row + static_cast<std::ptrdiff_t>(area.width) * 3);
  }
  return out;
}

// The 640 x 480 RGB `screen` as a desktop of `width` x `height` shows it
// drawn into `area` on black, nearest-neighbour: each desktop pixel takes
// the screen pixel under its centre (never on an edge between two at the
// scales used here, so a renderer cannot round it either way).
std::vector<uint8_t> ScaledScreen(const std::vector<uint8_t>& screen, const Area& area, int width, int height) {
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  for (int row = 0; row < area.height; ++row) {
    const size_t from_y = static_cast<size_t>((2 * row + 1) * 480 / (2 * area.height));
    for (int column = 0; column < area.width; ++column) {
      const size_t from_x = static_cast<size_t>((2 * column + 1) * 640 / (2 * area.width));
      const size_t to = (static_cast<size_t>(area.y + row) * static_cast<size_t>(width) +
                         static_cast<size_t>(area.x + column)) * 3;
      std::copy_n(screen.begin() + static_cast<std::ptrdiff_t>((from_y * 640 + from_x) * 3), 3,
                  out.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  return out;
}

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!VirtualDesktop::XvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(dir_.path().empty());
    StartDesktop(kDesktopWidth, kDesktopHeight);
  }

  // A fresh desktop of this size in place of the one there was.
  void StartDesktop(int width, int height) {
    desktop_ = std::make_unique<VirtualDesktop>();
    std::string error;
    ASSERT_TRUE(desktop_->Start(KeptFile("xvfb.log"), &error, width, height)) << error;
  }

  // cinerun in the test's directory on the private display, with SDL video
  // and no sound device; the real clock, as a desktop run has.
  void StartPlayer(const std::vector<std::string>& args,
                   std::vector<std::pair<std::string, std::optional<std::string>>> env = {}) {
    SpawnOptions options;
    options.argv = {CINERUN_BINARY};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env = {{"DISPLAY", desktop_->display()},
                   {"SDL_VIDEODRIVER", "x11"},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"CINERUN_VIDEO", "sdl"},
                   {"CINERUN_AUDIO", "none"},
                   {"CINERUN_CLOCK", std::nullopt},
                   {"CINERUN_SCALE", std::nullopt},
                   {"CINERUN_FULLSCREEN", std::nullopt}};
    options.env.insert(options.env.end(), env.begin(), env.end());
    options.cwd = dir_.path();
    options.output = player_output_;
    std::string error;
    player_ = std::make_unique<ChildProcess>();
    ASSERT_TRUE(player_->Start(options, &error)) << error;
  }

  std::string PlayerOutput() const { return cinetest::ReadFileText(player_output_); }

  // Polls the screen until its `area` (all of it when empty) equals `want`,
  // while the player runs.
  ::testing::AssertionResult ScreenBecomes(const std::vector<uint8_t>& want, const std::string& what,
                                           std::chrono::milliseconds timeout, Area area = {}) {
    if (area.width == 0) area = {0, 0, desktop_->width(), desktop_->height()};
    const Clock::time_point end = Clock::now() + timeout;
    std::optional<std::vector<uint8_t>> shot;
    while (Clock::now() < end) {
      shot = desktop_->Screenshot();
      if (shot.has_value()) shot = Crop(*shot, desktop_->width(), area);
      if (shot.has_value() && *shot == want) return ::testing::AssertionSuccess();
      if (!player_->Running()) return ::testing::AssertionFailure() << "cinerun ended before showing " << what;
      std::this_thread::sleep_for(50ms);
    }
    if (!shot.has_value()) return ::testing::AssertionFailure() << "no screenshot could be taken";
    const ScreenDifference d = Compare(*shot, want, area.width);
    WritePpm(KeptFile(what + "-seen.ppm"), *shot, area.width, area.height);
    WritePpm(KeptFile(what + "-wanted.ppm"), want, area.width, area.height);
    return ::testing::AssertionFailure() << "the screen never showed " << what << ": " << d.pixels
                                         << " pixels differ, the first at (" << d.first_x << ", " << d.first_y
                                         << "); see " << KeptFile(what + "-seen.ppm");
  }

  // Whether `condition` holds within `timeout`, looking every 50 ms.
  static bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (!condition()) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  // The topmost viewable window with this name, waiting for it to appear.
  std::optional<VirtualDesktop::Window> WaitForWindow(const std::string& name,
                                                      const std::function<bool(const VirtualDesktop::Window&)>& also,
                                                      std::chrono::milliseconds timeout) {
    const Clock::time_point end = Clock::now() + timeout;
    while (Clock::now() < end) {
      const auto windows = desktop_->TopWindows();
      for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
        if (w->viewable && w->name == name && also(*w)) return *w;
      }
      if (!player_->Running()) return std::nullopt;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // Does `act`; cinerun must then end at once, the orderly way, with 0.
  void ExpectEndsOn(const std::string& what, const std::function<bool()>& act) {
    const Clock::time_point at = Clock::now();
    ASSERT_TRUE(act()) << what << ": could not be done";
    const auto status = player_->WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << what << " did not end cinerun";
    EXPECT_EQ(status->code, 0) << PlayerOutput();
    EXPECT_EQ(status->signal, 0);
    EXPECT_LT(Clock::now() - at, 5s);
  }

  // still.avi as ffmpeg decodes it, RGB frames back to back, after ffprobe
  // has found both of its streams in their formats: a finished file.
  std::vector<uint8_t> CapturedFrames() {
    const auto video = cinetest::ProbeStream(dir_ / "still.avi", "v:0");
    EXPECT_EQ(video.count("width") ? video.at("width") : "", std::to_string(kFrameWidth));
    EXPECT_EQ(video.count("height") ? video.at("height") : "", std::to_string(kFrameHeight));
    const auto audio = cinetest::ProbeStream(dir_ / "still.avi", "a:0");
    EXPECT_EQ(audio.count("sample_rate") ? audio.at("sample_rate") : "", "22050");
    EXPECT_EQ(audio.count("channels") ? audio.at("channels") : "", "1");
    auto rgb = cinetest::DecodeVideoRgb(dir_ / "still.avi");
    EXPECT_TRUE(rgb.has_value()) << "ffmpeg cannot decode still.avi";
    return rgb.value_or(std::vector<uint8_t>{});
  }

  std::string WindowList() const {
    std::string text;
    for (const auto& w : desktop_->TopWindows()) {
      text += "\"" + w.name + "\" " + std::to_string(w.width) + "x" + std::to_string(w.height) +
              (w.viewable ? "" : " (not viewable)") + "; ";
    }
    return text;
  }

  cinetest::TempDir dir_;
  std::unique_ptr<VirtualDesktop> desktop_;
  std::unique_ptr<ChildProcess> player_ = std::make_unique<ChildProcess>();
  std::filesystem::path player_output_ = dir_ / "cinerun.out";
};

// A person watches the first picture, presses keys that do nothing, sees
// the movie go on to the second picture, and ends it with Escape.
TEST_F(DesktopTest, ShowsTheFrameGoesOnAfterOtherKeysAndEndsOnEscape) {
  const StillMovie movie = BuildStillMovie();
  cinetest::WriteFileBytes(dir_ / "still.zfx", movie.bytes);
  StartPlayer({"still.zfx"});

  // The window covers the whole desktop.
  const auto window = WaitForWindow(kPlayerTitle, [](const auto&) { return true; }, 15s);
  ASSERT_TRUE(window.has_value()) << PlayerOutput();
  EXPECT_EQ(window->x, 0);
  EXPECT_EQ(window->y, 0);
  EXPECT_EQ(window->width, kDesktopWidth);
  EXPECT_EQ(window->height, kDesktopHeight);
  // The pointer, which Xvfb puts in the middle of the screen, is hidden over it.
  EXPECT_TRUE(Eventually([this] { return desktop_->PointerInvisible(); }, 5s)) << "the pointer is visible";

  // At a scale of exactly 1 every pixel is the palette colour of its index.
  ASSERT_TRUE(ScreenBecomes(movie.screen_a, "picture-a", 6s)) << PlayerOutput();

  ASSERT_TRUE(desktop_->XdoTool({"key", "a", "space", "Return", "F11", "Left"})) << kXdoToolFailed;
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(player_->Running()) << "a key other than Escape and F12 ended cinerun: " << PlayerOutput();
  // Still stepping: the movie moves on to its second picture.
  ASSERT_TRUE(ScreenBecomes(movie.screen_b, "picture-b", 20s)) << PlayerOutput();

  ExpectEndsOn("Escape", [this] { return desktop_->XdoTool({"key", "Escape"}); });

  // The capture is finished: the frames up to Escape, the last of them the
  // second picture.
  const std::vector<uint8_t> rgb = CapturedFrames();
  const size_t frame_bytes = movie.picture_a.size();
  ASSERT_EQ(rgb.size() % frame_bytes, 0u);
  const size_t frames = rgb.size() / frame_bytes;
  EXPECT_GT(frames, movie.frames_of_a);
  EXPECT_LT(frames, movie.frames) << "the movie ran to its end: Escape was not what ended it";
  size_t shown_a = 0;
  for (size_t f = 0; f < frames; ++f) {
    shown_a += std::equal(movie.picture_a.begin(), movie.picture_a.end(),
                          rgb.begin() + static_cast<std::ptrdiff_t>(f * frame_bytes));
  }
  EXPECT_GE(shown_a, movie.frames_of_a - 1);  // the first frame comes with the system's black palette
  EXPECT_TRUE(std::equal(movie.picture_b.begin(), movie.picture_b.end(),
                         rgb.end() - static_cast<std::ptrdiff_t>(frame_bytes)));
}

// A hi-colour movie fills its 16-bit screen with the 8-bit screen's scaling
// rules: every pixel its 5-5-5 colour widened, black around the frame, at 1x
// on the screen's own size and at exactly 2x, nearest-neighbour, on a desktop
// twice as large.
TEST_F(DesktopTest, ShowsAHiColourFrameAtEachWholeScale) {
  const StillMovie movie = BuildHiColourStillMovie();
  cinetest::WriteFileBytes(dir_ / "hi.zfx", movie.bytes);
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << scale << "x");
    if (scale != 1) StartDesktop(640 * scale, 480 * scale);
    StartPlayer({"-nosave", "hi.zfx"});
    ASSERT_TRUE(WaitForWindow(kPlayerTitle, [](const auto&) { return true; }, 15s).has_value()) << PlayerOutput();
    const Area picture{0, 0, 640 * scale, 480 * scale};
    ASSERT_TRUE(ScreenBecomes(ScaledScreen(movie.screen_a, picture, 640 * scale, 480 * scale),
                              "hi-colour-picture-" + std::to_string(scale) + "x", 15s))
        << PlayerOutput();
    ExpectEndsOn("Escape", [this] { return desktop_->XdoTool({"key", "Escape"}); });
  }
}

// F12 and the desktop's close request end a run as Escape does, while the
// first picture is up.
TEST_F(DesktopTest, F12AndClosingTheWindowEndItAsEscapeDoes) {
  const StillMovie movie = BuildStillMovie();
  cinetest::WriteFileBytes(dir_ / "still.zfx", movie.bytes);
  struct Case {
    const char* name;
    std::function<bool(const VirtualDesktop&, unsigned long window)> act;
  };
  const Case cases[] = {
      {"F12", [](const VirtualDesktop& d, unsigned long) { return d.XdoTool({"key", "F12"}); }},
      {"window closed", [](const VirtualDesktop& d, unsigned long window) { return d.AskToClose(window); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPlayer({"still.zfx"});
    const auto window = WaitForWindow(kPlayerTitle, [](const auto&) { return true; }, 15s);
    ASSERT_TRUE(window.has_value()) << PlayerOutput();
    ASSERT_TRUE(ScreenBecomes(movie.screen_a, "picture-a", 15s)) << PlayerOutput();
    ExpectEndsOn(c.name, [&] { return c.act(*desktop_, window->id); });
    const std::vector<uint8_t> rgb = CapturedFrames();
    const size_t frame_bytes = movie.picture_a.size();
    ASSERT_EQ(rgb.size() % frame_bytes, 0u);
    const size_t frames = rgb.size() / frame_bytes;
    ASSERT_GE(frames, 2u);
    EXPECT_LT(frames, movie.frames_of_a);
    // The first frame came with the system's black palette (what the
    // capture makes of that is the capture's tests' business).
    for (size_t f = 1; f < frames; ++f) {
      SCOPED_TRACE(::testing::Message() << "frame " << f);
      EXPECT_TRUE(std::equal(movie.picture_a.begin(), movie.picture_a.end(),
                             rgb.begin() + static_cast<std::ptrdiff_t>(f * frame_bytes)));
    }
  }
}

// Message boxes are seen above everything and wait for the user, before
// the window exists and over it.
TEST_F(DesktopTest, MessageBoxesShowAboveEverythingAndWaitForTheUser) {
  if (!desktop_->HasFont(kMessageBoxFont)) {
    GTEST_SKIP() << "the X server has no core font for SDL's message box (install xfonts-base)";
  }
  const StillMovie movie = BuildStillMovie();
  cinetest::WriteFileBytes(dir_ / "still.zfx", movie.bytes);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    const char* box_title;
    bool over_player_window;
    int exit_code;
  };
  const Case cases[] = {
      // The usage box comes from the capture library's start-up, before SDL
      // has a window; with no kestra.zfx here the player then exits with 1.
      {"usage before any window", {}, {}, "Clipnab version 2.3", false, 1},
      // No sound device: the window is up when the box comes.
      {"device failure over the window",
       {"still.zfx"},
       {{"CINERUN_AUDIO", "sdl"}, {"SDL_AUDIODRIVER", "no-such-driver"}},
       kPlayerTitle,
       true,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartPlayer(c.args, c.env);
    const bool over = c.over_player_window;
    // The box is the smaller window of its name.
    const auto box = WaitForWindow(
        c.box_title, [](const auto& w) { return w.width < kDesktopWidth || w.height < kDesktopHeight; }, 15s);
    ASSERT_TRUE(box.has_value()) << "no message box appeared; windows: " << WindowList()
                                 << "; cinerun said: " << PlayerOutput();
    const auto windows = desktop_->TopWindows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.back().id, box->id) << "the box is not the topmost window";
    bool player_window = false;
    for (const auto& w : windows) {
      player_window |= w.viewable && w.name == kPlayerTitle && w.width == kDesktopWidth;
    }
    EXPECT_EQ(player_window, over);

    // The box is drawn on the screen, not hidden: something inside it is
    // not the black of an empty window.
    const auto shot = desktop_->Screenshot();
    ASSERT_TRUE(shot.has_value());
    size_t lit = 0;
    for (int y = box->y; y < box->y + box->height && y < kDesktopHeight; ++y) {
      for (int x = box->x; x < box->x + box->width && x < kDesktopWidth; ++x) {
        const size_t at = (static_cast<size_t>(y) * kDesktopWidth + static_cast<size_t>(x)) * 3;
        lit += ((*shot)[at] | (*shot)[at + 1] | (*shot)[at + 2]) != 0;
      }
    }
    EXPECT_GT(lit, static_cast<size_t>(box->width) * static_cast<size_t>(box->height) / 2);

    // It waits for the user.
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(player_->Running()) << PlayerOutput();
    // The box takes the keyboard, as a window manager gives a new dialog
    // the focus (this desktop has none); Return is OK.
    ASSERT_TRUE(desktop_->XdoTool({"windowfocus", "--sync", std::to_string(box->id)})) << kXdoToolFailed;
    ASSERT_TRUE(desktop_->XdoTool({"key", "Return"})) << kXdoToolFailed;
    const auto status = player_->WaitForExit(10s);
    ASSERT_TRUE(status.has_value()) << "the box did not close on Return";
    EXPECT_EQ(status->code, c.exit_code) << PlayerOutput();
  }
}

// A desktop without a window manager, larger than the screen: the window
// covers it, and the picture is the screen at the largest whole scale that
// fits, pixel for pixel (nearest-neighbour), centred on black.
TEST_F(DesktopTest, TheScreenIsSharpAndCentredOnLargerDesktops) {
  const StillMovie movie = BuildStillMovie();
  cinetest::WriteFileBytes(dir_ / "still.zfx", movie.bytes);
  struct Case {
    int width, height;
    int scale, x, y;
  };
  const Case cases[] = {
      {1024, 768, 1, 192, 144},  // 1.6 would fit: 1x stays sharp
      {1280, 960, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    StartDesktop(c.width, c.height);
    StartPlayer({"still.zfx"});
    const auto window = WaitForWindow(kPlayerTitle, [](const auto&) { return true; }, 15s);
    ASSERT_TRUE(window.has_value()) << PlayerOutput();
    EXPECT_EQ(window->x, 0);
    EXPECT_EQ(window->y, 0);
    EXPECT_EQ(window->width, c.width);
    EXPECT_EQ(window->height, c.height);
    const std::string what = "picture-a-" + std::to_string(c.width);
    const Area picture{c.x, c.y, 640 * c.scale, 480 * c.scale};
    EXPECT_TRUE(ScreenBecomes(ScaledScreen(movie.screen_a, picture, c.width, c.height), what, 15s)) << PlayerOutput();
    ExpectEndsOn("Escape", [this] { return desktop_->XdoTool({"key", "Escape"}); });
  }
}

// CINERUN_FULLSCREEN=0: an ordinary window of the screen's size, showing it
// at 1x; CINERUN_SCALE=fit, full screen: as large as fits, the aspect kept.
TEST_F(DesktopTest, WindowedAndFitFollowTheirSettings) {
  const StillMovie movie = BuildStillMovie();
  cinetest::WriteFileBytes(dir_ / "still.zfx", movie.bytes);
  StartDesktop(1024, 768);

  StartPlayer({"still.zfx"}, {{"CINERUN_FULLSCREEN", "0"}});
  const auto window = WaitForWindow(kPlayerTitle, [](const auto&) { return true; }, 15s);
  ASSERT_TRUE(window.has_value()) << PlayerOutput();
  EXPECT_EQ(window->width, 640);
  EXPECT_EQ(window->height, 480);
  EXPECT_TRUE(ScreenBecomes(movie.screen_a, "windowed", 15s, {window->x, window->y, 640, 480})) << PlayerOutput();
  ExpectEndsOn("Escape", [this] { return desktop_->XdoTool({"key", "Escape"}); });

  // 1024 x 768 has the screen's aspect: fit fills it, at 1.6.
  StartPlayer({"still.zfx"}, {{"CINERUN_SCALE", "fit"}});
  ASSERT_TRUE(WaitForWindow(kPlayerTitle, [](const auto&) { return true; }, 15s).has_value()) << PlayerOutput();
  EXPECT_TRUE(ScreenBecomes(ScaledScreen(movie.screen_a, {0, 0, 1024, 768}, 1024, 768), "fit", 15s))
      << PlayerOutput();
  ExpectEndsOn("Escape", [this] { return desktop_->XdoTool({"key", "Escape"}); });
}

// A default that cannot be had goes headless whatever the reason, here a
// display on which no window can be made; asked for explicitly, it is the
// device failure.
TEST_F(DesktopTest, AVideoDefaultThatCannotOpenAWindowGoesHeadless) {
  const StillMovie movie = BuildStillMovie();
  cinetest::WriteFileBytes(dir_ / "still.zfx", movie.bytes);
  // SDL makes its windows with this visual, which the server does not have.
  const std::pair<std::string, std::optional<std::string>> no_window{"SDL_VIDEO_X11_WINDOW_VISUALID", "0xdead"};

  StartPlayer({"still.zfx"}, {no_window, {"CINERUN_VIDEO", std::nullopt}});
  auto status = player_->WaitForExit(60s);
  ASSERT_TRUE(status.has_value()) << "the headless run did not end";
  EXPECT_EQ(status->code, 0) << PlayerOutput();
  EXPECT_EQ(PlayerOutput(), "") << "a default falls back quietly";
  EXPECT_EQ(CapturedFrames().size(), movie.picture_a.size() * movie.frames) << "the whole movie, captured headless";

  StartPlayer({"still.zfx"}, {no_window});
  status = player_->WaitForExit(30s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, 1);
  EXPECT_NE(PlayerOutput().find("DirectDraw Init FAILED"), std::string::npos) << PlayerOutput();
}

}  // namespace
}  // namespace desktoptest

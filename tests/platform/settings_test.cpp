// The three platform settings: parsing, resolution with probes, and the
// effect of the environment on the devices.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <ddraw.h>
#include <dsound.h>
#include <mmsystem.h>
#include <winuser.h>

#include "platform/core/settings.h"
#include "tests/support/headless_test.h"

namespace {

using cinerun::platform::BackendNames;
using cinerun::platform::ClockSetting;
using cinerun::platform::ParseSettings;
using cinerun::platform::Resolution;
using cinerun::platform::ResolveSettings;
using cinerun::platform::ScreenScale;
using cinerun::platform::Settings;

// The tables of a build with the SDL backend, and of one with a third entry.
constexpr const char* kNames[] = {"sdl", "none"};
// The headless entry "none" stands last in both tables, where a walk down the list ends. The first
// letters s, k and n differ, and the probes below depend on that to log entries as single letters.
constexpr const char* kThreeNames[] = {"sdl", "kms", "none"};

// Makes a null name comparable: building a std::string from null is undefined, and EXPECT_EQ on
// two const char* would compare addresses instead of characters.
std::string Text(const char* name) { return name != nullptr ? name : "(default)"; }

// Collects what is written to a FILE*.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  // Closing comes first because it flushes into the buffer and may still move it. The buffer of
  // open_memstream belongs to the caller, hence the free.
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  // The stream brings data_ and size_ up to date only on a flush or close, so the flush must come
  // before the read. The result is a copy, since a later write may move the buffer.
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  // Members are initialised in the order of declaration. data_ and size_ must stay above file_, or
  // their initialisers would run after open_memstream had been handed their addresses.
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// One set of raw setting texts, null standing for an unset variable, with the parsed result and
// the exact warning output; an empty warning means that nothing may be written.
struct ParseCase {
  cinerun::platform::SettingTexts texts;
  const char* want_video;  // null: the default
  const char* want_audio;
  ClockSetting want_clock;
  ScreenScale want_scale;
  bool want_fullscreen;
  const char* want_warning;
};

TEST(Settings, Parse) {
  using C = ClockSetting;
  using S = ScreenScale;
  // The rows fix these rules: letter case is ignored and the lower-case name comes back ("Sdl"
  // gives "sdl"), an empty text counts as unset and gives no warning, and blanks are not trimmed
  // ("sdl " is unknown). A bad value resets only its own setting, so "none" for video survives a
  // clock of "slow". Two bad values give two lines, scale before fullscreen.
  const ParseCase kCases[] = {
      {{}, nullptr, nullptr, C::kDefault, S::kSharp, true, ""},
      {{"sdl", "sdl", "real", "sharp", "1"}, "sdl", "sdl", C::kReal, S::kSharp, true, ""},
      {{"none", "none", "fast", "fit", "0"}, "none", "none", C::kFast, S::kFit, false, ""},
      {{"NONE", "Sdl", "FAST", "FIT", nullptr}, "none", "sdl", C::kFast, S::kFit, true, ""},
      {{"", "", "", "", ""}, nullptr, nullptr, C::kDefault, S::kSharp, true, ""},
      {{"x11", nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, C::kDefault, S::kSharp, true,
       "cinerun: CINERUN_VIDEO: unknown value \"x11\" (values: sdl, none); using the default\n"},
      {{nullptr, "pulse", nullptr, nullptr, nullptr}, nullptr, nullptr, C::kDefault, S::kSharp, true,
       "cinerun: CINERUN_AUDIO: unknown value \"pulse\" (values: sdl, none); using the default\n"},
      {{"none", nullptr, "slow", nullptr, nullptr}, "none", nullptr, C::kDefault, S::kSharp, true,
       "cinerun: CINERUN_CLOCK: unknown value \"slow\" (values: real, fast); using the default\n"},
      {{"sdl ", nullptr, nullptr, nullptr, nullptr}, nullptr, nullptr, C::kDefault, S::kSharp, true,
       "cinerun: CINERUN_VIDEO: unknown value \"sdl \" (values: sdl, none); using the default\n"},
      {{nullptr, nullptr, nullptr, "smooth", "yes"}, nullptr, nullptr, C::kDefault, S::kSharp, true,
       "cinerun: CINERUN_SCALE: unknown value \"smooth\" (values: sharp, fit); using the default\n"
       "cinerun: CINERUN_FULLSCREEN: unknown value \"yes\" (values: 1, 0); using the default\n"},
  };
  for (const ParseCase& c : kCases) {
    const auto& t = c.texts;
    SCOPED_TRACE(testing::Message() << Text(t.video) << "/" << Text(t.audio) << "/" << Text(t.clock) << "/"
                                    << Text(t.scale) << "/" << Text(t.fullscreen));
    Capture warn;
    const Settings s = ParseSettings(c.texts, kNames, kNames, warn.file());
    // Compared through Text, so null and a name can stand on either side.
    EXPECT_EQ(Text(s.video), Text(c.want_video));
    EXPECT_EQ(Text(s.audio), Text(c.want_audio));
    EXPECT_EQ(s.clock, c.want_clock);
    EXPECT_EQ(s.window.scale, c.want_scale);
    EXPECT_EQ(s.window.fullscreen, c.want_fullscreen);
    EXPECT_EQ(warn.text(), c.want_warning);
  }
}

// The names a parse gives back are the table's own, and the warning lists
// whatever the table holds.
TEST(Settings, ParseNamesComeFromTheTable) {
  Capture warn;
  const Settings s = ParseSettings({"KMS", "vga"}, kThreeNames, kThreeNames, warn.file());
  // Compares addresses on purpose: "KMS" must come back as the table's own pointer, not as the
  // caller's text, so the result does not depend on how long the input lives.
  EXPECT_EQ(s.video, kThreeNames[1]);
  EXPECT_EQ(s.audio, nullptr);
  EXPECT_EQ(warn.text(), "cinerun: CINERUN_AUDIO: unknown value \"vga\" (values: sdl, kms, none); using the default\n");
  // In a table without an sdl entry even "sdl" is an unknown value, and the list in the warning
  // shrinks to match.
  const char* const kHeadlessOnly[] = {"none"};
  Capture warn_headless;
  EXPECT_EQ(ParseSettings({"sdl"}, kHeadlessOnly, kHeadlessOnly, warn_headless.file()).video, nullptr);
  EXPECT_EQ(warn_headless.text(),
            "cinerun: CINERUN_VIDEO: unknown value \"sdl\" (values: none); using the default\n");
}

// Settings as parsed, the backends that pretend to come up, and the expected outcome, including
// which entries were probed.
struct ResolveCase {
  const char* name;
  Settings settings;
  const char* video_up;  // the entries of kNames that come up, as letters: "s" sdl, "n" none
  const char* audio_up;
  const char* want_video;
  // True only where a backend was asked for by name and did not come up; a default that falls back
  // to "none" is no failure.
  bool want_video_failed;
  const char* want_audio;
  bool want_audio_failed;
  bool want_fast;
  const char* want_video_tried;  // the entries probed, in order
  const char* want_audio_tried;
  const char* want_warning;
};

TEST(Settings, Resolve) {
  using C = ClockSetting;
  // The default walks the table ("sn" tried, "none" taken), while an explicit "none" probes
  // nothing else. With no clock asked for, the fast one needs both devices headless and neither
  // failed: none/none gives fast, but a missing explicit sdl video gives real. An explicit fast
  // clock gives way to an sdl audio device, with a warning, yet is kept beside sdl video. What
  // counts is the audio device that came up, so fast stays when the audio default fell back to
  // "none".
  const ResolveCase kCases[] = {
      {"defaults on a desktop", {nullptr, nullptr, C::kDefault, {}}, "sn", "sn", "sdl", false, "sdl", false, false, "s",
       "s", ""},
      {"defaults without display or sound", {nullptr, nullptr, C::kDefault, {}}, "n", "n", "none", false, "none", false,
       true, "sn", "sn", ""},
      {"defaults, display only", {nullptr, nullptr, C::kDefault, {}}, "sn", "n", "sdl", false, "none", false, false, "s",
       "sn", ""},
      {"all none: only headless tried, fast", {"none", "none", C::kDefault, {}}, "sn", "sn", "none", false, "none", false,
       true, "n", "n", ""},
      {"none, real asked", {"none", "none", C::kReal, {}}, "sn", "sn", "none", false, "none", false, false, "n", "n", ""},
      {"explicit sdl video missing", {"sdl", "none", C::kDefault, {}}, "n", "sn", "none", true, "none", false, false, "sn",
       "n", "cinerun: CINERUN_VIDEO=sdl: no display can be opened\n"},
      {"explicit sdl audio missing", {"none", "sdl", C::kDefault, {}}, "sn", "n", "none", false, "none", true, false, "n",
       "sn", "cinerun: CINERUN_AUDIO=sdl: no audio device can be opened\n"},
      {"fast with sdl audio refused", {"none", nullptr, C::kFast, {}}, "sn", "sn", "none", false, "sdl", false, false, "n",
       "s", "cinerun: CINERUN_CLOCK=fast cannot be used with the sdl audio device; using the real clock\n"},
      {"fast with sdl video kept", {"sdl", "none", C::kFast, {}}, "sn", "sn", "sdl", false, "none", false, true, "s", "n",
       ""},
      {"fast when audio fell back", {"none", nullptr, C::kFast, {}}, "sn", "n", "none", false, "none", false, true, "n",
       "sn", ""},
  };
  for (const ResolveCase& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string video_tried, audio_tried;
    auto probe = [](const char* up, std::string* tried) {
      // Both pointers are captured by value because the inner lambda outlives this call;
      // references to the parameters would dangle once it returns.
      return [up, tried](size_t i) {
        // Logs the attempt before answering, so failed probes show up in the order string as well.
        const char letter = kNames[i][0];
        *tried += letter;
        return std::string(up).find(letter) != std::string::npos;
      };
    };
    Capture warn;
    // Video and audio write to separate logs, so each order of probing can be checked by itself.
    const Resolution r = ResolveSettings(c.settings, kNames, probe(c.video_up, &video_tried), kNames,
                                         probe(c.audio_up, &audio_tried), warn.file());
    EXPECT_EQ(Text(r.video), c.want_video);
    EXPECT_EQ(r.video_failed, c.want_video_failed);
    EXPECT_EQ(Text(r.audio), c.want_audio);
    EXPECT_EQ(r.audio_failed, c.want_audio_failed);
    EXPECT_EQ(r.fast_clock, c.want_fast);
    EXPECT_EQ(video_tried, c.want_video_tried);
    EXPECT_EQ(audio_tried, c.want_audio_tried);
    EXPECT_EQ(warn.text(), c.want_warning);
  }
}

// A table of three: the default goes down the list to the first entry that
// comes up; an explicit middle entry that fails is reported by its name.
TEST(Settings, ResolveWalksALongerTableInOrder) {
  struct Case {
    const char* name;
    const char* asked;
    const char* up;
    const char* want;
    bool want_failed;
    const char* want_tried;
    const char* want_warning;
  };
  // The last row shows where a failed explicit choice goes: "kms" is probed, then "none", giving
  // "kn". sdl is skipped although it would come up, so a named backend is not replaced by another
  // real one.
  const Case kCases[] = {
      {"first up", nullptr, "skn", "sdl", false, "s", ""},
      {"second up", nullptr, "kn", "kms", false, "sk", ""},
      {"only headless", nullptr, "n", "none", false, "skn", ""},
      {"explicit middle", "kms", "skn", "kms", false, "k", ""},
      {"explicit middle missing", "kms", "sn", "none", true, "kn",
       "cinerun: CINERUN_VIDEO=kms: no display can be opened\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string tried;
    auto probe = [&](size_t i) {
      tried += kThreeNames[i][0];
      return std::string(c.up).find(kThreeNames[i][0]) != std::string::npos;
    };
    Capture warn;
    // Audio is fixed to "none", which leaves the video outcome alone to decide the default clock.
    const Settings settings{c.asked, "none", ClockSetting::kDefault, {}};
    const Resolution r = ResolveSettings(settings, kThreeNames, probe, kNames, [](size_t) { return true; },
                                         warn.file());
    EXPECT_EQ(Text(r.video), c.want);
    EXPECT_EQ(r.video_failed, c.want_failed);
    EXPECT_EQ(tried, c.want_tried);
    EXPECT_EQ(warn.text(), c.want_warning);
    // "only headless" expects the fast clock; "explicit middle missing" also ends at "none" but
    // expects the real one, because it got there by a failure.
    EXPECT_EQ(r.fast_clock, std::string(c.want) == "none" && !c.want_failed);
  }
}

// The environment as the registry reads it. SDL is pointed at drivers that
// do not exist, so an sdl backend (present or not) can never come up here.
class EnvironmentTest : public ::testing::Test {
 protected:
  // SDL picks its drivers by these variables, so a name it does not know makes its start-up fail
  // even on a machine with a display and sound.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "cinerun-no-such-driver", 1);
    setenv("SDL_AUDIODRIVER", "cinerun-no-such-driver", 1);
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
  }
  // Null removes the variable instead of setting it to an empty text. The reset comes last, so the
  // new values are in place for whatever the platform reads after it.
  void Use(const char* video, const char* audio, const char* clock) {
    auto set = [](const char* name, const char* value) {
      if (value != nullptr) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    };
    set("CINERUN_VIDEO", video);
    set("CINERUN_AUDIO", audio);
    set("CINERUN_CLOCK", clock);
    cinerun::testing::ResetPlatform();
  }

  // As a member it is built before SetUp runs and destroyed after TearDown.
  cinerun::testing::HeadlessPlatform platform_;
};

// Null in the first three fields leaves that variable unset.
struct EnvironmentCase {
  const char* video;
  const char* audio;
  const char* clock;
  bool want_fast;
  HRESULT want_ddraw;
  HRESULT want_dsound;
  const char* want_stderr;
};

TEST_F(EnvironmentTest, SettingsReachTheDevices) {
  // With SDL unable to start, a default falls back to headless silently and keeps the fast clock.
  // An explicit "sdl" instead makes its own create call fail, leaves the other device working and
  // selects the real clock. The unknown "vga" becomes the default and so behaves like an unset
  // variable, apart from the warning.
  const EnvironmentCase kCases[] = {
      {"none", "none", nullptr, true, DD_OK, DS_OK, ""},
      {"none", "none", "real", false, DD_OK, DS_OK, ""},
      {nullptr, nullptr, nullptr, true, DD_OK, DS_OK, ""},  // defaults fall back quietly
      {"sdl", "none", nullptr, false, DDERR_GENERIC, DS_OK, "cinerun: CINERUN_VIDEO=sdl: no display can be opened\n"},
      {"none", "sdl", nullptr, false, DD_OK, DSERR_NODRIVER,
       "cinerun: CINERUN_AUDIO=sdl: no audio device can be opened\n"},
      {"vga", "none", nullptr, true, DD_OK, DS_OK,
       "cinerun: CINERUN_VIDEO: unknown value \"vga\" (values: sdl, none); using the default\n"},
  };
  for (const EnvironmentCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.video ? c.video : "-") << "/" << (c.audio ? c.audio : "-") << "/"
                                    << (c.clock ? c.clock : "-"));
    Use(c.video, c.audio, c.clock);
    // The capture spans both create calls and the clock reads, so a second report from any of them
    // would appear as a doubled line and fail the comparison.
    testing::internal::CaptureStderr();
    IDirectDraw* dd = nullptr;
    EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), c.want_ddraw);
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), c.want_dsound);
    const uint32_t first = timeGetTime();
    const uint32_t second = timeGetTime();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want_stderr) << "read once, reported once";
    // On the fast clock two reads in a row differ by exactly 1 ms. Real time promises no fixed
    // difference, so the other cases leave the values unchecked.
    if (c.want_fast) {
      EXPECT_EQ(second, first + 1);
    }
    // A failed create leaves the pointer at its initial null, and there is nothing to release.
    if (dd != nullptr) dd->Release();
    if (ds != nullptr) ds->Release();
  }
}

// A program whose DirectDrawCreate fails still needs a window to own the box that reports it, so
// window calls must work after the video backend failed.
TEST_F(EnvironmentTest, FailedVideoStillOffersTheWindowAndMessageBoxes) {
  Use("sdl", "none", nullptr);
  testing::internal::CaptureStderr();
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "cinewin";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "cinewin", "title", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  IDirectDraw* dd = nullptr;
  EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DDERR_GENERIC);
  EXPECT_EQ(MessageBoxA(window, "DirectDraw Init FAILED", "Win95 Vantorine ZFX File Player", MB_OK), IDOK);
  EXPECT_TRUE(DestroyWindow(window));
  // The order matters: the reason for the failure comes first, then the box as "caption: text".
  // The warning appears once although several calls here depend on the video setting.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cinerun: CINERUN_VIDEO=sdl: no display can be opened\n"
            "Win95 Vantorine ZFX File Player: DirectDraw Init FAILED\n");
}

}  // namespace

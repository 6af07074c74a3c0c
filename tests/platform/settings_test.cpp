// The three platform settings: parsing, resolution with probes, and the
// effect of the environment on the devices.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ddraw.h"
#include "dsound.h"
#include "mmsystem.h"
#include "platform/core/settings.h"
#include "tests/support/headless_test.h"
#include "winuser.h"

namespace {

using cinerun::platform::AudioSetting;
using cinerun::platform::ClockSetting;
using cinerun::platform::ParseSettings;
using cinerun::platform::Resolution;
using cinerun::platform::ResolveSettings;
using cinerun::platform::Settings;
using cinerun::platform::VideoSetting;

// Collects what is written to a FILE*.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

struct ParseCase {
  const char* video;
  const char* audio;
  const char* clock;
  VideoSetting want_video;
  AudioSetting want_audio;
  ClockSetting want_clock;
  const char* want_warning;
};

TEST(Settings, Parse) {
  const ParseCase kCases[] = {
      {nullptr, nullptr, nullptr, VideoSetting::Default, AudioSetting::Default, ClockSetting::Default, ""},
      {"sdl", "sdl", "real", VideoSetting::Sdl, AudioSetting::Sdl, ClockSetting::Real, ""},
      {"none", "none", "fast", VideoSetting::None, AudioSetting::None, ClockSetting::Fast, ""},
      {"NONE", "Sdl", "FAST", VideoSetting::None, AudioSetting::Sdl, ClockSetting::Fast, ""},
      {"", "", "", VideoSetting::Default, AudioSetting::Default, ClockSetting::Default, ""},
      {"x11", nullptr, nullptr, VideoSetting::Default, AudioSetting::Default, ClockSetting::Default,
       "cinerun: CINERUN_VIDEO: unknown value \"x11\" (values: sdl, none); using the default\n"},
      {nullptr, "pulse", nullptr, VideoSetting::Default, AudioSetting::Default, ClockSetting::Default,
       "cinerun: CINERUN_AUDIO: unknown value \"pulse\" (values: sdl, none); using the default\n"},
      {"none", nullptr, "slow", VideoSetting::None, AudioSetting::Default, ClockSetting::Default,
       "cinerun: CINERUN_CLOCK: unknown value \"slow\" (values: real, fast); using the default\n"},
      {"sdl ", nullptr, nullptr, VideoSetting::Default, AudioSetting::Default, ClockSetting::Default,
       "cinerun: CINERUN_VIDEO: unknown value \"sdl \" (values: sdl, none); using the default\n"},
  };
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.video ? c.video : "(unset)") << "/" << (c.audio ? c.audio : "(unset)")
                                    << "/" << (c.clock ? c.clock : "(unset)"));
    Capture warn;
    const Settings s = ParseSettings(c.video, c.audio, c.clock, warn.file());
    EXPECT_EQ(s.video, c.want_video);
    EXPECT_EQ(s.audio, c.want_audio);
    EXPECT_EQ(s.clock, c.want_clock);
    EXPECT_EQ(warn.text(), c.want_warning);
  }
}

struct ResolveCase {
  const char* name;
  Settings settings;
  bool video_available;
  bool audio_available;
  bool want_sdl_video, want_video_failed, want_sdl_audio, want_audio_failed, want_fast;
  int want_video_probes, want_audio_probes;
  const char* want_warning;
};

TEST(Settings, Resolve) {
  using V = VideoSetting;
  using A = AudioSetting;
  using C = ClockSetting;
  const ResolveCase kCases[] = {
      {"defaults on a desktop", {V::Default, A::Default, C::Default}, true, true, true, false, true, false, false, 1, 1,
       ""},
      {"defaults without display or sound", {V::Default, A::Default, C::Default}, false, false, false, false, false,
       false, true, 1, 1, ""},
      {"defaults, display only", {V::Default, A::Default, C::Default}, true, false, true, false, false, false, false,
       1, 1, ""},
      {"all none: no probing, fast", {V::None, A::None, C::Default}, true, true, false, false, false, false, true, 0,
       0, ""},
      {"none, real asked", {V::None, A::None, C::Real}, true, true, false, false, false, false, false, 0, 0, ""},
      {"explicit sdl video missing", {V::Sdl, A::None, C::Default}, false, true, false, true, false, false, false, 1,
       0, "cinerun: CINERUN_VIDEO=sdl: no display can be opened\n"},
      {"explicit sdl audio missing", {V::None, A::Sdl, C::Default}, true, false, false, false, false, true, false, 0,
       1, "cinerun: CINERUN_AUDIO=sdl: no audio device can be opened\n"},
      {"fast with sdl audio refused", {V::None, A::Default, C::Fast}, true, true, false, false, true, false, false, 0,
       1, "cinerun: CINERUN_CLOCK=fast cannot be used with the sdl audio device; using the real clock\n"},
      {"fast with sdl video kept", {V::Sdl, A::None, C::Fast}, true, true, true, false, false, false, true, 1, 0, ""},
      {"fast when audio fell back", {V::None, A::Default, C::Fast}, true, false, false, false, false, false, true, 0,
       1, ""},
  };
  for (const ResolveCase& c : kCases) {
    SCOPED_TRACE(c.name);
    int video_probes = 0;
    int audio_probes = 0;
    Capture warn;
    const Resolution r = ResolveSettings(
        c.settings, [&] { return ++video_probes, c.video_available; },
        [&] { return ++audio_probes, c.audio_available; }, warn.file());
    EXPECT_EQ(r.sdl_video, c.want_sdl_video);
    EXPECT_EQ(r.video_failed, c.want_video_failed);
    EXPECT_EQ(r.sdl_audio, c.want_sdl_audio);
    EXPECT_EQ(r.audio_failed, c.want_audio_failed);
    EXPECT_EQ(r.fast_clock, c.want_fast);
    EXPECT_EQ(video_probes, c.want_video_probes);
    EXPECT_EQ(audio_probes, c.want_audio_probes);
    EXPECT_EQ(warn.text(), c.want_warning);
  }
}

// The environment as the registry reads it. SDL is pointed at drivers that
// do not exist, so an sdl backend (present or not) can never come up here.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "cinerun-no-such-driver", 1);
    setenv("SDL_AUDIODRIVER", "cinerun-no-such-driver", 1);
  }
  void TearDown() override {
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
  }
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

  cinerun::testing::HeadlessPlatform platform_;
};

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
    testing::internal::CaptureStderr();
    IDirectDraw* dd = nullptr;
    EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), c.want_ddraw);
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), c.want_dsound);
    const uint32_t first = timeGetTime();
    const uint32_t second = timeGetTime();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.want_stderr) << "read once, reported once";
    if (c.want_fast) {
      EXPECT_EQ(second, first + 1);
    }
    if (dd != nullptr) dd->Release();
    if (ds != nullptr) ds->Release();
  }
}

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
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "cinerun: CINERUN_VIDEO=sdl: no display can be opened\n"
            "Win95 Vantorine ZFX File Player: DirectDraw Init FAILED\n");
}

}  // namespace

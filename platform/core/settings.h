// The three platform settings and how they resolve to backends.
//
// Parsing and resolution are pure (they take the texts and the probes as
// arguments) so that tests can drive them; backend_registry.cpp is the one
// place that reads the environment and calls them.
#pragma once

#include <cstdio>
#include <functional>

#include "win_types.h"

namespace cinerun::platform {

enum class VideoSetting { Default, Sdl, None };
enum class AudioSetting { Default, Sdl, None };
enum class ClockSetting { Default, Real, Fast };

struct Settings {
  VideoSetting video = VideoSetting::Default;
  AudioSetting audio = AudioSetting::Default;
  ClockSetting clock = ClockSetting::Default;
};

// Texts are the variables' values, null when unset. Values compare ignoring
// ASCII case; an empty value counts as unset. An unknown value writes one
// line naming the variable and its values to `warn` and counts as Default.
CINESYS_API Settings ParseSettings(const char* video, const char* audio, const char* clock,
                                   std::FILE* warn) noexcept;

struct Resolution {
  bool sdl_video = false;  // false: headless
  bool video_failed = false;  // sdl asked for explicitly and not to be had
  bool sdl_audio = false;  // false: no device, sound buffers follow the clock
  bool audio_failed = false;  // likewise for audio
  bool fast_clock = false;
};

// Probes try to bring up the SDL backend and say whether it came up; each is
// called at most once, and never for a setting of none. A default that
// cannot be had falls back quietly; an explicit sdl that cannot be had is a
// failure, reported with one line on `warn`. The clock defaults to fast when
// both video and audio are headless; fast with sdl audio is refused (one
// line) and the real clock is used.
CINESYS_API Resolution ResolveSettings(const Settings& settings, const std::function<bool()>& probe_sdl_video,
                                       const std::function<bool()>& probe_sdl_audio, std::FILE* warn) noexcept;

}  // namespace cinerun::platform

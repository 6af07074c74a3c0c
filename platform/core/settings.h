// The platform settings and how they resolve to backends.
//
// Parsing and resolution are pure (they take the texts, the backend names
// and the probes as arguments) so that tests can drive them;
// backend_registry.cpp is the one place that reads the environment, holds
// the backend tables and calls them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>

#include <win_types.h>

#include "platform/video/video_device.h"

namespace cinerun::platform {

// The backend names of one device kind in preference order; the last is
// the headless one, which always comes up.
using BackendNames = std::span<const char* const>;

enum class ClockSetting { kDefault, kReal, kFast };

struct Settings {
  const char* video = nullptr;  // null: the default; else an entry of the video names
  const char* audio = nullptr;  // likewise for audio
  ClockSetting clock = ClockSetting::kDefault;
  VideoOptions window;  // CINERUN_SCALE, CINERUN_FULLSCREEN
};

// The variables' values, null when unset.
struct SettingTexts {
  const char* video = nullptr;  // CINERUN_VIDEO
  const char* audio = nullptr;  // CINERUN_AUDIO
  const char* clock = nullptr;  // CINERUN_CLOCK
  const char* scale = nullptr;  // CINERUN_SCALE
  const char* fullscreen = nullptr;  // CINERUN_FULLSCREEN
};

// Values compare ignoring ASCII case; an empty value counts as unset. An
// unknown value writes one line naming the variable and its values to
// `warn` and counts as unset.
CINESYS_API Settings ParseSettings(const SettingTexts& texts, BackendNames video_names, BackendNames audio_names,
                                   std::FILE* warn) noexcept;

struct Resolution {
  const char* video = nullptr;  // the entry that came up: the headless one when the asked one did not
  bool video_failed = false;  // a backend asked for explicitly could not be had
  const char* audio = nullptr;
  bool audio_failed = false;
  bool fast_clock = false;
};

// A probe brings up entry `index` of its kind and says whether it came up.
using BackendProbe = std::function<bool(size_t index)>;

// The default tries the entries in order until one comes up; an explicit
// name tries that entry only and, when it does not come up, is a failure
// (one line on `warn`) for which the headless entry is tried to stand in.
// Each entry is probed at most once. The clock defaults to fast when both
// kinds ended on their headless entry without a failure; fast with an audio
// device that plays (not headless) is refused (one line) and the real clock
// is used.
CINESYS_API Resolution ResolveSettings(const Settings& settings, BackendNames video_names,
                                       const BackendProbe& probe_video, BackendNames audio_names,
                                       const BackendProbe& probe_audio, std::FILE* warn) noexcept;

}  // namespace cinerun::platform

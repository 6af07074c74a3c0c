#include "platform/core/settings.h"

#include <strings.h>

namespace cinerun::platform {
namespace {

bool IsUnset(const char* value) { return value == nullptr || value[0] == '\0'; }

bool Is(const char* value, const char* word) { return strcasecmp(value, word) == 0; }

void WarnUnknown(std::FILE* warn, const char* variable, const char* value, const char* values) {
  if (warn != nullptr) {
    std::fprintf(warn, "cinerun: %s: unknown value \"%s\" (values: %s); using the default\n", variable, value,
                 values);
  }
}

}  // namespace

Settings ParseSettings(const char* video, const char* audio, const char* clock, std::FILE* warn) noexcept {
  Settings s;
  if (!IsUnset(video)) {
    if (Is(video, "sdl")) {
      s.video = VideoSetting::Sdl;
    } else if (Is(video, "none")) {
      s.video = VideoSetting::None;
    } else {
      WarnUnknown(warn, "CINERUN_VIDEO", video, "sdl, none");
    }
  }
  if (!IsUnset(audio)) {
    if (Is(audio, "sdl")) {
      s.audio = AudioSetting::Sdl;
    } else if (Is(audio, "none")) {
      s.audio = AudioSetting::None;
    } else {
      WarnUnknown(warn, "CINERUN_AUDIO", audio, "sdl, none");
    }
  }
  if (!IsUnset(clock)) {
    if (Is(clock, "real")) {
      s.clock = ClockSetting::Real;
    } else if (Is(clock, "fast")) {
      s.clock = ClockSetting::Fast;
    } else {
      WarnUnknown(warn, "CINERUN_CLOCK", clock, "real, fast");
    }
  }
  return s;
}

Resolution ResolveSettings(const Settings& settings, const std::function<bool()>& probe_sdl_video,
                           const std::function<bool()>& probe_sdl_audio, std::FILE* warn) noexcept {
  Resolution r;
  if (settings.video != VideoSetting::None) {
    r.sdl_video = probe_sdl_video && probe_sdl_video();
    if (!r.sdl_video && settings.video == VideoSetting::Sdl) {
      r.video_failed = true;
      if (warn != nullptr) std::fprintf(warn, "cinerun: CINERUN_VIDEO=sdl: no display can be opened\n");
    }
  }
  if (settings.audio != AudioSetting::None) {
    r.sdl_audio = probe_sdl_audio && probe_sdl_audio();
    if (!r.sdl_audio && settings.audio == AudioSetting::Sdl) {
      r.audio_failed = true;
      if (warn != nullptr) std::fprintf(warn, "cinerun: CINERUN_AUDIO=sdl: no audio device can be opened\n");
    }
  }
  const bool all_headless = !r.sdl_video && !r.video_failed && !r.sdl_audio && !r.audio_failed;
  switch (settings.clock) {
    case ClockSetting::Default:
      r.fast_clock = all_headless;
      break;
    case ClockSetting::Real:
      r.fast_clock = false;
      break;
    case ClockSetting::Fast:
      r.fast_clock = !r.sdl_audio;
      if (r.sdl_audio && warn != nullptr) {
        std::fprintf(warn, "cinerun: CINERUN_CLOCK=fast cannot be used with the sdl audio device; "
                           "using the real clock\n");
      }
      break;
  }
  return r;
}

}  // namespace cinerun::platform

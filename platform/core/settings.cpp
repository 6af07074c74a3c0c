/*
 * Turns the text of the platform variables into a choice of video backend, audio backend and
 * clock. ParseSettings comes first and reduces each text to a known value or the default;
 * ResolveSettings then runs the probes through Choose, video before audio, and derives the clock
 * from both outcomes. Nothing is stored between calls: whatever a probe brings up is kept by the
 * caller that supplied it.
 */
#include "platform/core/settings.h"

#include <strings.h>

#include <cstring>
#include <string>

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

// The table's own spelling of `value`, null (with a warning) when it names no entry.
const char* ParseName(const char* variable, const char* value, BackendNames names, std::FILE* warn) {
  if (IsUnset(value)) return nullptr;
  for (const char* name : names) {
    // Returning the table's pointer, not the caller's text, is what lets ResolveSettings later
    // recognise the headless entry by address.
    if (Is(value, name)) return name;
  }
  std::string values;
  for (const char* name : names) values += (values.empty() ? "" : ", ") + std::string(name);
  WarnUnknown(warn, variable, value, values.c_str());
  return nullptr;
}

// The entry settled on, and whether an explicit request for another one failed.
struct Choice {
  const char* name = nullptr;
  bool failed = false;
};

Choice Choose(const char* variable, const char* asked, BackendNames names, const BackendProbe& probe,
              const char* missing, std::FILE* warn) {
  Choice c;
  // Without this the size() - 1 below would wrap; name stays null.
  if (names.empty()) return c;
  const size_t headless = names.size() - 1;
  // Calling an empty std::function throws, so a missing probe counts as an entry that does not
  // come up.
  auto comes_up = [&probe](size_t i) { return probe && probe(i); };
  if (asked == nullptr) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (comes_up(i)) return Choice{names[i], false};
    }
    return Choice{names[headless], false};
  }
  // The scan stops at the last entry without comparing it, so index is always valid: with the
  // names sdl and none, asking for none ends at 1, and so would a name that is not in the table.
  size_t index = 0;
  while (index < headless && std::strcmp(names[index], asked) != 0) ++index;
  if (comes_up(index)) return Choice{names[index], false};
  if (warn != nullptr) std::fprintf(warn, "cinerun: %s=%s: %s\n", variable, asked, missing);
  // Run for the probe's side effect; the result does not change the answer. When the headless
  // entry was itself the one asked for, it has been probed already and is not tried twice.
  if (index != headless) comes_up(headless);
  return Choice{names[headless], true};
}

}  // namespace

Settings ParseSettings(const SettingTexts& texts, BackendNames video_names, BackendNames audio_names,
                       std::FILE* warn) noexcept {
  Settings s;
  s.video = ParseName("CINERUN_VIDEO", texts.video, video_names, warn);
  s.audio = ParseName("CINERUN_AUDIO", texts.audio, audio_names, warn);
  if (!IsUnset(texts.clock)) {
    if (Is(texts.clock, "real")) {
      s.clock = ClockSetting::kReal;
    } else if (Is(texts.clock, "fast")) {
      s.clock = ClockSetting::kFast;
    } else {
      WarnUnknown(warn, "CINERUN_CLOCK", texts.clock, "real, fast");
    }
  }
  if (!IsUnset(texts.scale)) {
    if (Is(texts.scale, "sharp")) {
      s.window.scale = ScreenScale::kSharp;
    } else if (Is(texts.scale, "fit")) {
      s.window.scale = ScreenScale::kFit;
    } else {
      WarnUnknown(warn, "CINERUN_SCALE", texts.scale, "sharp, fit");
    }
  }
  if (!IsUnset(texts.fullscreen)) {
    if (Is(texts.fullscreen, "1")) {
      s.window.fullscreen = true;
    } else if (Is(texts.fullscreen, "0")) {
      s.window.fullscreen = false;
    } else {
      WarnUnknown(warn, "CINERUN_FULLSCREEN", texts.fullscreen, "1, 0");
    }
  }
  return s;
}

Resolution ResolveSettings(const Settings& settings, BackendNames video_names, const BackendProbe& probe_video,
                           BackendNames audio_names, const BackendProbe& probe_audio, std::FILE* warn) noexcept {
  const Choice video =
      Choose("CINERUN_VIDEO", settings.video, video_names, probe_video, "no display can be opened", warn);
  const Choice audio =
      Choose("CINERUN_AUDIO", settings.audio, audio_names, probe_audio, "no audio device can be opened", warn);
  Resolution r{video.name, video.failed, audio.name, audio.failed, false};
  // A failed video request also ends on the headless name, so failed has to be checked as well:
  // CINERUN_VIDEO=sdl without a display must not switch the default clock to fast.
  const bool video_headless = !video_names.empty() && video.name == video_names.back() && !video.failed;
  const bool audio_headless = !audio_names.empty() && audio.name == audio_names.back();
  switch (settings.clock) {
    case ClockSetting::kDefault:
      r.fast_clock = video_headless && audio_headless && !audio.failed;
      break;
    case ClockSetting::kReal:
      r.fast_clock = false;
      break;
    case ClockSetting::kFast:
      // Only audio matters for an explicit fast: a real window with headless audio may run on the
      // fast clock.
      r.fast_clock = audio_headless;
      if (!audio_headless && warn != nullptr) {
        std::fprintf(warn, "cinerun: CINERUN_CLOCK=fast cannot be used with the %s audio device; "
                           "using the real clock\n", audio.name);
      }
      break;
  }
  return r;
}

}  // namespace cinerun::platform

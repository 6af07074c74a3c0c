#include "platform/core/backend_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/time/clock.h"

namespace cinerun::platform {

// The SDL backend's factories are weak so that the platform also builds and
// runs without that backend's files; absent, they are null and the
// preference list below skips them.
__attribute__((weak, visibility("hidden"))) std::unique_ptr<VideoDevice> CreateSdlVideoDevice();
__attribute__((weak, visibility("hidden"))) std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

namespace {

struct Registry {
  bool resolved = false;
  bool resolving = false;
  Resolution resolution;
  std::unique_ptr<VideoDevice> video;
};

// Standard error goes to /dev/null while it lives. A default that cannot be
// had falls back quietly, but the audio libraries under SDL print their own
// complaints while they look for a device that is not there.
class QuietStandardError {
 public:
  QuietStandardError() noexcept {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) dup2(null_fd, STDERR_FILENO);
    if (null_fd >= 0) close(null_fd);
  }
  ~QuietStandardError() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_ = -1;
};

// Never destroyed: the capture library's unload code runs after the C++
// static destructors and may still reach the platform.
Registry& State() {
  static Registry& registry = *new Registry;
  return registry;
}

Registry& Resolved() {
  Registry& r = State();
  if (r.resolved) return r;
  // A backend's start-up that reads the clock comes back here: it gets the
  // headless device and the real clock until the resolution is done.
  if (r.resolving) {
    if (r.video == nullptr) r.video = CreateHeadlessVideoDevice();
    return r;
  }
  r.resolving = true;
  const Settings settings = ParseSettings(std::getenv("CINERUN_VIDEO"), std::getenv("CINERUN_AUDIO"),
                                          std::getenv("CINERUN_CLOCK"), stderr);
  auto probe_video = [&r]() {
    if (CreateSdlVideoDevice == nullptr) return false;
    r.video = CreateSdlVideoDevice();
    return r.video != nullptr;
  };
  auto probe_audio = [&settings]() {
    if (CreateSdlAudioDevice == nullptr) return false;
    if (settings.audio != AudioSetting::Default) return CreateSdlAudioDevice() != nullptr;
    QuietStandardError quiet;
    return CreateSdlAudioDevice() != nullptr;
  };
  r.resolution = ResolveSettings(settings, probe_video, probe_audio, stderr);
  if (!r.resolution.sdl_video || r.video == nullptr) r.video = CreateHeadlessVideoDevice();
  r.resolving = false;
  r.resolved = true;
  SetClockMode(r.resolution.fast_clock ? ClockMode::Fast : ClockMode::Real);
  return r;
}

}  // namespace

const Resolution& PlatformResolution() noexcept { return Resolved().resolution; }

VideoDevice& Video() noexcept { return *Resolved().video; }

bool VideoFailed() noexcept { return Resolved().resolution.video_failed; }

bool AudioFailed() noexcept { return Resolved().resolution.audio_failed; }

std::unique_ptr<AudioDevice> CreateAudioDevice() noexcept {
  if (!Resolved().resolution.sdl_audio || CreateSdlAudioDevice == nullptr) return nullptr;
  return CreateSdlAudioDevice();
}

void ResetBackends() noexcept {
  Registry& r = State();
  r.video.reset();
  r.resolution = Resolution{};
  r.resolved = false;
  r.resolving = false;
  SetClockMode(ClockMode::Unresolved);
}

}  // namespace cinerun::platform

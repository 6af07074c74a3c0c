#include "platform/core/backend_registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "platform/backends/headless/headless_backend.h"
#include "platform/time/clock.h"
#if CINERUN_HAVE_SDL
#include "platform/backends/sdl/sdl_backend.h"
#endif

namespace cinerun::platform {
namespace {

#if !CINERUN_HAVE_SDL
// A build without the SDL backend keeps its name: asking for it is then a
// device failure, as on a machine where SDL cannot start, and the default
// goes on to headless.
std::unique_ptr<VideoDevice> CreateSdlVideoDevice(const VideoOptions&) { return nullptr; }
std::unique_ptr<AudioDevice> CreateSdlAudioDevice() { return nullptr; }
#endif

template <typename Device, typename... Options>
struct Backend {
  const char* name;
  std::unique_ptr<Device> (*create)(const Options&...);
};
using VideoBackend = Backend<VideoDevice, VideoOptions>;
using AudioBackend = Backend<AudioDevice>;

// Preference order; the headless entry, which always comes up, is last.
constexpr VideoBackend kVideoBackends[] = {
    {"sdl", CreateSdlVideoDevice},
    {"none", CreateHeadlessVideoDevice},
};
constexpr AudioBackend kAudioBackends[] = {
    {"sdl", CreateSdlAudioDevice},
    {"none", CreateHeadlessAudioDevice},
};

template <typename Entry, size_t N>
constexpr std::array<const char*, N> NamesOf(const Entry (&table)[N]) {
  std::array<const char*, N> names{};
  for (size_t i = 0; i < N; ++i) names[i] = table[i].name;
  return names;
}
constexpr auto kVideoNames = NamesOf(kVideoBackends);
constexpr auto kAudioNames = NamesOf(kAudioBackends);

struct Registry {
  bool resolved = false;
  Resolution resolution;
  std::unique_ptr<VideoDevice> video;
  size_t audio = std::size(kAudioBackends) - 1;  // the chosen entry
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
  SettingTexts texts;
  texts.video = std::getenv("CINERUN_VIDEO");
  texts.audio = std::getenv("CINERUN_AUDIO");
  texts.clock = std::getenv("CINERUN_CLOCK");
  texts.scale = std::getenv("CINERUN_SCALE");
  texts.fullscreen = std::getenv("CINERUN_FULLSCREEN");
  const Settings settings = ParseSettings(texts, kVideoNames, kAudioNames, stderr);
  // The video device that comes up is the one kept; an audio probe's device
  // is dropped, and each sound buffer gets its own.
  auto probe_video = [&r, &settings](size_t i) {
    r.video = kVideoBackends[i].create(settings.window);
    return r.video != nullptr;
  };
  auto probe_audio = [&settings, &r](size_t i) {
    const bool headless = i + 1 == std::size(kAudioBackends);
    bool up = false;
    if (settings.audio != nullptr || headless) {
      up = kAudioBackends[i].create() != nullptr;
    } else {
      QuietStandardError quiet;
      up = kAudioBackends[i].create() != nullptr;
    }
    if (up) r.audio = i;
    return up;
  };
  r.resolution = ResolveSettings(settings, kVideoNames, probe_video, kAudioNames, probe_audio, stderr);
  if (r.video == nullptr) r.video = CreateHeadlessVideoDevice(settings.window);
  r.resolved = true;
  SetClockMode(r.resolution.fast_clock ? ClockMode::kFast : ClockMode::kReal);
  return r;
}

}  // namespace

const Resolution& PlatformResolution() noexcept { return Resolved().resolution; }

VideoDevice& Video() noexcept { return *Resolved().video; }

bool VideoFailed() noexcept { return Resolved().resolution.video_failed; }

bool AudioFailed() noexcept { return Resolved().resolution.audio_failed; }

std::unique_ptr<AudioDevice> OpenAudioDevice(const PcmFormat& format, AudioSource* source) noexcept {
  const AudioBackend& chosen = kAudioBackends[Resolved().audio];
  std::unique_ptr<AudioDevice> device = chosen.create();
  if (device != nullptr && device->Open(format, source)) return device;
  if (device != nullptr) {
    std::fprintf(stderr, "cinerun: the %s audio device cannot play %u Hz %u-bit %s sound; going on without it\n",
                 device->Name(), static_cast<unsigned>(format.sample_rate),
                 static_cast<unsigned>(format.bits_per_sample), format.channels == 2 ? "stereo" : "mono");
  }
  device = CreateHeadlessAudioDevice();
  if (device != nullptr && !device->Open(format, source)) device.reset();
  return device;
}

void ResetBackends() noexcept {
  Registry& r = State();
  r.video.reset();
  r.resolution = Resolution{};
  r.audio = std::size(kAudioBackends) - 1;
  r.resolved = false;
  SetClockMode(ClockMode::kReal);
}

}  // namespace cinerun::platform

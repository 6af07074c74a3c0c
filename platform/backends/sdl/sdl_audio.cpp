// SDL2 audio output: one SDL audio device per sound buffer, opened in the
// buffer's own PCM format (SDL converts to what the hardware takes), whose
// callback pulls the bytes from the buffer. The bytes the callback has
// pulled are what the buffer reports as played.
#include <SDL.h>

#include <memory>
#include <new>

#include "platform/backends/sdl/sdl_backend.h"

namespace cinerun::platform {
namespace {

// About 20 ms per callback at the movie's rate: the play cursor moves in
// steps of this size, fine enough for a frame of 33 ms or more.
uint16_t CallbackFrames(uint32_t sample_rate) {
  uint32_t frames = 64;
  while (frames < 4096 && frames * 50 < sample_rate) frames *= 2;
  return static_cast<uint16_t>(frames);
}

SDL_AudioSpec WantedFormat(const PcmFormat& format, void* userdata, SDL_AudioCallback callback) {
  SDL_AudioSpec wanted{};
  wanted.freq = static_cast<int>(format.sample_rate);
  // The buffer's bytes are unsigned 8-bit or signed 16-bit little-endian
  // whatever the host's byte order.
  wanted.format = format.bits_per_sample == 16 ? AUDIO_S16LSB : AUDIO_U8;
  wanted.channels = static_cast<Uint8>(format.channels);
  wanted.samples = CallbackFrames(format.sample_rate);
  wanted.callback = callback;
  wanted.userdata = userdata;
  return wanted;
}

// Whether a device of a common movie format opens at all: an audio driver
// that initialises may still have no device to open.
bool DeviceOpens() {
  SDL_AudioSpec wanted = WantedFormat({22050, 1, 16}, nullptr, nullptr);
  wanted.callback = [](void*, Uint8* stream, int len) { SDL_memset(stream, 0, static_cast<size_t>(len)); };
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (id == 0) return false;
  SDL_CloseAudioDevice(id);
  return true;
}

class SdlAudioDevice final : public AudioDevice {
 public:
  SdlAudioDevice() = default;
  SdlAudioDevice(const SdlAudioDevice&) = delete;
  SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

  ~SdlAudioDevice() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  const char* Name() const noexcept override { return "sdl"; }

  bool Open(const PcmFormat& format, AudioSource* source) noexcept override {
    if (device_ != 0 || source == nullptr) return false;
    source_ = source;
    const SDL_AudioSpec wanted = WantedFormat(format, this, &SdlAudioDevice::Callback);
    SDL_AudioSpec obtained{};
    // No changes allowed: the device takes exactly the buffer's format and
    // SDL converts behind it, so the callback's bytes are the buffer's.
    // On failure the sound buffer reports it and follows the clock instead.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    return device_ != 0;
  }

  void Start() noexcept override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  }

  // SDL takes the device's lock to pause it, and the callback runs under that
  // lock, so no Pull is running once this returns.
  void Stop() noexcept override {
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
  }

 private:
  static void Callback(void* userdata, Uint8* stream, int len) {
    if (len <= 0) return;
    static_cast<SdlAudioDevice*>(userdata)->source_->Pull(stream, static_cast<size_t>(len));
  }

  AudioSource* source_ = nullptr;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<AudioDevice> CreateSdlAudioDevice() {
  // SDL_AUDIODRIVER, read by SDL itself, picks the driver (e.g. "disk").
  // A device already open proves the driver; otherwise try one.
  const bool already_up = SDL_WasInit(SDL_INIT_AUDIO) != 0;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  if (!already_up && !DeviceOpens()) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  std::unique_ptr<AudioDevice> device(new (std::nothrow) SdlAudioDevice);
  if (device == nullptr) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device;
}

}  // namespace cinerun::platform

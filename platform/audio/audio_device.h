// Contract between the software DirectSound (platform/dsound) and an audio
// backend.
//
// An AudioDevice is one output stream for one sound buffer: the sound buffer
// makes a device through the registry when it is created, opens it in the
// buffer's own PCM format, starts it at Play, stops it at Stop and destroys
// it at its Release. The device pulls the bytes it plays from the buffer
// (its AudioSource) on a thread of its own; the buffer's play cursor is what
// the device has pulled, so the engine's cursor reads follow the real output.
//
// Threads and the lock. The program's thread calls every AudioDevice
// method; the device's thread calls only AudioSource::Pull. Pull takes the
// platform's audio lock (AudioLock()) itself. The platform never calls an
// AudioDevice method while it holds that lock, so a backend may block in
// Stop or in its destructor until a running Pull has returned (SDL does,
// inside SDL_PauseAudioDevice and SDL_CloseAudioDevice).
//
// With CINERUN_AUDIO=none there is no device at all: a sound buffer's cursor
// then follows the platform clock (real or fast), which is the headless
// backend's ideal, deterministic output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "win_types.h"

namespace cinerun::platform {

// Interleaved PCM as the sound buffer holds it: 8-bit samples are unsigned
// (silence 0x80), 16-bit samples signed little-endian (silence 0). Channels
// 1 or 2; sample_rate 100 to 100000 Hz, any value in between (the backend
// converts, e.g. by letting SDL resample).
struct PcmFormat {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint16_t bits_per_sample = 0;
};

class AudioSource {
 public:
  // Device thread only. Fills out[0, bytes) with the next bytes to play and
  // moves the play cursor past them; silence where the buffer is stopped or
  // has finished. `bytes` may be any count (a whole number of sample frames
  // keeps the channels in step). Takes and releases AudioLock(); never call
  // it with that lock held.
  virtual void Pull(uint8_t* out, size_t bytes) noexcept = 0;

 protected:
  ~AudioSource() = default;
};

class AudioDevice {
 public:
  // Closes the stream; when it returns, Pull is not running and is never
  // called again.
  virtual ~AudioDevice() = default;

  virtual const char* Name() const noexcept = 0;

  // Opens an output stream for `format`, paused, which will pull from
  // `source` (not owned; it outlives the device). False when the output
  // cannot take the stream; the sound buffer then follows the clock.
  virtual bool Open(const PcmFormat& format, AudioSource* source) noexcept = 0;
  // Begins pulling.
  virtual void Start() noexcept = 0;
  // Stops pulling; when it returns, Pull is not running and is not called
  // until the next Start.
  virtual void Stop() noexcept = 0;
};

// Null when the backend cannot work here. The SDL backend
// (platform/backends/sdl/) brings SDL's audio subsystem up in the factory
// (SDL_InitSubSystem(SDL_INIT_AUDIO); honour SDL_AUDIODRIVER, e.g. "disk" in
// CI) and down in the destructor, and opens one SDL_AudioDeviceID per Open
// with SDL_OpenAudioDevice and a callback that calls source->Pull. The
// registry calls the factory once to probe (and destroys that device) and
// then once per sound buffer.
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

// The one lock guarding sound-buffer memory and play cursors shared with
// device threads.
CINESYS_API std::mutex& AudioLock() noexcept;

}  // namespace cinerun::platform

// Contract between the software DirectSound (platform/dsound) and an audio
// backend.
//
// An AudioDevice is one output stream for one sound buffer: the sound buffer
// has the registry open a device in the buffer's own PCM format when it is
// created, starts it at Play, stops it at Stop and destroys it at its
// Release. The device takes the bytes it plays from the buffer (its
// AudioSource); the buffer's play cursor is what the device has taken, so
// the engine's cursor reads follow the output. A device that plays sound
// pulls on a thread of its own; the headless one has no thread and moves the
// cursor by the platform clock in PlayUntil.
//
// Threads and the lock. The program's thread calls every AudioDevice
// method; a device's thread calls only AudioSource::Pull. Pull takes the
// platform's audio lock (AudioLock()) itself. The platform calls no
// AudioDevice method but PlayUntil while it holds that lock, so a backend
// may block in Stop or in its destructor until a running Pull has returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include <win_types.h>

namespace cinerun::platform {

// Interleaved PCM as the sound buffer holds it: 8-bit samples are unsigned
// (silence 0x80), 16-bit samples signed little-endian (silence 0). Channels
// 1 or 2; sample_rate 100 to 100000 Hz, any value in between (the backend
// converts to what its output takes).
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
  // Program thread, AudioLock() held: plays `bytes` from the cursor into
  // nothing, as Pull would without the copy.
  virtual void Skip(uint64_t bytes) noexcept = 0;

 protected:
  ~AudioSource() = default;
};

class AudioDevice {
 public:
  // Closes the stream; when it returns, Pull is not running and is never
  // called again.
  virtual ~AudioDevice() = default;

  // The backend's name in the registry's table, for messages.
  virtual const char* Name() const noexcept = 0;

  // Opens an output stream for `format`, paused, which will take from
  // `source` (not owned; it outlives the device). False when the output
  // cannot take the stream; the registry then falls back to headless.
  virtual bool Open(const PcmFormat& format, AudioSource* source) noexcept = 0;
  // Begins pulling.
  virtual void Start() noexcept = 0;
  // Stops pulling; when it returns, Pull is not running and is not called
  // until the next Start.
  virtual void Stop() noexcept = 0;

  // Optional: a device without a thread of its own plays here, by
  // AudioSource::Skip, what is due up to `now` (platform clock, ms). The
  // buffer calls it, with AudioLock() held, whenever its cursor is looked at
  // or moved; a device that pulls on its own thread leaves it empty.
  virtual void PlayUntil(uint32_t now) noexcept { (void)now; }
};

// The one lock guarding sound-buffer memory and play cursors shared with
// device threads.
CINESYS_API std::mutex& AudioLock() noexcept;

}  // namespace cinerun::platform

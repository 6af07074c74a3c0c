// A movie with sound, built in code, and a host that plays it through the
// real engine and the platform's software DirectDraw and DirectSound.
#pragma once

#include <cstdint>
#include <vector>

#include <ddraw.h>
#include <dsound.h>

namespace enginesound {

struct SoundMovieShape {
  uint32_t frames = 75;        // 3 s at 25 frames per second
  uint32_t lead_records = 5;   // records written with the first sound frame
  uint32_t silent_tail = 8;    // last frames carry silence, so the sound plays out
  uint32_t rate = 22050;
  bool stereo = false;
  bool compressed = true;      // 16-bit delta-coded, else 16-bit PCM
};

struct SoundMovie {
  std::vector<uint8_t> file;
  // Every sound record's bytes as the buffer must play them, in writing order.
  std::vector<uint8_t> stream;
  uint32_t frame_ms = 0;
  uint32_t record_bytes = 0;
  uint32_t buffer_bytes = 0;
};

// Frame 0 has no sound; frame 1 writes `lead_records` records before its
// sync; every later frame writes one record (silence in the tail) before its
// sync. One record is one frame of sound; the first sample is non-zero, so
// the start of the movie's sound can be found in a device's output.
SoundMovie BuildSoundMovie(const SoundMovieShape& shape);

// A fresh engine configured like the player's: 640 x 480 8-bit screen,
// memory and read callbacks over an in-memory file, the platform's devices.
class MoviePlayer {
 public:
  MoviePlayer();
  ~MoviePlayer();
  MoviePlayer(const MoviePlayer&) = delete;
  MoviePlayer& operator=(const MoviePlayer&) = delete;

  bool ok() const { return draw_ != nullptr && sound_ != nullptr; }
  int32_t Prep(const std::vector<uint8_t>& file);

 private:
  IDirectDraw* draw_ = nullptr;
  IDirectSound* sound_ = nullptr;
};

}  // namespace enginesound

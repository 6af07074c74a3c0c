/*
 * Builds a small movie in memory along with the sound bytes its playback must produce, and sets up
 * the engine to play it. One pass over the frames writes each sound record to the file and appends
 * its expected bytes to the stream, so the two stay in the same order. The player installs
 * callbacks, devices and screen before a movie is prepared. Prepared bytes live in one object
 * shared by all players, so use one player at a time.
 */
#include "tests/sound/sound_movie.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/engine_state.h"
#include "engine/movie.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tools/moviebuilder/sound_payload.h"
#include "tests/sound/reference_sound.h"
#include "tests/support/memory_movie.h"

namespace enginesound {
namespace {

using namespace moviebuilder;

// At file scope because the engine is handed its address in Prep and reads through it afterwards.
testsupport::MemoryMovie file;

void* Alloc(uint32_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }

// A few tones, distinct per frame so that a misplaced record shows.
std::vector<int16_t> FrameSamples(uint32_t frame, uint32_t samples, uint32_t channels) {
  std::vector<int16_t> out(samples * channels);
  for (uint32_t i = 0; i < samples; ++i) {
    const double t = (frame * samples + i) / 22050.0;
    for (uint32_t c = 0; c < channels; ++c) {
      const double tone = 6000 * std::sin(2 * 3.14159265 * (220 + 110 * c + 7 * frame) * t);
      // The offset makes the very first sample 0x1234, since the sine is 0 there. The sum stays
      // within -1340 to 10660, so the cast can't overflow.
      out[i * channels + c] = static_cast<int16_t>(tone + 0x1234);
    }
  }
  return out;
}

}  // namespace

SoundMovie BuildSoundMovie(const SoundMovieShape& shape) {
  constexpr uint32_t kRate = 5000;  // 5 ms ticks, 8 per frame: 40 ms frames
  constexpr uint16_t kTicks = 8;
  SoundMovie movie;
  movie.frame_ms = 40;
  const uint32_t channels = shape.stereo ? 2 : 1;
  const uint32_t samples = shape.rate * movie.frame_ms / 1000;
  movie.record_bytes = samples * channels * 2;
  // About a second of sound.
  const uint32_t requested = shape.rate * channels * 2 * 2 / 3;
  // Half as much again, rounded down to a multiple of 4: at 11025 Hz mono, 14700 gives 22050, then
  // 22048.
  movie.buffer_bytes = (requested + requested / 2) & ~3u;
  const uint16_t flags = static_cast<uint16_t>(kSound16Bit | (shape.stereo ? kSoundStereo : 0) |
                                               (shape.compressed ? kSoundCompressed : 0));
  MovieBuilder b;
  b.Header()
      .Chunk(3)
      .Timer(kRate, kTicks)
      .InitSound(requested, static_cast<uint16_t>(shape.rate), flags)
      .InitVideo(4, 4)
      .EndChunk();
  // Frame 1 writes the lead and frames 2 onward one each: 5 + 75 - 2 = 78 by default, so with a
  // tail of 8 records 70 to 77 are silent.
  const uint32_t records = shape.lead_records + shape.frames - 2;
  uint32_t written = 0;
  auto sound_record = [&](MovieBuilder& chunk) {
    const uint16_t length = static_cast<uint16_t>(movie.record_bytes);
    if (written + shape.silent_tail >= records) {
      chunk.SoundSilence(1, length);
      movie.stream.insert(movie.stream.end(), movie.record_bytes, 0);
    } else {
      const std::vector<int16_t> s = FrameSamples(written, samples, channels);
      std::vector<uint8_t> payload = shape.compressed ? EncodeCompressedSound(s, static_cast<int>(channels))
                                                      : Pcm16Payload(s);
      chunk.SoundData(1, length, payload);
      // Expected bytes are decoded from the payload itself, so they match what the file holds even
      // where delta coding alters a sample.
      const std::vector<uint8_t> played =
          shape.compressed ? soundtest::ReferenceDecode(payload, length, channels) : payload;
      movie.stream.insert(movie.stream.end(), played.begin(), played.end());
    }
    ++written;
  };
  for (uint32_t frame = 0; frame < shape.frames; ++frame) {
    b.Chunk(4);
    if (frame == 1) {
      for (uint32_t i = 0; i < shape.lead_records; ++i) sound_record(b);
    } else if (frame > 1) {
      sound_record(b);
    }
    BlockData blocks;
    for (int i = 0; i < 16; ++i) blocks.Fill(static_cast<uint8_t>(frame + 1));
    b.SyncFrame().Frame17({0, 0, 4, 4}, 0, blocks).ShowFrame();
    if (frame + 1 < shape.frames) {
      b.EndChunk();
    } else {
      b.EndMovie();
    }
  }
  movie.file = b.Build();
  return movie;
}

MoviePlayer::MoviePlayer() {
  ResetMovieEngine();
  // The chain stops at the first failure and leaves sound_ null, which ok() reports.
  if (DirectDrawCreate(nullptr, &draw_, nullptr) != DD_OK || draw_->SetDisplayMode(640, 480, 8) != DD_OK ||
      DirectSoundCreate(nullptr, &sound_, nullptr) != DS_OK) {
    return;
  }
  SetMovieMemory(Alloc, Free);
  SetMovieRead(testsupport::ReadMemoryMovie);
  SetMovieDraw(draw_);
  SetMovieSound(sound_);
  SetMovieScreen(640, 480, 640, 0, nullptr, 0, 0, nullptr, 0);
}

MoviePlayer::~MoviePlayer() {
  // The movie goes first, while the callbacks and devices it was set up with are still in place.
  ReleaseMovie();
  ResetMovieEngine();
  if (sound_ != nullptr) sound_->Release();
  if (draw_ != nullptr) draw_->Release();
}

int32_t MoviePlayer::Prep(const std::vector<uint8_t>& bytes) {
  file = testsupport::MemoryMovie{};
  file.bytes = bytes;
  return PrepMovie(&file, 0, 0, 0);
}

}  // namespace enginesound

// Generator of hi-colour (15-bit) movies for tests and benchmarks: every
// block type of the hi-colour opVideo17 decoder, and the older opVideo6 and
// opVideo16 records on hi-colour buffers, with optional 16-bit sound.
//
// Frame 0 paints the whole picture. Later frames exchange the video buffers
// and build on the previous frame, by block row: a static band, a band
// scrolled left and one scrolled right (copies from the back buffer), bands
// made of copies inside the frame (ahead, behind, far) and unchanged blocks,
// with a bouncing sprite painted with every colour type and layout over it.
// Every tenth frame from 5 on is an opVideo6 frame (raw blocks, front and back
// copies); the frame after it an opVideo16 frame in a step with opAuxData,
// which is decoded but never shown. Colour words carry bit 15 now and then, as
// the decoder's layout flags and raw pixels may.
#pragma once

#include <cstdint>
#include <vector>

namespace zfxsample {

struct HiColourMovieOptions {
  // In blocks of 8 pixels; width even and at least 4, height at least 4.
  uint16_t width_blocks = 80;
  uint16_t height_blocks = 60;
  uint32_t frames = 40;
  // opCreateTimer fields: 8341 x 8 us is 14.98 frames per second.
  uint32_t timer_rate = 8341;
  uint16_t timer_subdivision = 8;
  // 0: no sound. Otherwise 16-bit stereo compressed sound at this rate, one
  // record per frame plus two before the first frame.
  uint16_t sound_rate = 22050;

  bool operator==(const HiColourMovieOptions&) const = default;
};

// Frame kinds, by frame number.
inline bool IsVideo6Frame(uint32_t frame) { return frame % 10 == 5; }
inline bool IsVideo16Frame(uint32_t frame) { return frame % 10 == 6; }

// The movie file's bytes, deterministic; empty when the options do not fit
// the format.
std::vector<uint8_t> BuildHiColourMovie(const HiColourMovieOptions& options);

}  // namespace zfxsample

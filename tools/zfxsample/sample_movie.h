// Generator of the synthetic movie pattern.zfx and of its variants for tests and
// benchmarks: 8-bit block-coded moving pictures that use every block type,
// an optional palette fade to black and back, and optional 16-bit sound.
//
// Layout, in block rows from the top: a row left unchanged, a row of skip
// runs, a band scrolled left by 4 pixels a frame (near copies from the
// previous frame), a band scrolled right by 12 pixels (far copies), the
// background with a bouncing sprite painted with every colour block type, a
// row copying the row above it in the same frame, and a row copying from the
// front buffer ahead of it. Every frame exchanges the video buffers, so the
// back buffer always holds the previous frame.
#pragma once

#include <cstdint>
#include <vector>

namespace zfxsample {

struct SampleMovieOptions {
  // In blocks of 8 pixels; width even and at least 4, height at least 8.
  uint16_t width_blocks = 80;
  uint16_t height_blocks = 60;
  uint32_t frames = 150;
  // opCreateTimer fields: microseconds per tick and ticks per frame. 8341 x 8
  // is 14.98 frames per second; 4170 x 8 is 29.97.
  uint32_t timer_rate = 8341;
  uint16_t timer_subdivision = 8;
  // 0: no sound at all. Otherwise 16-bit sound at this rate, one record per
  // frame plus a lead of kSoundLeadRecords before the first frame.
  uint16_t sound_rate = 22050;
  bool stereo = true;
  bool compressed = true;
  // The first `silent_records` sound records are opSoundSilence.
  uint32_t silent_records = 0;
  // First frame of a fade to black and back, kFadeFrames long; negative: no
  // fade. Every other fade frame changes all 256 entries.
  int32_t fade_start = 50;
  // Presentation flags of every opShowFrame (version 1).
  uint16_t show_flags = 0;

  bool operator==(const SampleMovieOptions&) const = default;
};

inline constexpr uint32_t kSoundLeadRecords = 2;
inline constexpr uint32_t kFadeFrames = 44;

// The synthetic movie pattern.zfx (once the built-in sample, hence the name):
// 640 x 480, about ten seconds at 14.98 frames per second, 22050 Hz 16-bit
// stereo compressed sound, a fade in the middle.
SampleMovieOptions KestraOptions();

// The movie file's bytes. Deterministic: the same options give the same bytes.
std::vector<uint8_t> BuildSampleMovie(const SampleMovieOptions& options);

}  // namespace zfxsample

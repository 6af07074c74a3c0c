/*
 * Builds two movies in memory, each with the RGB pixels expected for its pictures and for the
 * whole 640 x 480 screen around them. The paletted movie shows picture A, then picture B, over a
 * 440 Hz tone; the 16-bit one holds a single picture without sound. The index and word formulas
 * feed both the encoded blocks and the expected pixels, so a change to a formula moves both
 * together, and the expectation never passes through the encoder. Frames that bring no new picture
 * carry only unchanged blocks.
 */
#include "tests/desktop/still_movie.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "tools/moviebuilder/movie_builder.h"
#include "tools/moviebuilder/sound_payload.h"

namespace desktoptest {
namespace {

using moviebuilder::BlockData;
using moviebuilder::BlockData16;
using moviebuilder::MovieBuilder;
using moviebuilder::Rgb;

constexpr uint32_t kTimerRate = 8341;  // microseconds per tick
constexpr uint16_t kTimerTicks = 8;    // ticks per frame: 14.98 frames per second
constexpr uint16_t kSoundRate = 22050;
constexpr uint32_t kSoundBuffer = 22048;  // half a second of 16-bit mono
constexpr uint32_t kSoundLead = 2;        // sound records before the first frame
constexpr uint32_t kFramesOfA = 90;       // six seconds
constexpr uint32_t kFrames = kFramesOfA + 900;

// The cast keeps the sum modulo 256: at (64, 64) it is 320 + 192 + 64 = 576, which gives index 64.
uint8_t IndexA(int x, int y) { return static_cast<uint8_t>(x * 5 + y * 3 + x * y / 64); }
uint8_t IndexB(int x, int y) { return static_cast<uint8_t>((x ^ (y * 7)) + y / 3); }

// Red and green together hold all eight bits of the index, so every entry
// differs; entry 0 is not black, so the screen around the frame shows it.
std::array<Rgb, 256> Palette() {
  // Components stay within 0 to 63, the range Widen expects. Entry 0 is {0, 0, 11}, which widens
  // to a blue of 44.
  std::array<Rgb, 256> p{};
  for (int i = 0; i < 256; ++i) {
    p[i] = {static_cast<uint8_t>(i & 63), static_cast<uint8_t>(i >> 2), static_cast<uint8_t>((i * 37 + 11) & 63)};
  }
  return p;
}

// The display's 8-bit value of a 6-bit component.
uint8_t Widen(uint8_t v) { return static_cast<uint8_t>(v << 2 | v >> 4); }

using IndexFn = uint8_t (*)(int, int);

// Blocks go left to right, then top to bottom, and so do the 64 pixels inside each: i % 8 is the
// column, i / 8 the row.
BlockData RawFrame(IndexFn index) {
  BlockData blocks;
  for (int by = 0; by < kFrameHeight / 8; ++by) {
    for (int bx = 0; bx < kFrameWidth / 8; ++bx) {
      std::array<uint8_t, 64> pixels{};
      for (int i = 0; i < 64; ++i) pixels[i] = index(bx * 8 + i % 8, by * 8 + i / 8);
      blocks.Raw(pixels);
    }
  }
  return blocks;
}

// Covers the frame with skip runs, counted in pairs of blocks; the halving needs an even number of
// blocks.
BlockData UnchangedFrame() {
  BlockData blocks;
  uint32_t pairs = kFrameWidth / 8 * kFrameHeight / 8 / 2;
  while (pairs >= 2) {
    // A run of count covers count + 2 pairs, so one run takes 2 to 17. 40 pairs become counts 15,
    // 15 and 4; 35 leave one pair, written below as two single blocks.
    const uint32_t count = pairs - 2 < 15 ? pairs - 2 : 15;
    blocks.SkipRun(static_cast<uint8_t>(count));
    pairs -= count + 2;
  }
  if (pairs == 1) blocks.Unchanged().Unchanged();
  return blocks;
}

void SoundRecord(MovieBuilder& movie, uint32_t record) {
  const uint64_t frame_us = uint64_t{kTimerRate} * kTimerTicks;
  // Both ends are computed from the record number, not by adding up lengths, so rounding never
  // accumulates and records join without gap or overlap. A frame lasts 1471.35 samples: records 0
  // and 1 hold 1471, record 2 holds 1472.
  const uint64_t start = record * frame_us * kSoundRate / 1000000u;
  const uint64_t end = (record + 1) * frame_us * kSoundRate / 1000000u;
  std::vector<int16_t> samples;
  for (uint64_t i = start; i < end; ++i) {
    // Time runs from the start of the movie, not of the record, which keeps the sine's phase
    // continuous across records.
    const double t = static_cast<double>(i) / kSoundRate;
    samples.push_back(static_cast<int16_t>(std::lround(6000.0 * std::sin(2 * std::numbers::pi * 440.0 * t))));
  }
  // The length passed is that of the samples before compression, two bytes each.
  movie.SoundData(1, static_cast<uint16_t>(samples.size() * 2), moviebuilder::EncodeCompressedSound(samples, 1));
}

std::vector<uint8_t> Picture(IndexFn index, const std::array<Rgb, 256>& palette) {
  std::vector<uint8_t> rgb;
  rgb.reserve(size_t{kFrameWidth} * kFrameHeight * 3);
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = 0; x < kFrameWidth; ++x) {
      const Rgb c = palette[index(x, y)];
      rgb.insert(rgb.end(), {Widen(c.red), Widen(c.green), Widen(c.blue)});
    }
  }
  return rgb;
}

// Pastes the picture at (kFrameX, kFrameY) and fills the rest with palette entry 0, not black.
std::vector<uint8_t> Screen(const std::vector<uint8_t>& picture, const std::array<Rgb, 256>& palette) {
  std::vector<uint8_t> rgb;
  rgb.reserve(640 * 480 * 3);
  const Rgb border = palette[0];
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int fx = x - kFrameX, fy = y - kFrameY;
      if (fx >= 0 && fx < kFrameWidth && fy >= 0 && fy < kFrameHeight) {
        const size_t at = (size_t(fy) * kFrameWidth + size_t(fx)) * 3;
        rgb.insert(rgb.end(), picture.begin() + static_cast<std::ptrdiff_t>(at),
                   picture.begin() + static_cast<std::ptrdiff_t>(at + 3));
      } else {
        rgb.insert(rgb.end(), {Widen(border.red), Widen(border.green), Widen(border.blue)});
      }
    }
  }
  return rgb;
}

// Every 5-bit value on each channel, bit 15 on one word in three.
uint16_t WordAt(int x, int y) {
  // Across a width of 160, x / 5 takes each red value from 0 to 31 for five columns; green and
  // blue wrap around.
  const int r = (x / 5) % 32, g = (y / 3) % 32, b = (x + y) % 32;
  return static_cast<uint16_t>(r << 10 | g << 5 | b | ((x + y) % 3 == 0 ? 0x8000 : 0));
}

// Repeats the top bits below, so the range ends stay exact: 31 gives 248 + 7 = 255, and 16 gives
// 128 + 4 = 132.
uint8_t Widen5(int v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

}  // namespace

// Picture A lasts the whole movie, so frames_of_a equals frames, and the picture and screen of B
// are left unset.
StillMovie BuildHiColourStillMovie() {
  // Raw 16-bit blocks take 128 bytes each: 160 x 120 keeps the picture in one chunk.
  constexpr int kWidth = 160, kHeight = 120;
  constexpr int kX = (640 - kWidth) / 2, kY = (480 - kHeight) / 2;
  const moviebuilder::BlockRect all{0, 0, kWidth / 8, kHeight / 8};
  BlockData16 picture, unchanged;
  for (int by = 0; by < kHeight / 8; ++by) {
    for (int bx = 0; bx < kWidth / 8; ++bx) {
      std::array<uint16_t, 64> words{};
      for (int i = 0; i < 64; ++i) words[i] = WordAt(bx * 8 + i % 8, by * 8 + i / 8);
      picture.Raw(words);
      unchanged.Unchanged();
    }
  }
  constexpr uint32_t kHeld = 900;  // a minute
  MovieBuilder movie;
  movie.Header().Chunk(3).Timer(kTimerRate, kTimerTicks).InitVideo(kWidth / 8, kHeight / 8, 1, 1, 2);
  for (uint32_t frame = 0; frame < kHeld; ++frame) {
    // Frame 0 goes into the chunk that already holds the timer and video setup; later frames each
    // open their own.
    if (frame > 0) movie.Chunk(2);
    movie.SyncFrame().Frame17(all, 0, frame == 0 ? picture : unchanged).ShowFrame();
    if (frame + 1 == kHeld) {
      movie.EndMovie();
    } else {
      movie.EndChunk();
    }
  }
  StillMovie out;
  out.bytes = movie.Build();
  out.frames_of_a = kHeld;
  out.frames = kHeld;
  out.frames_per_second = 1e6 / (double{kTimerRate} * kTimerTicks);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint16_t w = WordAt(x, y);
      // The mask on red also drops bit 15, so words with and without it expect the same colour.
      out.picture_a.insert(out.picture_a.end(), {Widen5(w >> 10 & 31), Widen5(w >> 5 & 31), Widen5(w & 31)});
    }
  }
  // The surround is black here, as this movie sets no palette.
  out.screen_a.assign(640 * 480 * 3, 0);
  for (int y = 0; y < kHeight; ++y) {
    std::copy_n(out.picture_a.begin() + std::ptrdiff_t{y} * kWidth * 3, kWidth * 3,
                out.screen_a.begin() + (std::ptrdiff_t{kY + y} * 640 + kX) * 3);
  }
  return out;
}

StillMovie BuildStillMovie() {
  const std::array<Rgb, 256> palette = Palette();
  const moviebuilder::BlockRect all{0, 0, kFrameWidth / 8, kFrameHeight / 8};
  MovieBuilder movie;
  movie.Header();
  movie.Chunk(3).Timer(kTimerRate, kTimerTicks);
  movie.InitSound(kSoundBuffer, kSoundRate, moviebuilder::kSound16Bit | moviebuilder::kSoundCompressed);
  movie.InitVideo(kFrameWidth / 8, kFrameHeight / 8, 1, 0, 2);
  uint32_t record = 0;
  // The lead records come before the first frame and the counter runs on, so frame n carries
  // record n + 2 and the sound stays two frames ahead.
  for (; record < kSoundLead; ++record) SoundRecord(movie, record);
  const BlockData picture_a = RawFrame(IndexA);
  const BlockData picture_b = RawFrame(IndexB);
  const BlockData unchanged = UnchangedFrame();
  for (uint32_t frame = 0; frame < kFrames; ++frame) {
    if (frame > 0) movie.Chunk(2);
    SoundRecord(movie, record++);
    movie.SyncFrame();
    // Set once, before the first frame is shown; picture B is drawn through the same entries.
    if (frame == 0) movie.SetPalette(0, palette);
    // Raw blocks go out at frames 0 and 90 only; the other frames leave the picture as it stands.
    const BlockData& blocks = frame == 0 ? picture_a : frame == kFramesOfA ? picture_b : unchanged;
    movie.Frame17(all, 0, blocks);
    movie.ShowFrame(0, frame == 0 ? 256 : 0);
    // The last frame closes with the end of the movie in place of the end of a chunk.
    if (frame + 1 == kFrames) {
      movie.EndMovie();
    } else {
      movie.EndChunk();
    }
  }
  StillMovie out;
  out.bytes = movie.Build();
  out.frames_of_a = kFramesOfA;
  out.frames = kFrames;
  out.frames_per_second = 1e6 / (double{kTimerRate} * kTimerTicks);
  out.picture_a = Picture(IndexA, palette);
  out.picture_b = Picture(IndexB, palette);
  out.screen_a = Screen(out.picture_a, palette);
  out.screen_b = Screen(out.picture_b, palette);
  return out;
}

}  // namespace desktoptest

/*
 * Builds a complete movie in memory whose content depends only on the options. BuildSampleMovie
 * checks the options, derives a Layout, a palette and a SoundTrack from them, then feeds a
 * MovieBuilder one chunk per frame. For the picture, FrameBlocks walks the block rows and chooses
 * block types from the row kind, the frame number and the sprite's place now and one frame
 * earlier. Later frames copy from earlier ones, so frames must be written in order, starting with
 * frame 0, which paints the whole picture.
 */
#include "tools/zfxsample/sample_movie.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "tools/moviebuilder/movie_builder.h"
#include "tools/moviebuilder/sound_payload.h"

namespace zfxsample {
namespace {

using moviebuilder::BlockData;
using moviebuilder::MovieBuilder;
using moviebuilder::Rgb;

// Entry 0 is black, so that the all-zero frame a capture inserts at each
// palette change shows black. Background colours are entries 1 to 127,
// sprite and fresh colours 128 to 255.
std::array<Rgb, 256> BasePalette() {
  std::array<Rgb, 256> palette{};
  for (int i = 1; i < 128; ++i) {
    // The factors keep each component within 0 to 63: entry 127 gets red 8 + 55 = 63, green 63 -
    // 40 = 23 and blue 20 + 30 = 50.
    palette[i] = {static_cast<uint8_t>(8 + i * 55 / 127), static_cast<uint8_t>(63 - i * 40 / 127),
                  static_cast<uint8_t>(20 + (i % 16) * 2)};
  }
  for (int j = 0; j < 128; ++j) {
    palette[128 + j] = {static_cast<uint8_t>((j * 7 + 20) % 64), static_cast<uint8_t>((j * 13 + 5) % 64),
                        static_cast<uint8_t>((j * 29 + 40) % 64)};
  }
  return palette;
}

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  // Unsigned arithmetic wraps, so the result is the same on each platform. Changing a constant
  // here changes the sprite's colours and patterns.
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

uint8_t PatternByte(uint32_t seed, uint32_t i) { return static_cast<uint8_t>(Hash(seed, i, 7) >> 8); }

template <size_t N>
std::array<uint8_t, N> PatternBytes(uint32_t seed) {
  std::array<uint8_t, N> bytes{};
  for (size_t i = 0; i < N; ++i) bytes[i] = PatternByte(seed, static_cast<uint32_t>(i));
  return bytes;
}

// Two sprite colours with lo < hi, both in 128..251.
struct ColourPair {
  uint8_t lo, hi;
};
ColourPair Colours(uint32_t seed, uint32_t salt) {
  const uint32_t h = Hash(seed, salt, 3);
  // lo falls in 128..191 and hi lies 1 to 60 above it, so the highest pair is 191 and 251. The two
  // are never equal, which lets PaintSprite rely on their order.
  const uint8_t lo = static_cast<uint8_t>(128 + h % 64);
  return {lo, static_cast<uint8_t>(lo + 1 + (h >> 8) % 60)};
}

// Must match the switch in PaintSprite: cases 0 to 15 plus the default, which takes painter 16.
constexpr int kSpritePainters = 17;

// Paints one block with colour painter `painter` (every colour block type and
// sub-mode), its colours and patterns drawn from `seed`.
void PaintSprite(BlockData& blocks, int painter, uint32_t seed) {
  const ColourPair a = Colours(seed, 1);
  const ColourPair b = Colours(seed, 2);
  // The order of lo and hi in the arguments is significant. Cases 3 and 4 both call
  // TwoColourHalves and select left/right or top/bottom by the order of the second pair; cases 5
  // to 8 select the cell shape by the order of both pairs, and the pattern length has to agree
  // with it.
  switch (painter) {
    case 0:
      blocks.TwoColour(a.lo, a.hi, PatternBytes<8>(seed));
      break;
    case 1:
      blocks.TwoColourSquares(a.hi, a.lo, static_cast<uint16_t>(Hash(seed, 1, 1)));
      break;
    case 2: {
      std::array<moviebuilder::TwoColourQuadrant, 4> q{};
      for (uint32_t i = 0; i < 4; ++i) {
        // Salts from 10 up give each quadrant its own pair, apart from the salts 1 and 2 used for
        // a and b.
        const ColourPair c = Colours(seed, 10 + i);
        q[i] = {c.lo, c.hi, static_cast<uint16_t>(Hash(seed, i, 2))};
      }
      blocks.TwoColourQuadrants(q);
      break;
    }
    case 3:  // left and right halves
      blocks.TwoColourHalves({a.hi, a.lo, Hash(seed, 1, 4)}, {b.lo, b.hi, Hash(seed, 2, 4)});
      break;
    case 4:  // top and bottom halves
      blocks.TwoColourHalves({a.hi, a.lo, Hash(seed, 1, 5)}, {b.hi, b.lo, Hash(seed, 2, 5)});
      break;
    case 5:  // a field per pixel
      blocks.FourColour({a.lo, a.hi, b.lo, b.hi}, PatternBytes<16>(seed));
      break;
    case 6:  // a field per 2 x 2 square
      blocks.FourColour({a.lo, a.hi, b.hi, b.lo}, PatternBytes<4>(seed));
      break;
    case 7:  // a field per 2 x 1 cell
      blocks.FourColour({a.hi, a.lo, b.lo, b.hi}, PatternBytes<8>(seed));
      break;
    case 8:  // a field per 1 x 2 cell
      blocks.FourColour({a.hi, a.lo, b.hi, b.lo}, PatternBytes<8>(seed));
      break;
    case 9: {
      std::array<moviebuilder::FourColourQuadrant, 4> q{};
      for (uint32_t i = 0; i < 4; ++i) {
        const ColourPair c = Colours(seed, 20 + i);
        const ColourPair d = Colours(seed, 30 + i);
        q[i].colours = {c.lo, c.hi, d.lo, d.hi};
        // The seed moves with the quadrant; with the same seed all four would show one pattern.
        q[i].rows = PatternBytes<4>(seed + i);
      }
      blocks.FourColourQuadrants(q);
      break;
    }
    case 10:  // left and right halves
      blocks.FourColourHalves({{a.hi, a.lo, b.lo, b.hi}, PatternBytes<8>(seed)},
                              {{b.lo, b.hi, a.lo, a.hi}, PatternBytes<8>(seed + 1)});
      break;
    case 11:  // top and bottom halves
      blocks.FourColourHalves({{a.hi, a.lo, b.lo, b.hi}, PatternBytes<8>(seed)},
                              {{b.hi, b.lo, a.lo, a.hi}, PatternBytes<8>(seed + 1)});
      break;
    case 12: {
      std::array<uint8_t, 64> pixels{};
      // Stays in the sprite's range 128..255. With seed 130 and i = 2, 136 % 128 = 8 gives entry
      // 136.
      for (uint32_t i = 0; i < 64; ++i) pixels[i] = static_cast<uint8_t>(128 + (seed + i * 3) % 128);
      blocks.Raw(pixels);
      break;
    }
    case 13: {
      std::array<uint8_t, 16> pixels{};
      for (uint32_t i = 0; i < 16; ++i) pixels[i] = static_cast<uint8_t>(128 + (seed + i * 11) % 128);
      blocks.RawDoubled(pixels);
      break;
    }
    case 14:
      blocks.FourSquares(a.lo, a.hi, b.lo, b.hi);
      break;
    case 15:
      blocks.Fill(a.hi);
      break;
    default:
      blocks.Dither(a.lo, b.hi);
      break;
  }
}

// The static background: cheap block types in a fixed pattern.
void PaintBackground(BlockData& blocks, uint32_t bx, uint32_t by) {
  // The result is 1 to 127, never the black entry 0 and never a sprite colour. Block (2, 1) with
  // step 0 gives 1 + 11 = 12, and as (2 + 1) % 4 is 3 it is a plain fill.
  auto colour = [&](uint32_t step) { return static_cast<uint8_t>(1 + (bx * 3 + by * 5 + step) % 127); };
  const uint8_t c = colour(0);
  switch ((bx + by) % 4) {
    case 1:
      blocks.Dither(c, colour(7));
      break;
    case 2:
      blocks.FourSquares(c, colour(1), colour(2), colour(3));
      break;
    default:
      blocks.Fill(c);
      break;
  }
}

uint8_t FreshColour(uint32_t frame, uint32_t salt) {
  // Successive frames differ by 5 entries, which makes newly exposed edges visible. Frame 3 with
  // salt 99 gives 1698 % 128 = 34, hence entry 162.
  return static_cast<uint8_t>(128 + (frame * 5 + salt * 17) % 128);
}

uint32_t Bounce(uint32_t step, uint32_t range) {
  // A range of 0 leaves no room to move, and the remainder below would divide by zero.
  if (range == 0) return 0;
  const uint32_t phase = step % (2 * range);
  // Walks up to range and back down: for range 3, steps 0 to 6 give 0, 1, 2, 3, 2, 1, 0.
  return phase <= range ? phase : 2 * range - phase;
}

enum class RowKind { Unchanged, Skip, NearBand, FarBand, Middle, Echo, Ahead };

struct Layout {
  uint32_t width, height;
  uint32_t near_top, far_top, middle_top, echo_row, ahead_row;
  uint32_t band;
  uint32_t sprite_width, sprite_height;

  // The tests run from the top down, and each relies on the earlier ones having failed. With 60
  // rows, 2 to 7 are the near band, 8 to 13 the far band, 14 to 57 the middle, 58 the echo and 59
  // the ahead row.
  RowKind Kind(uint32_t row) const {
    if (row == 0) return RowKind::Unchanged;
    if (row == 1) return RowKind::Skip;
    if (row < far_top) return RowKind::NearBand;
    if (row < middle_top) return RowKind::FarBand;
    if (row < echo_row) return RowKind::Middle;
    if (row == echo_row) return RowKind::Echo;
    return RowKind::Ahead;
  }
};

Layout MakeLayout(const SampleMovieOptions& options) {
  Layout l{};
  l.width = options.width_blocks;
  l.height = options.height_blocks;
  l.band = std::max<uint32_t>(1, l.height / 10);
  l.near_top = 2;
  l.far_top = l.near_top + l.band;
  l.middle_top = l.far_top + l.band;
  l.echo_row = l.height - 2;
  l.ahead_row = l.height - 1;
  // Needs the minimum height of 8 that BuildSampleMovie enforces. At 8 rows the middle is rows 4
  // and 5; at 4 rows this unsigned subtraction would wrap.
  const uint32_t middle_rows = l.echo_row - l.middle_top;
  l.sprite_width = std::clamp<uint32_t>(l.width / 5, 2, l.width);
  // The lower bound keeps the sprite visible in small pictures: 2 middle rows / 3 is 0, raised to
  // 1.
  l.sprite_height = std::clamp<uint32_t>(middle_rows / 3, 1, middle_rows);
  return l;
}

struct SpritePlace {
  uint32_t x, y;
};
SpritePlace SpriteAt(const Layout& l, uint32_t frame) {
  const uint32_t middle_rows = l.echo_row - l.middle_top;
  // Both axes move one block per frame but turn at their own limits. At 80 x 60 blocks x runs 0 to
  // 64 and y 14 to 44, so frame 70 puts the sprite at (58, 24).
  return {Bounce(frame, l.width - l.sprite_width),
          l.middle_top + Bounce(frame, middle_rows - l.sprite_height)};
}

bool Inside(const Layout& l, SpritePlace p, uint32_t bx, uint32_t by) {
  return bx >= p.x && bx < p.x + l.sprite_width && by >= p.y && by < p.y + l.sprite_height;
}

BlockData FrameBlocks(const Layout& l, uint32_t frame) {
  BlockData blocks;
  const SpritePlace now = SpriteAt(l, frame);
  const SpritePlace before = SpriteAt(l, frame == 0 ? 0 : frame - 1);
  for (uint32_t by = 0; by < l.height; ++by) {
    const RowKind kind = l.Kind(by);
    // Skipping works only once both video buffers hold this row: frame 0 paints it and frame 1
    // copies it into the other buffer.
    if (frame >= 2 && kind == RowKind::Skip) {
      // Skip runs cover whole pairs; a lone pair left over is left unchanged.
      uint32_t pairs = l.width / 2;
      while (pairs >= 2) {
        // A run with count n covers n + 2 pairs, so 2 pairs is the least it can express. A width
        // of 80 has 40 pairs: counts 15, 15 and 4 cover 17 + 17 + 6.
        const uint32_t count = std::min<uint32_t>(15, pairs - 2);
        blocks.SkipRun(static_cast<uint8_t>(count));
        pairs -= count + 2;
      }
      if (pairs == 1) blocks.Unchanged().Unchanged();
      continue;
    }
    for (uint32_t bx = 0; bx < l.width; ++bx) {
      switch (kind) {
        case RowKind::Unchanged:
        case RowKind::Skip:
          if (frame == 0) {
            PaintBackground(blocks, bx, by);
          } else if (frame == 1) {
            blocks.CopyPrevious();
          } else {
            blocks.Unchanged();
          }
          break;
        case RowKind::NearBand:
          if (frame == 0) {
            PaintBackground(blocks, bx, by);
          } else if (bx + 1 == l.width) {
            blocks.Fill(FreshColour(frame, by));
          } else {
            blocks.CopyPreviousNear(4, 0);
          }
          break;
        case RowKind::FarBand:
          if (frame == 0) {
            PaintBackground(blocks, bx, by);
          } else if (bx < 2) {
            std::array<uint8_t, 16> stripes{};
            // Each run of four values shares a colour, and the next run takes the colour that the
            // following frame would start with.
            for (uint32_t i = 0; i < 16; ++i) stripes[i] = FreshColour(frame + i / 4, by + bx);
            blocks.RawDoubled(stripes);
          } else {
            blocks.CopyPreviousFar(-12, 0);
          }
          break;
        case RowKind::Middle:
          // The current place is tested first because it overlaps the previous one. Cells the
          // sprite has just left get their background back, and the others are copied.
          if (Inside(l, now, bx, by)) {
            const uint32_t sx = bx - now.x, sy = by - now.y;
            // Adding the frame number takes each sprite cell through all 17 painters in 17 frames.
            // With a sprite 16 wide, cell (0, 1) in frame 1 gets (0 + 16 + 1) % 17 = 0.
            PaintSprite(blocks, static_cast<int>((sx + sy * l.sprite_width + frame) % kSpritePainters),
                        Hash(sx, sy, frame));
          } else if (frame == 0 || Inside(l, before, bx, by)) {
            PaintBackground(blocks, bx, by);
          } else {
            blocks.CopyPrevious();
          }
          break;
        case RowKind::Echo:
          // (0, -8): the block above, already decoded in this frame.
          blocks.CopyBehind(70);
          break;
        case RowKind::Ahead:
          // The copy below reaches two frames back, so frames 0 and 1 both have to paint this row.
          if (frame < 2) {
            PaintBackground(blocks, bx, by);
          } else if (bx + 1 == l.width) {
            blocks.Fill(FreshColour(frame, 99));
          } else {
            // (8, 0): the next block as the front buffer held it two frames ago.
            blocks.CopyAhead(0);
          }
          break;
      }
    }
  }
  return blocks;
}

// Fade steps, one on every other frame so that the frames between them show
// each level: 10 steps down to black, 4 frames black, 10 steps back up.
// Returns the brightness in tenths for frame `offset` of the fade, or -1 when
// the frame changes no colour.
int FadeLevel(uint32_t offset) {
  if (offset % 2 != 0) return -1;
  // Even offsets 0 to 18 give 9 down to 0, and 24 to 42 give 1 up to 10, the full palette again.
  // Offsets must stay below kFadeFrames, since 44 would give 11 tenths.
  if (offset < 20) return 9 - static_cast<int>(offset / 2);
  if (offset < 24) return -1;
  return 1 + static_cast<int>((offset - 24) / 2);
}

std::array<Rgb, 256> Scaled(const std::array<Rgb, 256>& palette, int tenths) {
  std::array<Rgb, 256> out{};
  for (size_t i = 0; i < palette.size(); ++i) {
    // The product is formed in int and the division rounds down: 63 at 9 tenths becomes 56.
    out[i] = {static_cast<uint8_t>(palette[i].red * tenths / 10),
              static_cast<uint8_t>(palette[i].green * tenths / 10),
              static_cast<uint8_t>(palette[i].blue * tenths / 10)};
  }
  return out;
}

// A chord whose root steps through four notes, each note decaying; the right
// channel plays a fifth above the left.
int16_t Tone(uint64_t index, uint32_t rate, int channel) {
  static constexpr double kNotes[] = {220.0, 261.63, 329.63, 392.0};
  const double t = static_cast<double>(index) / rate;
  // Notes last half a second. At 22050 Hz, index 11025 starts note 1, with root 261.63.
  const uint64_t note = index / (rate / 2);
  const double root = kNotes[note % 4] * (channel == 0 ? 1.0 : 1.5);
  const double since = t - static_cast<double>(note) * 0.5;
  const double envelope = 0.25 * std::exp(-3.0 * since);
  // The peak stays below 0.25 x 1.3 = 0.325, so the clamp below is only a guard for the 16-bit
  // conversion.
  const double v = envelope * (std::sin(2 * std::numbers::pi * root * t) +
                               0.3 * std::sin(4 * std::numbers::pi * root * t));
  return static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
}

// Cuts one continuous tone into records. It keeps no position between calls: the record number
// alone fixes which sample frames a record covers.
class SoundTrack {
 public:
  explicit SoundTrack(const SampleMovieOptions& options)
      : options_(options), channels_(options.stereo ? 2 : 1),
        frame_us_(uint64_t{options.timer_rate} * options.timer_subdivision) {}

  uint16_t Flags() const {
    return static_cast<uint16_t>(moviebuilder::kSound16Bit | (options_.stereo ? moviebuilder::kSoundStereo : 0) |
                                 (options_.compressed ? moviebuilder::kSoundCompressed : 0));
  }
  // About half a second of sound, a whole number of sample frames.
  uint32_t BufferLength() const { return options_.sound_rate * 2u * channels_ / 2u / 4u * 4u; }

  void Record(MovieBuilder& movie, uint32_t record) {
    const uint64_t start = SampleFrame(record), end = SampleFrame(record + 1);
    // A record's length field is 16-bit: whole sample frames up to 65535 bytes.
    const uint64_t frames = std::min<uint64_t>(end - start, 65535u / (2u * channels_));
    // Counts uncompressed bytes, also when the payload is compressed. Stereo allows at most 16383
    // sample frames, or 65532 bytes, so the cast loses nothing.
    const auto length = static_cast<uint16_t>(frames * 2 * channels_);
    if (record < options_.silent_records) {
      movie.SoundSilence(1, length);
      return;
    }
    std::vector<int16_t> samples;
    samples.reserve(frames * channels_);
    for (uint64_t i = 0; i < frames; ++i) {
      // Channels are interleaved, left before right.
      for (int c = 0; c < channels_; ++c) samples.push_back(Tone(start + i, options_.sound_rate, c));
    }
    const std::vector<uint8_t> payload = options_.compressed
                                             ? moviebuilder::EncodeCompressedSound(samples, channels_)
                                             : moviebuilder::Pcm16Payload(samples);
    movie.SoundData(1, length, payload);
  }

 private:
  // Computed from the record number rather than summed, so rounding never builds up. At the
  // default rates the records hold 1471, 1471, then 1472 sample frames.
  uint64_t SampleFrame(uint32_t record) const { return record * frame_us_ * options_.sound_rate / 1000000u; }

  SampleMovieOptions options_;
  int channels_;
  uint64_t frame_us_;
};

}  // namespace

SampleMovieOptions KestraOptions() { return SampleMovieOptions{}; }

std::vector<uint8_t> BuildSampleMovie(const SampleMovieOptions& options) {
  // The skip row needs an even width, the row layout needs 8 rows, and without a frame no EndMovie
  // would be written.
  if (options.width_blocks < 4 || options.width_blocks % 2 != 0 || options.height_blocks < 8 || options.frames == 0) {
    return {};
  }
  const Layout layout = MakeLayout(options);
  const std::array<Rgb, 256> palette = BasePalette();
  SoundTrack sound(options);
  const bool with_sound = options.sound_rate != 0;

  MovieBuilder movie;
  movie.Header();
  // The timer opens a chunk of kind 3, where the capture's frame-rate
  // detection looks for it.
  size_t chunk_start = movie.size();
  movie.Chunk(3).Timer(options.timer_rate, options.timer_subdivision);
  if (with_sound) movie.InitSound(sound.BufferLength(), options.sound_rate, sound.Flags());
  movie.InitVideo(options.width_blocks, options.height_blocks, 1, 0, 2);
  uint32_t record = 0;
  if (with_sound) {
    // The counter carries on into the frame loop, so frame 0 is accompanied by record 2.
    for (; record < kSoundLeadRecords; ++record) sound.Record(movie, record);
  }

  for (uint32_t frame = 0; frame < options.frames; ++frame) {
    // Frame 0 shares the opening chunk with the timer and setup records; later frames open their
    // own.
    if (frame > 0) {
      chunk_start = movie.size();
      movie.Chunk(2);
    }
    if (with_sound) sound.Record(movie, record++);
    movie.SyncFrame();

    // Tells ShowFrame how many entries changed; it stays 0 when no palette is written.
    uint16_t palette_count = 0;
    if (frame == 0) {
      movie.SetPalette(0, palette);
      palette_count = 256;
    } else if (options.fade_start >= 0 && frame >= static_cast<uint32_t>(options.fade_start) &&
               frame < static_cast<uint32_t>(options.fade_start) + kFadeFrames) {
      const int level = FadeLevel(frame - static_cast<uint32_t>(options.fade_start));
      if (level >= 0) {
        // Scaling starts from the base palette each time, so rounding losses do not add up over
        // the fade.
        movie.SetPalette(0, Scaled(palette, level));
        palette_count = 256;
      }
    }
    const BlockData blocks = FrameBlocks(layout, frame);
    movie.Frame17({0, 0, options.width_blocks, options.height_blocks}, frame == 0 ? 0 : 1, blocks);
    movie.ShowFrame(0, palette_count, options.show_flags);
    if (frame + 1 == options.frames) {
      movie.EndMovie();
    } else {
      movie.EndChunk();
    }
    // A chunk holds at most 65535 bytes of records after its 4-byte header.
    if (movie.size() - chunk_start - 4 > 65535u) return {};
  }
  return movie.Build();
}

}  // namespace zfxsample

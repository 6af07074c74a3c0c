#include "tools/zfxsample/hicolour_movie.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <span>

#include "tools/moviebuilder/byte_writer.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tools/moviebuilder/sound_payload.h"

namespace zfxsample {
namespace {

using moviebuilder::BlockData16;
using moviebuilder::ByteWriter;
using moviebuilder::MovieBuilder;
using moviebuilder::OlderVideo;

constexpr uint16_t kFlag = 0x8000;  // bit 15 of a colour word

uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

// A 15-bit colour, bit 15 clear.
uint16_t Colour(uint32_t seed, uint32_t salt) { return static_cast<uint16_t>(Hash(seed, salt, 11) & 0x7FFF); }

// Colour words then pattern bytes, as the patterned types store them.
std::vector<uint8_t> Bytes(std::initializer_list<uint16_t> colours, uint32_t seed, size_t pattern_bytes) {
  ByteWriter w;
  for (uint16_t c : colours) w.U16Le(c);
  for (size_t i = 0; i < pattern_bytes; ++i) w.U8(static_cast<uint8_t>(Hash(seed, static_cast<uint32_t>(i), 5)));
  return w.Take();
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr int kPainters = 18;

// Paints one block with colour painter `painter`: every colour type of the
// decoder in every layout its flags choose.
void Paint(BlockData16& b, int painter, uint32_t seed) {
  auto c = [&](uint32_t salt) { return Colour(seed, salt); };
  auto f = [&](uint32_t salt) { return static_cast<uint16_t>(Colour(seed, salt) | kFlag); };
  switch (painter) {
    case 0: b.Fill(c(0)); break;
    case 1: b.Fill(f(0)); break;
    case 2: {
      std::array<uint16_t, 64> px{};
      for (uint32_t i = 0; i < 64; ++i) px[i] = static_cast<uint16_t>(Hash(seed, i, 1) & 0xFFFF);  // bit 15 as it comes
      b.Raw(px);
      break;
    }
    case 3: {
      std::array<uint16_t, 16> px{};
      for (uint32_t i = 0; i < 16; ++i) px[i] = c(20 + i);
      b.RawDoubled(px);
      break;
    }
    case 4: b.FourSquares(c(1), f(2), c(3), c(4)); break;
    case 5: {
      std::array<uint8_t, 8> rows{};
      for (uint32_t i = 0; i < 8; ++i) rows[i] = static_cast<uint8_t>(Hash(seed, i, 2));
      b.TwoColour(c(1), f(2), rows);  // per pixel, B keeps its flag
      break;
    }
    case 6: b.TwoColourSquares(f(1), f(2), static_cast<uint16_t>(Hash(seed, 0, 3))); break;
    case 7:  // quadrants; a later quadrant's flag changes nothing
      b.Block(8, Concat({Bytes({c(1), c(2)}, seed, 2), Bytes({f(3), c(4)}, seed + 1, 2),
                         Bytes({c(5), c(6)}, seed + 2, 2), Bytes({c(7), f(8)}, seed + 3, 2)}),
              {});
      break;
    case 8:  // left and right halves
      b.Block(8, Concat({Bytes({f(1), c(2)}, seed, 4), Bytes({c(3), f(4)}, seed + 1, 4)}), {});
      break;
    case 9:  // top and bottom halves
      b.Block(8, Concat({Bytes({f(1), c(2)}, seed, 4), Bytes({f(3), c(4)}, seed + 1, 4)}), {});
      break;
    case 10: b.Block(9, Bytes({c(1), c(2), c(3), f(4)}, seed, 16), {}); break;  // per pixel
    case 11: b.Block(9, Bytes({c(1), c(2), f(3), c(4)}, seed, 4), {}); break;   // per 2 x 2 square
    case 12: b.Block(9, Bytes({f(1), c(2), c(3), c(4)}, seed, 8), {}); break;   // per 2 x 1 cell
    case 13: b.Block(9, Bytes({f(1), c(2), f(3), c(4)}, seed, 8), {}); break;  // per 1 x 2
    case 14:  // quadrants
      b.Block(10, Concat({Bytes({c(1), c(2), c(3), c(4)}, seed, 4), Bytes({c(5), c(6), c(7), c(8)}, seed + 1, 4),
                          Bytes({f(9), c(10), c(11), c(12)}, seed + 2, 4),
                          Bytes({c(13), c(14), c(15), c(16)}, seed + 3, 4)}),
              {});
      break;
    case 15:  // left and right halves
      b.Block(10, Concat({Bytes({f(1), c(2), c(3), c(4)}, seed, 8),
                          Bytes({c(5), f(6), c(7), c(8)}, seed + 1, 8)}),
              {});
      break;
    case 16:  // top and bottom halves
      b.Block(10, Concat({Bytes({f(1), c(2), c(3), c(4)}, seed, 8),
                          Bytes({f(5), c(6), c(7), c(8)}, seed + 1, 8)}),
              {});
      break;
    default: b.Fill(c(9)); break;
  }
}

// The background of frame 0: cheap types, so a full screen fits one chunk.
void PaintBackground(BlockData16& b, uint32_t bx, uint32_t by) {
  const uint32_t seed = Hash(bx, by, 0);
  switch ((bx + 2 * by) % 4) {
    case 0: b.Fill(Colour(seed, 0)); break;
    case 1: b.FourSquares(Colour(seed, 1), Colour(seed, 2), Colour(seed, 3), Colour(seed, 4)); break;
    case 2: b.TwoColourSquares(static_cast<uint16_t>(Colour(seed, 5) | kFlag), Colour(seed, 6), static_cast<uint16_t>(seed)); break;
    default: b.Fill(static_cast<uint16_t>(Colour(seed, 7) | kFlag)); break;
  }
}

uint32_t Bounce(uint32_t step, uint32_t range) {
  if (range == 0) return 0;
  const uint32_t phase = step % (2 * range);
  return phase <= range ? phase : 2 * range - phase;
}

struct Layout {
  uint32_t width, height;
  uint32_t sprite_width, sprite_height;

  bool InSprite(uint32_t frame, uint32_t bx, uint32_t by) const {
    const uint32_t x = Bounce(frame, width - sprite_width);
    const uint32_t y = Bounce(frame * 2, height - sprite_height);
    return bx >= x && bx < x + sprite_width && by >= y && by < y + sprite_height;
  }
};

// One block of a later frame; every copy source lies inside the buffer.
void LaterBlock(BlockData16& b, const Layout& l, uint32_t frame, uint32_t bx, uint32_t by) {
  if (l.InSprite(frame, bx, by)) {
    Paint(b, static_cast<int>((bx + by * 3 + frame) % kPainters), Hash(bx, by, frame));
    return;
  }
  const bool last = bx + 1 == l.width;
  switch (by % 7) {
    case 0:
      b.CopyPrevious();
      break;
    case 1:  // scrolls left by 4 pixels a frame
      if (last) {
        b.Fill(Colour(frame, by));
      } else {
        b.CopyPreviousNear(4, 0);
      }
      break;
    case 2:  // scrolls right by 12 pixels a frame
      if (bx < 2) {
        std::array<uint16_t, 16> stripes{};
        for (uint32_t i = 0; i < 16; ++i) stripes[i] = Colour(frame + i / 4, by + bx);
        b.RawDoubled(stripes);
      } else {
        b.CopyPreviousFar(-12, 0);
      }
      break;
    case 3:  // the row above repeated, or each row shifted by one pixel
      if (by == 0 || bx == 0) {
        b.Fill(Colour(frame, by + 50));
      } else if (bx % 2 == 0) {
        b.CopyFar(0, -1);
      } else {
        b.CopyFar(-1, 0);
      }
      break;
    case 4:  // the block above or the block to the left, already decoded
      if (by > 0 && bx % 2 == 0) {
        b.CopyBehind(70);
      } else if (bx > 0) {
        b.CopyBehind(0);
      } else {
        b.Fill(Colour(frame, by + 60));
      }
      break;
    case 5:  // the next block as the front buffer held it
      if (last) {
        b.Fill(Colour(frame, 99));
      } else if (bx % 3 == 2) {
        b.Unchanged();
      } else {
        b.CopyAhead(0);
      }
      break;
    default:  // type 15 draws nothing, like Unchanged
      if (bx == 1) {
        b.Type15();
      } else if (bx % 4 == 3) {
        b.CopyPreviousNear(0, 0);
      } else {
        b.Unchanged();
      }
      break;
  }
}

BlockData16 FrameBlocks(const Layout& l, uint32_t frame) {
  BlockData16 b;
  for (uint32_t by = 0; by < l.height; ++by) {
    for (uint32_t bx = 0; bx < l.width; ++bx) {
      if (frame == 0) {
        if (l.InSprite(frame, bx, by)) {
          Paint(b, static_cast<int>((bx + by) % kPainters), Hash(bx, by, 0));
        } else {
          PaintBackground(b, bx, by);
        }
      } else {
        LaterBlock(b, l, frame, bx, by);
      }
    }
  }
  return b;
}

// An older frame over the whole picture: a raw block opening every block
// row, then copies of the block to the left (front buffer, copy pass order),
// of the back buffer 4 pixels to the right (wrapping to the next row is
// avoided at the right edge), of the back buffer in place, or (opVideo16 only)
// nothing.
OlderVideo OlderFrame(const Layout& l, uint32_t frame, bool with_unchanged) {
  OlderVideo v(2);
  for (uint32_t by = 0; by < l.height; ++by) {
    for (uint32_t bx = 0; bx < l.width; ++bx) {
      if (bx == 0) {
        std::array<uint8_t, 128> px{};
        for (uint32_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(Hash(frame, by, i));
        v.Raw(px);
      } else if (by % 4 == 0) {
        v.CopyFront(-8);
      } else if (by % 4 == 1) {
        v.CopyBack(bx + 1 < l.width ? 4 : 0);
      } else if (by % 4 == 2 || !with_unchanged) {
        v.CopyBack(0);
      } else {
        v.Unchanged();
      }
    }
  }
  return v;
}

// A chord, the right channel a fifth above the left.
int16_t Tone(uint64_t index, uint32_t rate, int channel) {
  const double t = static_cast<double>(index) / rate;
  const double root = (channel == 0 ? 196.0 : 294.0) * (1.0 + 0.25 * static_cast<double>((index / (rate / 2)) % 3));
  const double v = 0.2 * std::sin(2 * std::numbers::pi * root * t) + 0.05 * std::sin(6 * std::numbers::pi * root * t);
  return static_cast<int16_t>(std::lround(v * 32767.0));
}

void SoundRecord(MovieBuilder& movie, const HiColourMovieOptions& options, uint32_t record) {
  const uint64_t frame_us = uint64_t{options.timer_rate} * options.timer_subdivision;
  auto sample_frame = [&](uint64_t r) { return r * frame_us * options.sound_rate / 1000000u; };
  const uint64_t start = sample_frame(record);
  const uint64_t frames = std::min<uint64_t>(sample_frame(record + 1) - start, 65535u / 4u);
  std::vector<int16_t> samples;
  samples.reserve(frames * 2);
  for (uint64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) samples.push_back(Tone(start + i, options.sound_rate, c));
  }
  movie.SoundData(1, static_cast<uint16_t>(frames * 4), moviebuilder::EncodeCompressedSound(samples, 2));
}

}  // namespace

std::vector<uint8_t> BuildHiColourMovie(const HiColourMovieOptions& options) {
  if (options.width_blocks < 4 || options.width_blocks % 2 != 0 || options.width_blocks > 255 ||
      options.height_blocks < 4 || options.height_blocks > 255 || options.frames == 0) {
    return {};
  }
  Layout layout{options.width_blocks, options.height_blocks, std::max<uint32_t>(2, options.width_blocks / 4u),
                std::max<uint32_t>(2, options.height_blocks / 4u)};
  const bool with_sound = options.sound_rate != 0;
  constexpr uint16_t kSoundFlags = moviebuilder::kSound16Bit | moviebuilder::kSoundStereo |
                                   moviebuilder::kSoundCompressed;
  const moviebuilder::BlockRect whole{0, 0, options.width_blocks, options.height_blocks};

  MovieBuilder movie;
  movie.Header();
  size_t chunk_start = movie.size();
  movie.Chunk(3).Timer(options.timer_rate, options.timer_subdivision);
  // About half a second of sound: a whole number of sample frames.
  if (with_sound) movie.InitSound(options.sound_rate * 2u / 4u * 4u, options.sound_rate, kSoundFlags);
  movie.InitVideo(options.width_blocks, options.height_blocks, 1, 1, 2);
  uint32_t record = 0;
  if (with_sound) {
    for (; record < 2; ++record) SoundRecord(movie, options, record);
  }
  for (uint32_t frame = 0; frame < options.frames; ++frame) {
    if (frame > 0) {
      chunk_start = movie.size();
      movie.Chunk(2);
    }
    if (with_sound) SoundRecord(movie, options, record++);
    movie.SyncFrame();
    if (frame > 0 && IsVideo6Frame(frame)) {
      movie.Frame6(whole, 1, OlderFrame(layout, frame, false));
    } else if (frame > 0 && IsVideo16Frame(frame)) {
      movie.Frame16(whole, 1, OlderFrame(layout, frame, true));
    } else {
      movie.Frame17(whole, frame == 0 ? 0 : 1, FrameBlocks(layout, frame));
    }
    movie.ShowFrame();
    if (frame + 1 == options.frames) {
      movie.EndMovie();
    } else {
      movie.EndChunk();
    }
    if (movie.size() - chunk_start - 4 > 65535u) return {};
  }
  return movie.Build();
}

}  // namespace zfxsample

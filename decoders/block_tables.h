// Constant tables and row helpers shared by the block decoders.
//
// Rows are handled as little-endian machine words: byte k of a uint64_t is
// pixel k of an 8-bit row (or half of pixel k/2 of a hi-colour row). Pattern
// bytes are expanded into lane masks (0xFF.. where the pixel takes the second
// colour), and a row is then `Select(a, b, mask)` of two broadcast colours, so
// no per-pixel test is made.
#pragma once

#include <array>
#include <bit>
#include <utility>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/le_bytes.h"

static_assert(std::endian::native == std::endian::little,
              "row words are assembled as little-endian pixel sequences");

namespace decoders_internal {

// b where mask is set, a elsewhere.
inline uint64_t Select(uint64_t a, uint64_t b, uint64_t mask) { return a ^ ((a ^ b) & mask); }
inline uint32_t Select32(uint32_t a, uint32_t b, uint32_t mask) { return a ^ ((a ^ b) & mask); }

inline uint64_t Splat8(uint8_t c) { return c * 0x0101010101010101ull; }
inline uint32_t Splat8x4(uint8_t c) { return c * 0x01010101u; }
inline uint64_t Splat16(uint16_t c) { return c * 0x0001000100010001ull; }

// Calls f(std::integral_constant<int, i>) for i = 0 .. N-1, unrolled: row
// loops of a block are short and their index is then a constant.
template <int N, typename F>
inline void Unrolled(F&& f) {
  [&]<int... I>(std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
  }(std::make_integer_sequence<int, N>{});
}

// Copy vectors in pixels and rows.
struct Vector {
  int8_t dx;
  int8_t dy;
};

// Vector of CopyAhead for a byte; CopyBehind negates both components.
constexpr std::array<Vector, 256> MakeAheadVectors() {
  std::array<Vector, 256> t{};
  for (int b = 0; b < 256; ++b) {
    if (b < 56) {
      t[b] = {static_cast<int8_t>(8 + b % 7), static_cast<int8_t>(b / 7)};
    } else {
      t[b] = {static_cast<int8_t>(-14 + (b - 56) % 29), static_cast<int8_t>(8 + (b - 56) / 29)};
    }
  }
  return t;
}
inline constexpr std::array<Vector, 256> kAheadVectors = MakeAheadVectors();

// By row: none (CopyPrevious, and the far copies, whose vector is their
// two bytes), CopyPreviousNear's vectors, CopyAhead's, CopyBehind's (negated).
constexpr std::array<std::array<Vector, 256>, 4> MakeCopyVectors() {
  std::array<std::array<Vector, 256>, 4> t{};
  for (int b = 0; b < 256; ++b) {
    t[1][b] = Vector{static_cast<int8_t>((b & 15) - 8), static_cast<int8_t>((b >> 4) - 8)};
    t[2][b] = kAheadVectors[b];
    t[3][b] = Vector{static_cast<int8_t>(-kAheadVectors[b].dx), static_cast<int8_t>(-kAheadVectors[b].dy)};
  }
  return t;
}
inline constexpr std::array<std::array<Vector, 256>, 4> kCopyVectors = MakeCopyVectors();

// --- 1-bit patterns -------------------------------------------------------

// Bit x of the byte -> byte lane x.
constexpr std::array<uint64_t, 256> MakeBitLanes8() {
  std::array<uint64_t, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int x = 0; x < 8; ++x)
      if (b >> x & 1) t[b] |= 0xFFull << (8 * x);
  return t;
}
inline constexpr std::array<uint64_t, 256> kBitLanes8 = MakeBitLanes8();

// Bit i of a nibble -> byte lane i (4 pixels).
constexpr std::array<uint32_t, 16> MakeNibbleLanes8() {
  std::array<uint32_t, 16> t{};
  for (int b = 0; b < 16; ++b)
    for (int i = 0; i < 4; ++i)
      if (b >> i & 1) t[b] |= 0xFFu << (8 * i);
  return t;
}
inline constexpr std::array<uint32_t, 16> kNibbleLanes8 = MakeNibbleLanes8();

// Bit i of a nibble -> byte lanes 2i and 2i+1 (4 squares 2 pixels wide).
constexpr std::array<uint64_t, 16> MakeNibbleLanes8x2() {
  std::array<uint64_t, 16> t{};
  for (int b = 0; b < 16; ++b)
    for (int i = 0; i < 4; ++i)
      if (b >> i & 1) t[b] |= 0xFFFFull << (16 * i);
  return t;
}
inline constexpr std::array<uint64_t, 16> kNibbleLanes8x2 = MakeNibbleLanes8x2();

// Hi-colour: bit x of the byte -> 16-bit lane x; [0] holds pixels 0-3, [1] 4-7.
struct Lanes16 {
  uint64_t lo;
  uint64_t hi;
};
constexpr std::array<Lanes16, 256> MakeBitLanes16() {
  std::array<Lanes16, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int x = 0; x < 8; ++x)
      if (b >> x & 1) {
        if (x < 4) t[b].lo |= 0xFFFFull << (16 * x);
        else t[b].hi |= 0xFFFFull << (16 * (x - 4));
      }
  return t;
}
inline constexpr std::array<Lanes16, 256> kBitLanes16 = MakeBitLanes16();

// Hi-colour: bit i of a nibble -> 16-bit lane i (4 pixels).
constexpr std::array<uint64_t, 16> MakeNibbleLanes16() {
  std::array<uint64_t, 16> t{};
  for (int b = 0; b < 16; ++b)
    for (int i = 0; i < 4; ++i)
      if (b >> i & 1) t[b] |= 0xFFFFull << (16 * i);
  return t;
}
inline constexpr std::array<uint64_t, 16> kNibbleLanes16 = MakeNibbleLanes16();

// Hi-colour: bit i of a nibble -> pixels 2i and 2i+1 of an 8-pixel row.
constexpr std::array<Lanes16, 16> MakeNibbleLanes16x2() {
  std::array<Lanes16, 16> t{};
  for (int b = 0; b < 16; ++b) {
    if (b & 1) t[b].lo |= 0x00000000FFFFFFFFull;
    if (b & 2) t[b].lo |= 0xFFFFFFFF00000000ull;
    if (b & 4) t[b].hi |= 0x00000000FFFFFFFFull;
    if (b & 8) t[b].hi |= 0xFFFFFFFF00000000ull;
  }
  return t;
}
inline constexpr std::array<Lanes16, 16> kNibbleLanes16x2 = MakeNibbleLanes16x2();

// --- 2-bit patterns -------------------------------------------------------
//
// A pattern byte holds four 2-bit fields, field f in bits 2f and 2f+1. For
// each field the tables give two lane masks: `low` where the field's bit 0 is
// set, `high` where its bit 1 is set; `SelectFour` turns them into colours.

struct FieldLanes8 {
  uint32_t low;   // one byte lane per field
  uint32_t high;
};
constexpr std::array<FieldLanes8, 256> MakeFieldLanes8() {
  std::array<FieldLanes8, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int f = 0; f < 4; ++f) {
      const int v = b >> (2 * f) & 3;
      if (v & 1) t[b].low |= 0xFFu << (8 * f);
      if (v & 2) t[b].high |= 0xFFu << (8 * f);
    }
  return t;
}
inline constexpr std::array<FieldLanes8, 256> kFieldLanes8 = MakeFieldLanes8();

struct FieldLanes8x2 {
  uint64_t low;   // two byte lanes per field (cells 2 pixels wide)
  uint64_t high;
};
constexpr std::array<FieldLanes8x2, 256> MakeFieldLanes8x2() {
  std::array<FieldLanes8x2, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int f = 0; f < 4; ++f) {
      const int v = b >> (2 * f) & 3;
      if (v & 1) t[b].low |= 0xFFFFull << (16 * f);
      if (v & 2) t[b].high |= 0xFFFFull << (16 * f);
    }
  return t;
}
inline constexpr std::array<FieldLanes8x2, 256> kFieldLanes8x2 = MakeFieldLanes8x2();

struct FieldLanes16 {
  uint64_t low;   // one 16-bit lane per field
  uint64_t high;
};
constexpr std::array<FieldLanes16, 256> MakeFieldLanes16() {
  std::array<FieldLanes16, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int f = 0; f < 4; ++f) {
      const int v = b >> (2 * f) & 3;
      if (v & 1) t[b].low |= 0xFFFFull << (16 * f);
      if (v & 2) t[b].high |= 0xFFFFull << (16 * f);
    }
  return t;
}
inline constexpr std::array<FieldLanes16, 256> kFieldLanes16 = MakeFieldLanes16();

// Hi-colour, cells 2 pixels wide: fields 0-1 fill `lo` (pixels 0-3), 2-3 `hi`.
struct FieldLanes16x2 {
  Lanes16 low;
  Lanes16 high;
};
constexpr std::array<FieldLanes16x2, 256> MakeFieldLanes16x2() {
  std::array<FieldLanes16x2, 256> t{};
  for (int b = 0; b < 256; ++b)
    for (int f = 0; f < 4; ++f) {
      const int v = b >> (2 * f) & 3;
      const uint64_t lanes = 0xFFFFFFFFull << (32 * (f & 1));
      uint64_t& low = f < 2 ? t[b].low.lo : t[b].low.hi;
      uint64_t& high = f < 2 ? t[b].high.lo : t[b].high.hi;
      if (v & 1) low |= lanes;
      if (v & 2) high |= lanes;
    }
  return t;
}
inline constexpr std::array<FieldLanes16x2, 256> kFieldLanes16x2 = MakeFieldLanes16x2();

// Colour c[v] in each lane, v = (high ? 2 : 0) + (low ? 1 : 0); c holds the
// four colours broadcast across all lanes.
template <typename Word>
inline Word SelectFour(const Word c[4], Word low, Word high) {
  const Word c01 = c[0] ^ ((c[0] ^ c[1]) & low);
  const Word c23 = c[2] ^ ((c[2] ^ c[3]) & low);
  return c01 ^ ((c01 ^ c23) & high);
}

// a b c d -> a a b b c c d d (bytes).
inline uint64_t DoubleBytes(uint32_t x) {
  uint64_t t = x;
  t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
  t = (t | (t << 8)) & 0x00FF00FF00FF00FFull;
  return t | (t << 8);
}
// a b -> a a b b (16-bit words).
inline uint64_t DoubleWords(uint32_t x) {
  uint64_t t = x;
  t = (t | (t << 16)) & 0x0000FFFF0000FFFFull;
  return t | (t << 16);
}

}  // namespace decoders_internal

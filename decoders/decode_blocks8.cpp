// 8-bit opVideo17 decoder, full height (8-row blocks) and half height (each
// block drawn as 8 x 4 from its even rows).
#include "decoders/decoders.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "decoders/block_tables.h"
#include "decoders/block_walk.h"
#include "decoders/row_pairs_sse2.h"

namespace {

using namespace decoders_internal;

// Most bytes one block takes (Raw).
constexpr size_t kMaxBlockBytes = 64;

struct Frame8 {
  Target target;
  const uint8_t* in;  // block data, read strictly in order
  const uint8_t* in_end;
  bool Has(size_t n) const { return static_cast<size_t>(in_end - in) >= n; }
};

// Where the patterned types put their rows. Put takes a row y of the 8 x 8
// picture; at half height only even rows are kept, as output row y / 2.
// PutOut writes an output row as it is. PutPair takes rows y and y + 1 (y
// even) in the low and high halves of a register.
template <bool kHalf>
struct DirectSink {
  uint8_t* dst;
  ptrdiff_t stride;
  DirectSink(uint8_t* d, ptrdiff_t s, int) : dst(d), stride(s) {}
  void Put(int y, uint64_t v) {
    if constexpr (kHalf) {
      if (y & 1) return;
      y >>= 1;
    }
    base::StoreU64Le(dst + y * stride, v);
  }
#if CINERUN_DECODERS_SSE2
  void PutPair(int y, __m128i v) {
    if constexpr (kHalf) {
      sse2::StoreLow(dst + (y >> 1) * stride, v);
    } else {
      sse2::StoreLow(dst + y * stride, v);
      sse2::StoreHigh(dst + (y + 1) * stride, v);
    }
  }
#endif
  void PutOut(int row, uint64_t v) { base::StoreU64Le(dst + row * stride, v); }
  void Finish() {}
};

// For a block cut by the buffer's edge: rows are held and only those inside
// are written (none when the block lies outside).
template <bool kHalf>
struct ClippedSink {
  uint8_t* dst;
  ptrdiff_t stride;
  int rows;
  uint64_t held[8];
  ClippedSink(uint8_t* d, ptrdiff_t s, int n) : dst(d), stride(s), rows(n) {}
  void Put(int y, uint64_t v) {
    if constexpr (kHalf) {
      if (y & 1) return;
      y >>= 1;
    }
    held[y] = v;
  }
#if CINERUN_DECODERS_SSE2
  void PutPair(int y, __m128i v) {
    if constexpr (kHalf) {
      held[y >> 1] = sse2::Low(v);
    } else {
      held[y] = sse2::Low(v);
      held[y + 1] = sse2::High(v);
    }
  }
#endif
  void PutOut(int row, uint64_t v) { held[row] = v; }
  void Finish() {
    for (int i = 0; i < rows; ++i) base::StoreU64Le(dst + i * stride, held[i]);
  }
};

// kFast: the block lies wholly inside the buffer. kChecked: test that the
// data holds the block's bytes (off only on the hot path, where the data
// holds enough for any pair).
template <bool kHalf, bool kFast, bool kChecked>
struct Mode {
  static constexpr bool half = kHalf;
  static constexpr bool fast = kFast;
  static constexpr bool checked = kChecked;
  static constexpr int kRows = kHalf ? 4 : 8;
  using Sink = std::conditional_t<kFast, DirectSink<kHalf>, ClippedSink<kHalf>>;
};

template <typename M>
typename M::Sink MakeSink(Frame8& f, const Block& b) {
  return typename M::Sink(f.target.front + b.offset, f.target.row_bytes, b.rows);
}

// False when the block's `n` bytes are not all there.
template <typename M>
bool Take(const Frame8& f, size_t n) {
  if constexpr (M::checked) return f.Has(n);
  return true;
}

// Copies the block from `buffer` at buffer offset `source`, row by row from
// the top, each row read in full before it is written. A source whose rows
// do not all lie inside the buffer leaves the block unchanged.
template <typename M>
void CopyBlock(Frame8& f, const Block& b, const uint8_t* buffer, ptrdiff_t source) {
  const ptrdiff_t stride = f.target.row_bytes;
  if (static_cast<size_t>(source) > b.source_limit) return;
  const uint8_t* src = buffer + source;
  uint8_t* dst = f.target.front + b.offset;
  if constexpr (M::fast) {
    Unrolled<M::kRows>([&](int y) { base::StoreU64Le(dst + y * stride, base::LoadU64Le(src + y * stride)); });
  } else {
    for (int y = 0; y < b.rows; ++y) base::StoreU64Le(dst + y * stride, base::LoadU64Le(src + y * stride));
  }
}

// The copy types 0, 2, 3, 4 and 5 as one handler: tables give each type its
// buffer, its vector and the bytes it takes, so that a change from one copy
// type to another is no change of handler for the branch predictor.
struct CopyKind {
  uint8_t bytes;    // taken from the block data
  bool front;       // copies from the front buffer
  uint8_t vectors;  // row of kCopyVectors for the first byte
  bool far;         // the vector is the two bytes, signed
};
constexpr CopyKind kCopyKinds[16] = {
    {0, false, 0, false}, {}, {1, true, 2, false}, {1, true, 3, false}, {1, false, 1, false}, {2, false, 0, true},
};

// The source offset of a copy of `kind` for the block at `offset`; takes
// the copy's bytes, which the caller has checked are there. At half height
// dy is halved toward zero.
template <typename M>
[[gnu::always_inline]] inline ptrdiff_t TakeSource(Frame8& f, const CopyKind& kind, ptrdiff_t offset) {
  // On the hot path the data holds two bytes whatever the type, and the
  // vector is formed by arithmetic, not by branches on the type.
  uint8_t first = 0, second = 0;
  if (!M::checked || kind.bytes >= 1) first = f.in[0];
  if (!M::checked || kind.bytes >= 2) second = f.in[1];
  const Vector table = kCopyVectors[kind.vectors][first];
  const int far = -static_cast<int>(kind.far);
  const int dx = table.dx + (far & static_cast<int8_t>(first));
  int dy = table.dy + (far & static_cast<int8_t>(second));
  if constexpr (M::half) dy /= 2;
  f.in += kind.bytes;
  return offset + dy * f.target.row_bytes + dx;
}

template <typename M>
[[gnu::always_inline]] inline bool AnyCopyInline(Frame8& f, const Block& b) {
  const CopyKind kind = kCopyKinds[b.type];
  if (!Take<M>(f, kind.bytes)) return false;
  const ptrdiff_t source = TakeSource<M>(f, kind, b.offset);
  CopyBlock<M>(f, b, kind.front ? f.target.front : f.target.back, source);
  return true;
}

template <typename M>
bool AnyCopy(Frame8& f, const Block& b) {
  return AnyCopyInline<M>(f, b);
}

template <typename M>
bool Unchanged(Frame8&, const Block&) {
  return true;
}

// Pattern bits of a 4-wide area: nibble k of a little-endian pattern.
inline unsigned Nibble(const uint8_t* pattern, int k) { return (pattern[k >> 1] >> (4 * (k & 1))) & 15; }

// Layouts of the patterned types, numbered by their two tests: bit 1 is the
// first comparison (byte 0 > byte 1), bit 0 the second.

// TwoColour: 0 per pixel (P0 <= P1), 2 per 2 x 2 square.
template <typename M, int kLayout, typename S>
[[gnu::always_inline]] inline bool TwoColourLayout(Frame8& f, S& s) {
  constexpr size_t kBytes = kLayout == 0 ? 10 : 4;
  if (!Take<M>(f, kBytes)) return false;
  const uint8_t* p = f.in;
#if CINERUN_DECODERS_SSE2
  const __m128i a = sse2::Splat(p[0]);
  const __m128i diff = _mm_xor_si128(a, sse2::Splat(p[1]));
  if constexpr (kLayout == 0) {
    __m128i rows[4];
    sse2::Spread8(sse2::Load64(p + 2), rows);
    const __m128i bits = sse2::BitPerPixel();
    Unrolled<4>([&](auto k) { s.PutPair(2 * k, sse2::Blend(a, diff, sse2::Test(rows[k], bits))); });
  } else {
    // Nibble j of the pattern is square row j: rows 2j and 2j + 1.
    const __m128i pattern = _mm_cvtsi32_si128(base::LoadU16Le(p + 2));
    const __m128i t = _mm_unpacklo_epi8(pattern, pattern);
    const __m128i u = _mm_unpacklo_epi16(t, t);
    const __m128i bytes[2] = {_mm_shuffle_epi32(u, 0x00), _mm_shuffle_epi32(u, 0x55)};
    const __m128i bits[2] = {sse2::BitPerPair(), _mm_slli_epi64(sse2::BitPerPair(), 4)};
    Unrolled<4>([&](auto j) { s.PutPair(2 * j, sse2::Blend(a, diff, sse2::Test(bytes[j / 2], bits[j % 2]))); });
  }
#else
  const uint64_t c0 = Splat8(p[0]);
  const uint64_t c1 = Splat8(p[1]);
  if constexpr (kLayout == 0) {
    Unrolled<8>([&](auto y) { s.Put(y, Select(c0, c1, kBitLanes8[p[2 + y]])); });
  } else {
    Unrolled<4>([&](auto j) {
      const uint64_t row = Select(c0, c1, kNibbleLanes8x2[Nibble(p + 2, j)]);
      s.Put(2 * j, row);
      s.Put(2 * j + 1, row);
    });
  }
#endif
  f.in += kBytes;
  return true;
}

// Helpers marked [[maybe_unused]] serve only the build without SSE2.

// Four rows of a 4 x 4 two-colour area from a 16-bit pattern.
[[maybe_unused]] inline uint32_t QuadRow(const uint8_t* rec, int k) {
  return Select32(Splat8x4(rec[0]), Splat8x4(rec[1]), kNibbleLanes8[Nibble(rec + 2, k)]);
}

// TwoColourSplit: 0 and 1 quadrants, 2 left and right halves, 3 top and bottom.
template <typename M, int kLayout, typename S>
[[gnu::always_inline]] inline bool TwoColourSplitLayout(Frame8& f, S& s) {
  constexpr size_t kBytes = kLayout < 2 ? 16 : 12;
  if (!Take<M>(f, kBytes)) return false;
  const uint8_t* p = f.in;
#if CINERUN_DECODERS_SSE2
  if constexpr (kLayout < 3) {
    // Left and right records side by side, per half of the block: the
    // quadrants (4 bytes: A, B, two pattern bytes; top-left, bottom-left,
    // top-right, bottom-right), or the left and right halves (6 bytes: A, B,
    // four pattern bytes). Each pattern byte is two rows of 4 pixels.
    const __m128i bits = sse2::NibbleRows();
    // A and B from colours[0] and [1]; rows y to y + 3 from the pattern
    // bytes rows[first] and rows[first + 1].
    auto draw = [&](const __m128i colours[4], const __m128i rows[4], int first, int y) {
      const __m128i diff = _mm_xor_si128(colours[0], colours[1]);
      s.PutPair(y, sse2::Blend(colours[0], diff, sse2::Test(rows[first], bits)));
      s.PutPair(y + 2, sse2::Blend(colours[0], diff, sse2::Test(rows[first + 1], bits)));
    };
    __m128i top[4], bottom[4];
    if constexpr (kLayout < 2) {
      sse2::SpreadSides4(p, p + 8, top);
      sse2::SpreadSides4(p + 4, p + 12, bottom);
      draw(top, top, 2, 0);
      draw(bottom, bottom, 2, 4);
    } else {
      sse2::SpreadSides4(p, p + 6, top);
      sse2::SpreadSides4(p + 2, p + 8, bottom);  // pattern bytes 2 and 3 of each half
      draw(top, top, 2, 0);
      draw(top, bottom, 2, 4);
    }
  } else {
    // Top and bottom halves: A, B, a pattern byte per row.
    const __m128i bits = sse2::BitPerPixel();
    Unrolled<2>([&](auto h) {
      const uint8_t* rec = p + 6 * h;
      const __m128i a = sse2::Splat(rec[0]);
      const __m128i diff = _mm_xor_si128(a, sse2::Splat(rec[1]));
      __m128i rows[4];
      sse2::Spread8(sse2::Load32(rec + 2), rows);
      s.PutPair(4 * h, sse2::Blend(a, diff, sse2::Test(rows[0], bits)));
      s.PutPair(4 * h + 2, sse2::Blend(a, diff, sse2::Test(rows[1], bits)));
    });
  }
#else
  if constexpr (kLayout < 2) {
    // Quadrant records of 4 bytes: top-left, bottom-left, top-right, bottom-right.
    Unrolled<2>([&](auto v) {
      const uint8_t* left = p + 4 * v;
      const uint8_t* right = p + 4 * (2 + v);
      Unrolled<4>([&](auto k) {
        s.Put(4 * v + k, QuadRow(left, k) | static_cast<uint64_t>(QuadRow(right, k)) << 32);
      });
    });
  } else if constexpr (kLayout == 2) {
    // Half records of 6 bytes: A, B, 32 pattern bits.
    Unrolled<8>([&](auto y) { s.Put(y, QuadRow(p, y) | static_cast<uint64_t>(QuadRow(p + 6, y)) << 32); });
  } else {
    const uint64_t a0 = Splat8(p[0]), b0 = Splat8(p[1]);
    const uint64_t a1 = Splat8(p[6]), b1 = Splat8(p[7]);
    Unrolled<4>([&](auto k) {
      s.Put(k, Select(a0, b0, kBitLanes8[p[2 + k]]));
      s.Put(4 + k, Select(a1, b1, kBitLanes8[p[8 + k]]));
    });
  }
#endif
  f.in += kBytes;
  return true;
}

// Eight pixels from two pattern bytes of four fields each.
[[maybe_unused]] inline uint64_t FourRow(const uint64_t c[4], uint8_t first, uint8_t second) {
  const FieldLanes8 a = kFieldLanes8[first];
  const FieldLanes8 z = kFieldLanes8[second];
  return SelectFour(c, a.low | static_cast<uint64_t>(z.low) << 32, a.high | static_cast<uint64_t>(z.high) << 32);
}
// Eight pixels from one pattern byte, each field two pixels wide.
[[maybe_unused]] inline uint64_t FourRowDoubled(const uint64_t c[4], uint8_t pattern) {
  const FieldLanes8x2 a = kFieldLanes8x2[pattern];
  return SelectFour(c, a.low, a.high);
}
// Four pixels from one pattern byte.
[[maybe_unused]] inline uint32_t FourQuadRow(const uint32_t c[4], uint8_t pattern) {
  const FieldLanes8 a = kFieldLanes8[pattern];
  return SelectFour(c, a.low, a.high);
}

// FourColour: 0 per pixel, 1 per 2 x 2 square, 2 per 2 x 1 cell, 3 per 1 x 2 cell.
template <typename M, int kLayout, typename S>
[[gnu::always_inline]] inline bool FourColourLayout(Frame8& f, S& s) {
  constexpr size_t kBytes = kLayout == 0 ? 20 : kLayout == 1 ? 8 : 12;
  if (!Take<M>(f, kBytes)) return false;
  const uint8_t* p = f.in;
  const uint8_t* pat = p + 4;
#if CINERUN_DECODERS_SSE2
  const sse2::Colours c = sse2::SplatFour(p);
  __m128i rows[4];  // pattern bytes spread over rows 2k and 2k + 1
  __m128i low;      // low bit of the field of each lane
  if constexpr (kLayout == 0) {
    sse2::Spread4(sse2::Load128(pat), rows);
    low = sse2::FieldLowPerPixel();
  } else if constexpr (kLayout == 1) {
    const __m128i t = _mm_unpacklo_epi8(sse2::Load32(pat), sse2::Load32(pat));
    const __m128i u = _mm_unpacklo_epi16(t, t);
    rows[0] = _mm_shuffle_epi32(u, 0x00);
    rows[1] = _mm_shuffle_epi32(u, 0x55);
    rows[2] = _mm_shuffle_epi32(u, 0xAA);
    rows[3] = _mm_shuffle_epi32(u, 0xFF);
    low = sse2::FieldLowPerPair();
  } else if constexpr (kLayout == 2) {
    sse2::Spread8(sse2::Load64(pat), rows);
    low = sse2::FieldLowPerPair();
  } else {
    const __m128i t = _mm_unpacklo_epi8(sse2::Load64(pat), sse2::Load64(pat));
    const __m128i lo = _mm_unpacklo_epi16(t, t);
    const __m128i hi = _mm_unpackhi_epi16(t, t);
    rows[0] = _mm_unpacklo_epi64(lo, lo);
    rows[1] = _mm_unpackhi_epi64(lo, lo);
    rows[2] = _mm_unpacklo_epi64(hi, hi);
    rows[3] = _mm_unpackhi_epi64(hi, hi);
    low = sse2::FieldLowPerPixel();
  }
  Unrolled<4>([&](auto k) { s.PutPair(2 * k, sse2::SelectFour(c, rows[k], low)); });
#else
  const uint64_t c[4] = {Splat8(p[0]), Splat8(p[1]), Splat8(p[2]), Splat8(p[3])};
  if constexpr (kLayout == 0) {
    Unrolled<8>([&](auto y) { s.Put(y, FourRow(c, pat[2 * y], pat[2 * y + 1])); });
  } else if constexpr (kLayout == 1) {
    Unrolled<4>([&](auto j) {
      const uint64_t row = FourRowDoubled(c, pat[j]);
      s.Put(2 * j, row);
      s.Put(2 * j + 1, row);
    });
  } else if constexpr (kLayout == 2) {
    Unrolled<8>([&](auto y) { s.Put(y, FourRowDoubled(c, pat[y])); });
  } else {
    Unrolled<4>([&](auto j) {
      const uint64_t row = FourRow(c, pat[2 * j], pat[2 * j + 1]);
      s.Put(2 * j, row);
      s.Put(2 * j + 1, row);
    });
  }
#endif
  f.in += kBytes;
  return true;
}

[[maybe_unused]] inline void SplatFour(uint32_t c[4], const uint8_t* colours) {
  for (int i = 0; i < 4; ++i) c[i] = Splat8x4(colours[i]);
}

// FourColourSplit: 0 and 1 quadrants, 2 left and right halves, 3 top and bottom.
template <typename M, int kLayout, typename S>
[[gnu::always_inline]] inline bool FourColourSplitLayout(Frame8& f, S& s) {
  constexpr size_t kBytes = kLayout < 2 ? 32 : 24;
  if (!Take<M>(f, kBytes)) return false;
  const uint8_t* p = f.in;
#if CINERUN_DECODERS_SSE2
  if constexpr (kLayout < 3) {
    // Left and right records side by side: the quadrants per half of the
    // block, or the left and right halves (12 bytes) for the whole block.
    const __m128i low = sse2::FieldLowPerPixel();
    if constexpr (kLayout < 2) {
      Unrolled<2>([&](auto v) {
        const uint8_t* left = p + 8 * v;
        const uint8_t* right = p + 8 * (2 + v);
        const sse2::Colours c = sse2::SplatFourSides(left, right);
        __m128i rows[2];
        sse2::SpreadSides<4>(left + 4, right + 4, rows);
        s.PutPair(4 * v, sse2::SelectFour(c, rows[0], low));
        s.PutPair(4 * v + 2, sse2::SelectFour(c, rows[1], low));
      });
    } else {
      const sse2::Colours c = sse2::SplatFourSides(p, p + 12);
      __m128i rows[4];
      sse2::SpreadSides<8>(p + 4, p + 16, rows);
      Unrolled<4>([&](auto k) { s.PutPair(2 * k, sse2::SelectFour(c, rows[k], low)); });
    }
  } else {
    // Top and bottom halves: two pattern bytes per row.
    const __m128i low = sse2::FieldLowPerPixel();
    Unrolled<2>([&](auto h) {
      const uint8_t* rec = p + 12 * h;
      const sse2::Colours c = sse2::SplatFour(rec);
      __m128i rows[4];
      sse2::Spread4(sse2::Load64(rec + 4), rows);
      s.PutPair(4 * h, sse2::SelectFour(c, rows[0], low));
      s.PutPair(4 * h + 2, sse2::SelectFour(c, rows[1], low));
    });
  }
#else
  if constexpr (kLayout < 2) {
    // Quadrant records of 8 bytes: top-left, bottom-left, top-right, bottom-right.
    Unrolled<2>([&](auto v) {
      const uint8_t* left = p + 8 * v;
      const uint8_t* right = p + 8 * (2 + v);
      uint32_t cl[4], cr[4];
      SplatFour(cl, left);
      SplatFour(cr, right);
      Unrolled<4>([&](auto k) {
        s.Put(4 * v + k, FourQuadRow(cl, left[4 + k]) | static_cast<uint64_t>(FourQuadRow(cr, right[4 + k])) << 32);
      });
    });
  } else if constexpr (kLayout == 2) {
    // Half records of 12 bytes: four colours, eight pattern bytes.
    uint32_t cl[4], cr[4];
    SplatFour(cl, p);
    SplatFour(cr, p + 12);
    Unrolled<8>([&](auto y) {
      s.Put(y, FourQuadRow(cl, p[4 + y]) | static_cast<uint64_t>(FourQuadRow(cr, p[16 + y])) << 32);
    });
  } else {
    const uint64_t ct[4] = {Splat8(p[0]), Splat8(p[1]), Splat8(p[2]), Splat8(p[3])};
    const uint64_t cb[4] = {Splat8(p[12]), Splat8(p[13]), Splat8(p[14]), Splat8(p[15])};
    Unrolled<4>([&](auto k) {
      s.Put(k, FourRow(ct, p[4 + 2 * k], p[5 + 2 * k]));
      s.Put(4 + k, FourRow(cb, p[16 + 2 * k], p[17 + 2 * k]));
    });
  }
#endif
  f.in += kBytes;
  return true;
}

// Checked entry points of the patterned types: choose the layout, then draw.
template <typename M, typename S>
[[gnu::always_inline]] inline bool TwoColourRows(Frame8& f, S& s) {
  if (!Take<M>(f, 4)) return false;
  return f.in[0] <= f.in[1] ? TwoColourLayout<M, 0>(f, s) : TwoColourLayout<M, 2>(f, s);
}
template <typename M, typename S>
[[gnu::always_inline]] inline bool TwoColourSplitRows(Frame8& f, S& s) {
  if (!Take<M>(f, 12)) return false;
  if (f.in[0] <= f.in[1]) return TwoColourSplitLayout<M, 0>(f, s);
  return f.in[6] <= f.in[7] ? TwoColourSplitLayout<M, 2>(f, s) : TwoColourSplitLayout<M, 3>(f, s);
}
template <typename M, typename S>
[[gnu::always_inline]] inline bool FourColourRows(Frame8& f, S& s) {
  if (!Take<M>(f, 8)) return false;
  const uint8_t* p = f.in;
  if (p[0] <= p[1]) return p[2] <= p[3] ? FourColourLayout<M, 0>(f, s) : FourColourLayout<M, 1>(f, s);
  return p[2] <= p[3] ? FourColourLayout<M, 2>(f, s) : FourColourLayout<M, 3>(f, s);
}
template <typename M, typename S>
[[gnu::always_inline]] inline bool FourColourSplitRows(Frame8& f, S& s) {
  if (!Take<M>(f, 24)) return false;
  if (f.in[0] <= f.in[1]) return FourColourSplitLayout<M, 0>(f, s);
  return f.in[12] <= f.in[13] ? FourColourSplitLayout<M, 2>(f, s) : FourColourSplitLayout<M, 3>(f, s);
}

template <typename M, typename S>
[[gnu::always_inline]] inline bool RawRows(Frame8& f, S& s) {
  if (!Take<M>(f, 64)) return false;
  Unrolled<8>([&](auto y) { s.Put(y, base::LoadU64Le(f.in + 8 * y)); });
  f.in += 64;
  return true;
}

template <typename M, typename S>
[[gnu::always_inline]] inline bool RawDoubledRows(Frame8& f, S& s) {
  if (!Take<M>(f, 16)) return false;
  Unrolled<4>([&](auto j) {
    const uint64_t row = DoubleBytes(base::LoadU32Le(f.in + 4 * j));
    s.Put(2 * j, row);
    s.Put(2 * j + 1, row);
  });
  f.in += 16;
  return true;
}

template <typename M, typename S>
[[gnu::always_inline]] inline bool FourSquaresRows(Frame8& f, S& s) {
  if (!Take<M>(f, 4)) return false;
  const uint8_t* p = f.in;
  const uint64_t top = Splat8x4(p[0]) | static_cast<uint64_t>(Splat8x4(p[1])) << 32;
  const uint64_t bottom = Splat8x4(p[2]) | static_cast<uint64_t>(Splat8x4(p[3])) << 32;
  Unrolled<8>([&](auto y) { s.Put(y, y < 4 ? top : bottom); });
  f.in += 4;
  return true;
}

template <typename M, typename S>
[[gnu::always_inline]] inline bool FillRows(Frame8& f, S& s) {
  if (!Take<M>(f, 1)) return false;
  const uint64_t row = Splat8(*f.in++);
  Unrolled<8>([&](auto y) { s.Put(y, row); });
  return true;
}

// The checkerboard is the same at both heights: output rows alternate.
template <typename M, typename S>
[[gnu::always_inline]] inline bool DitherRows(Frame8& f, S& s) {
  if (!Take<M>(f, 2)) return false;
  constexpr uint64_t kOddPixels = 0xFF00FF00FF00FF00ull;
  const uint64_t a = Splat8(f.in[0]);
  const uint64_t c = Splat8(f.in[1]);
  const uint64_t even = Select(a, c, kOddPixels);
  const uint64_t odd = Select(c, a, kOddPixels);
  f.in += 2;
  Unrolled<M::kRows>([&](auto row) { s.PutOut(row, row & 1 ? odd : even); });
  return true;
}

// The drawn types as types, so that one template draws a block of any of
// them into any sink.
#define CINERUN_ROWS_TYPE(Name)                                       \
  struct Name##Type {                                                 \
    template <typename M, typename S>                                 \
    [[gnu::always_inline]] static bool Rows(Frame8& f, S& s) {        \
      return Name##Rows<M>(f, s);                                     \
    }                                                                 \
  };
CINERUN_ROWS_TYPE(TwoColour)
CINERUN_ROWS_TYPE(TwoColourSplit)
CINERUN_ROWS_TYPE(FourColour)
CINERUN_ROWS_TYPE(FourColourSplit)
CINERUN_ROWS_TYPE(Raw)
CINERUN_ROWS_TYPE(RawDoubled)
CINERUN_ROWS_TYPE(FourSquares)
CINERUN_ROWS_TYPE(Fill)
CINERUN_ROWS_TYPE(Dither)
#undef CINERUN_ROWS_TYPE

// Draws one block of a drawn type; nothing when its data is not all there.
template <typename M, typename Type>
bool Draw(Frame8& f, const Block& b) {
  auto s = MakeSink<M>(f, b);
  if (!Type::template Rows<M>(f, s)) return false;
  s.Finish();
  return true;
}

// Calls visit.template operator()<T>() for the drawn type `type` (7 to 15),
// chosen by the type's bits: where a change of type is mispredicted, a tree
// of tests costs far less than an indirect call.
template <typename Visit>
[[gnu::always_inline]] inline void ByDrawnType(unsigned type, Visit&& visit) {
  if (type & 8) {
    if (type & 4) {
      if (type & 2) {
        if (type & 1) visit.template operator()<DitherType>();
        else visit.template operator()<FillType>();
      } else {
        if (type & 1) visit.template operator()<FourSquaresType>();
        else visit.template operator()<RawDoubledType>();
      }
    } else {
      if (type & 2) {
        if (type & 1) visit.template operator()<RawType>();
        else visit.template operator()<FourColourSplitType>();
      } else {
        if (type & 1) visit.template operator()<FourColourType>();
        else visit.template operator()<TwoColourSplitType>();
      }
    }
  } else {
    visit.template operator()<TwoColourType>();
  }
}

// Indexed by block type. A 6 reaches a handler only as a high nibble, which
// no movie holds: that block stays unchanged.
template <typename M>
constexpr BlockHandler<Frame8> kHandlers[16] = {
    AnyCopy<M>,
    Unchanged<M>,
    AnyCopy<M>,
    AnyCopy<M>,
    AnyCopy<M>,
    AnyCopy<M>,
    Unchanged<M>,
    Draw<M, TwoColourType>,
    Draw<M, TwoColourSplitType>,
    Draw<M, FourColourType>,
    Draw<M, FourColourSplitType>,
    Draw<M, RawType>,
    Draw<M, RawDoubledType>,
    Draw<M, FourSquaresType>,
    Draw<M, FillType>,
    Draw<M, DitherType>,
};

#if CINERUN_DECODERS_SSE2
// A full-height block's rows held in registers, rows 2k and 2k + 1 in
// pairs[k], so that the two blocks of a pair go out as 16-byte rows: the
// frame is bound by its stores. Rows come in order.
struct HeldRows {
  __m128i pairs[4];
  void Put(int y, uint64_t v) {
    const __m128i row = _mm_cvtsi64_si128(static_cast<long long>(v));
    pairs[y >> 1] = (y & 1) ? _mm_unpacklo_epi64(pairs[y >> 1], row) : row;
  }
  void PutPair(int y, __m128i v) { pairs[y >> 1] = v; }
  void PutOut(int row, uint64_t v) { Put(row, v); }
};

[[gnu::always_inline]] inline void StoreSides(uint8_t* dst, ptrdiff_t stride, const HeldRows& l, const HeldRows& r) {
  // Written out: a loop would keep the rows in memory.
  auto put = [&](int y, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), v); };
  put(0, _mm_unpacklo_epi64(l.pairs[0], r.pairs[0]));
  put(1, _mm_unpackhi_epi64(l.pairs[0], r.pairs[0]));
  put(2, _mm_unpacklo_epi64(l.pairs[1], r.pairs[1]));
  put(3, _mm_unpackhi_epi64(l.pairs[1], r.pairs[1]));
  put(4, _mm_unpacklo_epi64(l.pairs[2], r.pairs[2]));
  put(5, _mm_unpackhi_epi64(l.pairs[2], r.pairs[2]));
  put(6, _mm_unpacklo_epi64(l.pairs[3], r.pairs[3]));
  put(7, _mm_unpackhi_epi64(l.pairs[3], r.pairs[3]));
}
#endif

template <bool kHalf>
struct Codec8 {
  using Frame = Frame8;
  static constexpr int kBlockBytes = 8;
  static constexpr int kBlockRows = kHalf ? 4 : 8;
  static constexpr bool kSkipRuns = true;
  static bool Roomy(const Frame8& f) { return f.Has(2 * kMaxBlockBytes); }
  using M = Mode<kHalf, true, false>;
  // Two CopyPrevious blocks are one 16-byte-wide copy from the same place
  // (the back buffer is only read, so their order does not matter); two
  // Unchanged blocks are nothing.
  static bool Pair(Frame8& f, unsigned code, ptrdiff_t offset) {
    if (code == 0x00) {
      const ptrdiff_t stride = f.target.row_bytes;
      const uint8_t* src = f.target.back + offset;
      uint8_t* dst = f.target.front + offset;
      Unrolled<kBlockRows>([&](int y) { std::memcpy(dst + y * stride, src + y * stride, 2 * kBlockBytes); });
      return true;
    }
    return code == 0x11;
  }
  // The hot path's handler of a block wholly inside, streams checked once
  // per pair. Out of line: inlined into Dispatch, and so into the walk, the
  // handlers' rows crowd the walk's registers.
  template <BlockHandler<Frame8> kHandler>
  [[gnu::noinline]] static void Fast(Frame8& f, ptrdiff_t offset, size_t source_limit, unsigned type) {
    kHandler(f, Block{offset, kBlockRows, source_limit, type});
  }
  static constexpr unsigned kInlineTypes = 0b0000000000111101;  // the copy types
  static constexpr unsigned kUnchangedTypes = 0b0000000001000010;  // 1, and 6 as a high nibble
  [[gnu::always_inline]] static void Inline(Frame8& f, ptrdiff_t offset, size_t source_limit, unsigned type) {
    AnyCopyInline<M>(f, Block{offset, kBlockRows, source_limit, type});
  }
  // The hot path's types 7 to 15. A frame whose block types change often
  // decodes a third faster than through a table of handlers.
  static void Dispatch(Frame8& f, ptrdiff_t offset, size_t source_limit, unsigned type) {
    ByDrawnType(type, [&]<typename T>() { Fast<Draw<M, T>>(f, offset, source_limit, type); });
  }
#if CINERUN_DECODERS_SSE2
  // Two blocks of one drawn type, the commonest pair of a picture, drawn
  // into registers and stored as 16-byte rows: half the stores.
  template <typename T>
  [[gnu::noinline]] static void SamePair(Frame8& f, ptrdiff_t offset) {
    HeldRows l, r;
    T::template Rows<M>(f, l);
    T::template Rows<M>(f, r);
    StoreSides(f.target.front + offset, f.target.row_bytes, l, r);
  }
#endif
  // The hot path's pair wholly inside, streams checked once per pair.
  [[gnu::always_inline]] static void FastPair(Frame8& f, ptrdiff_t offset, size_t source_limit, unsigned left,
                                              unsigned right) {
#if CINERUN_DECODERS_SSE2
    if constexpr (!kHalf) {
      if (left == right && left >= 7) {
        ByDrawnType(left, [&]<typename T>() { SamePair<T>(f, offset); });
        return;
      }
    }
#endif
    FastBlock<Codec8>(f, offset, source_limit, left);
    FastBlock<Codec8>(f, offset + kBlockBytes, source_limit, right);
  }
  static constexpr const BlockHandler<Frame8>* kChecked = kHandlers<Mode<kHalf, true, true>>;
  static constexpr const BlockHandler<Frame8>* kClipped = kHandlers<Mode<kHalf, false, true>>;
};

template <bool kHalf>
void Decode(const VideoBuffers& buffers, ByteSpan map, ByteSpan data, uint32_t x, uint32_t y,
            uint32_t w, uint32_t h, ChangedRect* changed) {
  constexpr uint64_t kRows = kHalf ? 4 : 8;
  const uint64_t multiplier = buffers.row_multiplier;
  // Half height places block row Y at 4 * Y, where its full-height frame
  // would have it once halved.
  const uint64_t y_rows = static_cast<uint64_t>(y) * multiplier;
  if (changed != nullptr) {
    *changed = ChangedRect{8u * x, static_cast<uint32_t>(kRows * y_rows), 8u * w,
                           static_cast<uint32_t>(kRows * h * multiplier)};
  }
  const uint64_t row_bytes = buffers.row_bytes;
  const uint64_t rows = buffers.buffer_height;
  if (buffers.front == nullptr || buffers.back == nullptr || row_bytes == 0 || rows == 0) return;
  if (rows > kMaxBufferBytes / row_bytes || y_rows >= rows) return;
  Frame8 frame{{buffers.front, buffers.back, static_cast<ptrdiff_t>(row_bytes), row_bytes * rows},
               data.data,
               data.data == nullptr ? nullptr : data.data + data.size};
  WalkBlocks<Codec8<kHalf>>(frame, map, kRows * y_rows, x, w, h);
}

}  // namespace

void DecodeBlocks8(const VideoBuffers& buffers, ByteSpan map, ByteSpan data, uint32_t x, uint32_t y,
                   uint32_t w, uint32_t h, ChangedRect* changed) noexcept {
  Decode<false>(buffers, map, data, x, y, w, h, changed);
}

void DecodeBlocks8Half(const VideoBuffers& buffers, ByteSpan map, ByteSpan data, uint32_t x,
                       uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept {
  Decode<true>(buffers, map, data, x, y, w, h, changed);
}

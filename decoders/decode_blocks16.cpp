// Hi-colour opVideo17 decoder: 16-bit pixels, a main stream and a vector
// stream, layout flags in bit 15 of colour words, type 6 as CopyFar.
#include "decoders/decoders.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "decoders/block_tables.h"
#include "decoders/block_walk.h"
#include "decoders/row_pairs_sse2.h"

namespace {

using namespace decoders_internal;

constexpr uint16_t kFlag = 0x8000;  // layout flag of a colour word; not part of the colour
constexpr int kBlockBytes = 16;     // 8 pixels of 2 bytes
constexpr size_t kMaxMainBytes = 128;  // most main-stream bytes of one block (Raw)

struct Stream {
  const uint8_t* pos;
  const uint8_t* end;
  bool Has(size_t n) const { return static_cast<size_t>(end - pos) >= n; }
};

struct Frame16 {
  Target target;
  Stream main;     // colours, patterns, raw pixels, far vectors
  Stream vectors;  // one byte per CopyAhead, CopyBehind, CopyPreviousNear
};

// A row of 8 pixels: `lo` holds pixels 0-3, `hi` pixels 4-7.
struct DirectSink {
  uint8_t* dst;
  ptrdiff_t stride;
  DirectSink(uint8_t* d, ptrdiff_t s, int) : dst(d), stride(s) {}
  void Put(int y, uint64_t lo, uint64_t hi) {
    base::StoreU64Le(dst + y * stride, lo);
    base::StoreU64Le(dst + y * stride + 8, hi);
  }
#if CINERUN_DECODERS_SSE2
  void PutRow(int y, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * stride), v); }
#endif
  void Finish() {}
};

// Holds the rows of a block cut by the buffer's edge and writes only those inside.
struct ClippedSink {
  uint8_t* dst;
  ptrdiff_t stride;
  int rows;
  uint64_t held[8][2];
  ClippedSink(uint8_t* d, ptrdiff_t s, int n) : dst(d), stride(s), rows(n) {}
  void Put(int y, uint64_t lo, uint64_t hi) {
    held[y][0] = lo;
    held[y][1] = hi;
  }
#if CINERUN_DECODERS_SSE2
  void PutRow(int y, __m128i v) {
    held[y][0] = sse2::Low(v);
    held[y][1] = sse2::High(v);
  }
#endif
  void Finish() {
    for (int i = 0; i < rows; ++i) {
      base::StoreU64Le(dst + i * stride, held[i][0]);
      base::StoreU64Le(dst + i * stride + 8, held[i][1]);
    }
  }
};

// kFast: the block lies wholly inside the buffer. kChecked: test that the
// streams hold the block's bytes (off only on the hot path, where they hold
// enough for any pair).
template <bool kFast, bool kChecked>
struct Mode {
  static constexpr bool fast = kFast;
  static constexpr bool checked = kChecked;
  using Sink = std::conditional_t<kFast, DirectSink, ClippedSink>;
};

template <typename M>
bool Take(const Stream& s, size_t n) {
  if constexpr (M::checked) return s.Has(n);
  return true;
}

template <typename M>
typename M::Sink MakeSink(Frame16& f, const Block& b) {
  return typename M::Sink(f.target.front + b.offset, f.target.row_bytes, b.rows);
}

inline uint16_t Word(const uint8_t* p, int i) { return base::LoadU16Le(p + 2 * i); }
inline uint16_t Clear(uint16_t c) { return static_cast<uint16_t>(c & ~kFlag); }
inline bool Flag(uint16_t c) { return (c & kFlag) != 0; }

// Copies the block from `buffer` at (dx, dy) pixels and rows, row by row
// from the top, each row left to right in two-pixel units, each read before
// it is written, so a unit sees what this copy already wrote (see
// RowOverlapsItself: only a short CopyFar needs the units one by one). A
// source whose rows do not all lie inside the buffer leaves the block
// unchanged.
//
// On the hot path the vector and the checks are drawn inline in the walk and
// the eight rows of a block wholly inside are one out-of-line call of three
// register arguments: with the rows inline too, the walk measured slower.
[[gnu::noinline]] void CopyEightRows(uint8_t* dst, const uint8_t* src, ptrdiff_t stride) {
  Unrolled<8>([&](auto y) {
    const uint64_t lo = base::LoadU64Le(src + y * stride);
    const uint64_t hi = base::LoadU64Le(src + y * stride + 8);
    base::StoreU64Le(dst + y * stride, lo);
    base::StoreU64Le(dst + y * stride + 8, hi);
  });
}

// The block's four 4 x 4 squares, top-left, top-right, bottom-left,
// bottom-right: FourSquares, and Fill with one colour four times. Like the
// copies' rows, one call of register arguments from the walk.
[[gnu::noinline]] void SquareRows(uint8_t* dst, ptrdiff_t stride, uint16_t top_left, uint16_t top_right,
                                  uint16_t bottom_left, uint16_t bottom_right) {
  const uint64_t top[2] = {Splat16(top_left), Splat16(top_right)};
  const uint64_t bottom[2] = {Splat16(bottom_left), Splat16(bottom_right)};
  Unrolled<8>([&](auto y) {
    const uint64_t* half = y < 4 ? top : bottom;
    base::StoreU64Le(dst + y * stride, half[0]);
    base::StoreU64Le(dst + y * stride + 8, half[1]);
  });
}

template <typename M>
[[gnu::always_inline]] inline void CopyBlock(Frame16& f, const Block& b, const uint8_t* buffer, int dx, int dy) {
  const ptrdiff_t stride = f.target.row_bytes;
  const ptrdiff_t delta = dy * stride + 2 * dx;
  const ptrdiff_t source = b.offset + delta;
  if (static_cast<size_t>(source) > b.source_limit) return;
  const uint8_t* src = buffer + source;
  uint8_t* dst = f.target.front + b.offset;
  const int rows = M::fast ? 8 : b.rows;
  if (buffer == f.target.front && RowOverlapsItself(delta, kBlockBytes)) {
    for (int y = 0; y < rows; ++y)
      for (int unit = 0; unit < kBlockBytes; unit += 4)
        base::StoreU32Le(dst + y * stride + unit, base::LoadU32Le(src + y * stride + unit));
    return;
  }
  if constexpr (M::fast) {
    CopyEightRows(dst, src, stride);
    return;
  }
  auto row = [&](int y) {
    const uint64_t lo = base::LoadU64Le(src + y * stride);
    const uint64_t hi = base::LoadU64Le(src + y * stride + 8);
    base::StoreU64Le(dst + y * stride, lo);
    base::StoreU64Le(dst + y * stride + 8, hi);
  };
  for (int y = 0; y < rows; ++y) row(y);
}

// The copy types 0, 2, 3, 4, 5 and 6 as one handler: tables give each type
// its buffer, its stream, its vector and the bytes it takes, so that a change
// from one copy type to another is no change of handler for the branch
// predictor.
struct CopyKind {
  uint8_t vector_bytes;  // taken from the vector stream
  uint8_t main_bytes;    // taken from the main stream: the vector as two signed bytes
  bool front;            // copies from the front buffer
  uint8_t vectors;       // row of kCopyVectors for the vector byte
};
constexpr CopyKind kCopyKinds[16] = {
    {0, 0, false, 0}, {}, {1, 0, true, 2}, {1, 0, true, 3}, {1, 0, false, 1}, {0, 2, false, 0}, {0, 2, true, 0},
};

template <typename M>
[[gnu::always_inline]] inline bool AnyCopyInline(Frame16& f, const Block& b) {
  const CopyKind kind = kCopyKinds[b.type];
  if (!Take<M>(f.vectors, kind.vector_bytes) || !Take<M>(f.main, kind.main_bytes)) return false;
  // On the hot path the streams hold the bytes whatever the type, and the
  // vector is formed by arithmetic, not by branches on the type.
  uint8_t code = 0, first = 0, second = 0;
  if (!M::checked || kind.vector_bytes != 0) code = f.vectors.pos[0];
  if (!M::checked || kind.main_bytes != 0) first = f.main.pos[0], second = f.main.pos[1];
  const Vector table = kCopyVectors[kind.vectors][code];
  const int far = -static_cast<int>(kind.main_bytes != 0);
  const int dx = table.dx + (far & static_cast<int8_t>(first));
  const int dy = table.dy + (far & static_cast<int8_t>(second));
  f.vectors.pos += kind.vector_bytes;
  f.main.pos += kind.main_bytes;
  CopyBlock<M>(f, b, kind.front ? f.target.front : f.target.back, dx, dy);
  return true;
}

template <typename M>
bool AnyCopy(Frame16& f, const Block& b) {
  return AnyCopyInline<M>(f, b);
}

template <typename M>
bool Unchanged(Frame16&, const Block&) {
  return true;
}

inline unsigned Nibble(const uint8_t* pattern, int k) { return (pattern[k >> 1] >> (4 * (k & 1))) & 15; }

// Layouts of the patterned types, numbered by their two tests: bit 1 is the
// flag of the first colour word, bit 0 that of the second one the type tests.

// TwoColour: 0 per pixel (flag clear, colours as read), 2 per 2 x 2 square
// (both colours cleared).
template <typename M, int kLayout>
bool TwoColourLayout(Frame16& f, const Block& b) {
  constexpr size_t kBytes = kLayout == 0 ? 12 : 6;
  if (!Take<M>(f.main, kBytes)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
#if CINERUN_DECODERS_SSE2
  if constexpr (kLayout == 0) {
    const __m128i a = _mm_set1_epi16(static_cast<short>(Word(p, 0)));
    const __m128i diff = _mm_xor_si128(a, _mm_set1_epi16(static_cast<short>(Word(p, 1))));
    __m128i rows[8];
    sse2::SpreadRows16(sse2::Load64(p + 4), rows);
    const __m128i bits = _mm_set_epi16(128, 64, 32, 16, 8, 4, 2, 1);
    Unrolled<8>([&](auto y) { s.PutRow(y, sse2::Blend(a, diff, sse2::Test16(rows[y], bits))); });
  } else {
    const __m128i a = _mm_set1_epi16(static_cast<short>(Clear(Word(p, 0))));
    const __m128i diff = _mm_xor_si128(a, _mm_set1_epi16(static_cast<short>(Clear(Word(p, 1)))));
    const __m128i bytes[2] = {sse2::Splat(p[4]), sse2::Splat(p[5])};
    // Nibble j is square row j: bit x / 2 of it gives pixel x.
    const __m128i bits[2] = {_mm_set_epi16(8, 8, 4, 4, 2, 2, 1, 1), _mm_set_epi16(128, 128, 64, 64, 32, 32, 16, 16)};
    Unrolled<4>([&](auto j) {
      const __m128i row = sse2::Blend(a, diff, sse2::Test16(bytes[j / 2], bits[j % 2]));
      s.PutRow(2 * j, row);
      s.PutRow(2 * j + 1, row);
    });
  }
#else
  if constexpr (kLayout == 0) {
    const uint64_t ca = Splat16(Word(p, 0));
    const uint64_t cb = Splat16(Word(p, 1));
    Unrolled<8>([&](auto y) {
      const Lanes16 m = kBitLanes16[p[4 + y]];
      s.Put(y, Select(ca, cb, m.lo), Select(ca, cb, m.hi));
    });
  } else {
    const uint64_t ca = Splat16(Clear(Word(p, 0)));
    const uint64_t cb = Splat16(Clear(Word(p, 1)));
    Unrolled<4>([&](auto j) {
      const Lanes16 m = kNibbleLanes16x2[Nibble(p + 4, j)];
      const uint64_t lo = Select(ca, cb, m.lo);
      const uint64_t hi = Select(ca, cb, m.hi);
      s.Put(2 * j, lo, hi);
      s.Put(2 * j + 1, lo, hi);
    });
  }
#endif
  s.Finish();
  f.main.pos += kBytes;
  return true;
}

#if CINERUN_DECODERS_SSE2
// Rows of two 4-pixel halves: lanes 0-3 the left half, 4-7 the right.
// `left` in lanes 0-3, `right` in lanes 4-7.
inline __m128i Sides16(uint16_t left, uint16_t right) {
  const __m128i v = _mm_cvtsi32_si128(static_cast<int>(left | static_cast<uint32_t>(right) << 16));
  return _mm_unpacklo_epi32(_mm_unpacklo_epi16(v, v), _mm_unpacklo_epi16(v, v));
}
// Bits 4k to 4k + 3 of a 16-bit pattern, one per pixel of each half.
template <int kRow>
inline __m128i NibbleBits16() {
  constexpr int kShift = 4 * kRow;
  return _mm_set_epi16(static_cast<short>(8 << kShift), static_cast<short>(4 << kShift),
                       static_cast<short>(2 << kShift), static_cast<short>(1 << kShift),
                       static_cast<short>(8 << kShift), static_cast<short>(4 << kShift),
                       static_cast<short>(2 << kShift), static_cast<short>(1 << kShift));
}
// The four colour words of two records, the left record's in lanes 0-3 and
// the right one's in lanes 4-7; `keep` masks the words in the order left
// C0-C3, right C0-C3.
inline sse2::Colours SidesFour16(const uint8_t* left, const uint8_t* right, __m128i keep) {
  const __m128i v = _mm_and_si128(_mm_unpacklo_epi64(sse2::Load64(left), sse2::Load64(right)), keep);
  auto colour = [&](auto i) {
    constexpr int kSpread = i * 0x55;
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, kSpread), kSpread);
  };
  return sse2::MakeColours(colour(std::integral_constant<int, 0>{}), colour(std::integral_constant<int, 1>{}),
                           colour(std::integral_constant<int, 2>{}), colour(std::integral_constant<int, 3>{}));
}
// Four pattern bytes of each of two records, each byte doubled: 16-bit lane
// 2k holds the left record's byte k, lane 2k + 1 the right one's.
inline __m128i SidesBytes4(const uint8_t* left, const uint8_t* right) {
  const __m128i t = _mm_unpacklo_epi8(sse2::Load32(left), sse2::Load32(right));
  return _mm_unpacklo_epi8(t, t);
}
// Row k from SidesBytes4: the left byte k in lanes 0-3, the right in 4-7.
// The pattern tests look at a lane's low byte only.
template <int kRow>
inline __m128i SideRow(__m128i sides) {
  const __m128i pair = _mm_shuffle_epi32(sides, kRow * 0x55);
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pair, 0x00), 0x55);
}
#endif

// Helpers marked [[maybe_unused]] serve only the build without SSE2.

// Row k of a 4 x 4 two-colour area with a 16-bit pattern at `pattern`.
[[maybe_unused]] inline uint64_t QuadRow(uint16_t a, uint16_t c, const uint8_t* pattern, int k) {
  return Select(Splat16(a), Splat16(c), kNibbleLanes16[Nibble(pattern, k)]);
}

// TwoColourSplit: 0 and 1 quadrants (colours as read), 2 left and right
// halves (the left half's colours cleared), 3 top and bottom (all cleared).
template <typename M, int kLayout>
bool TwoColourSplitLayout(Frame16& f, const Block& b) {
  constexpr size_t kBytes = kLayout < 2 ? 24 : 16;
  if (!Take<M>(f.main, kBytes)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
#if CINERUN_DECODERS_SSE2
  // Lanes 0-3 are the left half of a row, 4-7 the right; the 16-bit
  // patterns give each row one nibble per half.
  if constexpr (kLayout < 2) {
    Unrolled<2>([&](auto v) {
      const uint8_t* left = p + 6 * v;
      const uint8_t* right = p + 6 * (2 + v);
      const __m128i a = Sides16(Word(left, 0), Word(right, 0));
      const __m128i diff = _mm_xor_si128(a, Sides16(Word(left, 1), Word(right, 1)));
      const __m128i pattern = Sides16(Word(left, 2), Word(right, 2));
      Unrolled<4>([&](auto k) { s.PutRow(4 * v + k, sse2::Blend(a, diff, sse2::Test16(pattern, NibbleBits16<k>()))); });
    });
  } else if constexpr (kLayout == 2) {
    const uint8_t* h0 = p;
    const uint8_t* h1 = p + 8;
    const __m128i a = Sides16(Clear(Word(h0, 0)), Word(h1, 0));
    const __m128i diff = _mm_xor_si128(a, Sides16(Clear(Word(h0, 1)), Word(h1, 1)));
    // Rows 0-3 from the patterns' low words, 4-7 from their high words.
    const __m128i patterns[2] = {Sides16(Word(h0, 2), Word(h1, 2)), Sides16(Word(h0, 3), Word(h1, 3))};
    Unrolled<8>([&](auto y) {
      s.PutRow(y, sse2::Blend(a, diff, sse2::Test16(patterns[y / 4], NibbleBits16<y % 4>())));
    });
  } else {
    // One pattern byte per row, bit x for pixel x.
    const __m128i bits = _mm_set_epi16(128, 64, 32, 16, 8, 4, 2, 1);
    Unrolled<2>([&](auto half) {
      const uint8_t* h = p + 8 * half;
      const __m128i a = _mm_set1_epi16(static_cast<short>(Clear(Word(h, 0))));
      const __m128i diff = _mm_xor_si128(a, _mm_set1_epi16(static_cast<short>(Clear(Word(h, 1)))));
      Unrolled<4>([&](auto k) {
        const __m128i row = _mm_set1_epi16(static_cast<short>(h[4 + k]));
        s.PutRow(4 * half + k, sse2::Blend(a, diff, sse2::Test16(row, bits)));
      });
    });
  }
#else
  if constexpr (kLayout < 2) {
    // Quadrant records of 6 bytes (A, B, u16 pattern): top-left, bottom-left,
    // top-right, bottom-right.
    Unrolled<2>([&](auto v) {
      const uint8_t* left = p + 6 * v;
      const uint8_t* right = p + 6 * (2 + v);
      Unrolled<4>([&](auto k) {
        s.Put(4 * v + k, QuadRow(Word(left, 0), Word(left, 1), left + 4, k),
              QuadRow(Word(right, 0), Word(right, 1), right + 4, k));
      });
    });
  } else {
    // Half records of 8 bytes: A, B, u32 pattern.
    const uint8_t* h0 = p;
    const uint8_t* h1 = p + 8;
    const uint16_t a0 = Clear(Word(h0, 0));
    const uint16_t b0 = Clear(Word(h0, 1));
    if constexpr (kLayout == 2) {
      const uint16_t a1 = Word(h1, 0);
      const uint16_t b1 = Word(h1, 1);
      Unrolled<8>([&](auto y) { s.Put(y, QuadRow(a0, b0, h0 + 4, y), QuadRow(a1, b1, h1 + 4, y)); });
    } else {
      // One pattern byte per row.
      const uint64_t ca0 = Splat16(a0), cb0 = Splat16(b0);
      const uint64_t ca1 = Splat16(Clear(Word(h1, 0))), cb1 = Splat16(Clear(Word(h1, 1)));
      Unrolled<4>([&](auto k) {
        const Lanes16 m0 = kBitLanes16[h0[4 + k]];
        const Lanes16 m1 = kBitLanes16[h1[4 + k]];
        s.Put(k, Select(ca0, cb0, m0.lo), Select(ca0, cb0, m0.hi));
        s.Put(4 + k, Select(ca1, cb1, m1.lo), Select(ca1, cb1, m1.hi));
      });
    }
  }
#endif
  s.Finish();
  f.main.pos += kBytes;
  return true;
}

// Four pixels from one pattern byte of four fields.
[[maybe_unused]] inline uint64_t FourQuad(const uint64_t c[4], uint8_t pattern) {
  const FieldLanes16 m = kFieldLanes16[pattern];
  return SelectFour(c, m.low, m.high);
}

[[maybe_unused]] inline void SplatColours(uint64_t c[4], uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3) {
  c[0] = Splat16(c0);
  c[1] = Splat16(c1);
  c[2] = Splat16(c2);
  c[3] = Splat16(c3);
}

// FourColour by the flags of C0 and C2: 0 per pixel, 1 per 2 x 2 square,
// 2 per 2 x 1 cell, 3 per 1 x 2 cell. C0 and C2 are always stored cleared.
template <typename M, int kLayout>
bool FourColourLayout(Frame16& f, const Block& b) {
  constexpr size_t kBytes = kLayout == 0 ? 24 : kLayout == 1 ? 12 : 16;
  if (!Take<M>(f.main, kBytes)) return false;
  const uint8_t* p = f.main.pos;
  const uint8_t* pat = p + 8;
  auto s = MakeSink<M>(f, b);
#if CINERUN_DECODERS_SSE2
  const sse2::Colours c = sse2::SplatFour16(p, _mm_set_epi16(0, 0, 0, 0, -1, 0x7FFF, -1, 0x7FFF));
  // Low bit of the field of each pixel: field x (mod 4), or x / 2 for cells 2 wide.
  const __m128i per_pixel = _mm_set_epi16(64, 16, 4, 1, 64, 16, 4, 1);
  const __m128i per_pair = _mm_set_epi16(64, 64, 16, 16, 4, 4, 1, 1);
  if constexpr (kLayout == 0) {
    const __m128i v = sse2::Load128(pat);
    __m128i rows[8];
    sse2::SpreadHalves16(v, rows);
    sse2::SpreadHalves16(_mm_unpackhi_epi64(v, v), rows + 4);
    Unrolled<8>([&](auto y) { s.PutRow(y, sse2::SelectFour16(c, rows[y], per_pixel)); });
  } else if constexpr (kLayout == 1) {
    Unrolled<4>([&](auto j) {
      const __m128i row = sse2::SelectFour16(c, sse2::Splat(pat[j]), per_pair);
      s.PutRow(2 * j, row);
      s.PutRow(2 * j + 1, row);
    });
  } else if constexpr (kLayout == 2) {
    __m128i rows[8];
    sse2::SpreadRows16(sse2::Load64(pat), rows);
    Unrolled<8>([&](auto y) { s.PutRow(y, sse2::SelectFour16(c, rows[y], per_pair)); });
  } else {
    __m128i rows[4];
    sse2::SpreadHalves16(sse2::Load64(pat), rows);
    Unrolled<4>([&](auto j) {
      const __m128i row = sse2::SelectFour16(c, rows[j], per_pixel);
      s.PutRow(2 * j, row);
      s.PutRow(2 * j + 1, row);
    });
  }
#else
  uint64_t c[4];
  SplatColours(c, Clear(Word(p, 0)), Word(p, 1), Clear(Word(p, 2)), Word(p, 3));
  if constexpr (kLayout == 0) {
    Unrolled<8>([&](auto y) { s.Put(y, FourQuad(c, pat[2 * y]), FourQuad(c, pat[2 * y + 1])); });
  } else if constexpr (kLayout == 1) {
    Unrolled<4>([&](auto j) {
      const FieldLanes16x2 m = kFieldLanes16x2[pat[j]];
      const uint64_t lo = SelectFour(c, m.low.lo, m.high.lo);
      const uint64_t hi = SelectFour(c, m.low.hi, m.high.hi);
      s.Put(2 * j, lo, hi);
      s.Put(2 * j + 1, lo, hi);
    });
  } else if constexpr (kLayout == 2) {
    Unrolled<8>([&](auto y) {
      const FieldLanes16x2 m = kFieldLanes16x2[pat[y]];
      s.Put(y, SelectFour(c, m.low.lo, m.high.lo), SelectFour(c, m.low.hi, m.high.hi));
    });
  } else {
    Unrolled<4>([&](auto j) {
      const uint64_t lo = FourQuad(c, pat[2 * j]);
      const uint64_t hi = FourQuad(c, pat[2 * j + 1]);
      s.Put(2 * j, lo, hi);
      s.Put(2 * j + 1, lo, hi);
    });
  }
#endif
  s.Finish();
  f.main.pos += kBytes;
  return true;
}

// FourColourSplit: 0 and 1 quadrants (colours as read), 2 left and right
// halves, 3 top and bottom. In the halves the first record's C0 is stored
// cleared, and in top and bottom the second record's C0 too.
template <typename M, int kLayout>
bool FourColourSplitLayout(Frame16& f, const Block& b) {
  constexpr size_t kBytes = kLayout < 2 ? 48 : 32;
  if (!Take<M>(f.main, kBytes)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
#if CINERUN_DECODERS_SSE2
  const __m128i per_pixel = _mm_set_epi16(64, 16, 4, 1, 64, 16, 4, 1);
  if constexpr (kLayout < 2) {
    // Lanes 0-3 from the left quadrant's record, 4-7 from the right one's.
    Unrolled<2>([&](auto v) {
      const uint8_t* left = p + 12 * v;
      const uint8_t* right = p + 12 * (2 + v);
      const sse2::Colours c = SidesFour16(left, right, _mm_set1_epi16(-1));
      const __m128i pattern = SidesBytes4(left + 8, right + 8);
      Unrolled<4>([&](auto k) { s.PutRow(4 * v + k, sse2::SelectFour16(c, SideRow<k>(pattern), per_pixel)); });
    });
  } else if constexpr (kLayout == 2) {
    const uint8_t* h0 = p;
    const uint8_t* h1 = p + 16;
    const sse2::Colours c = SidesFour16(h0, h1, _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0x7FFF));
    const __m128i patterns[2] = {SidesBytes4(h0 + 8, h1 + 8), SidesBytes4(h0 + 12, h1 + 12)};
    Unrolled<8>([&](auto y) { s.PutRow(y, sse2::SelectFour16(c, SideRow<y % 4>(patterns[y / 4]), per_pixel)); });
  } else {
    // A u16 per row: lanes 0-3 from its first byte, 4-7 from its second.
    Unrolled<2>([&](auto half) {
      const uint8_t* h = p + 16 * half;
      const sse2::Colours c = sse2::SplatFour16(h, _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, 0x7FFF));
      __m128i rows[4];
      sse2::SpreadHalves16(sse2::Load64(h + 8), rows);
      Unrolled<4>([&](auto k) { s.PutRow(4 * half + k, sse2::SelectFour16(c, rows[k], per_pixel)); });
    });
  }
#else
  if constexpr (kLayout < 2) {
    // Quadrant records of 12 bytes: top-left, bottom-left, top-right, bottom-right.
    Unrolled<2>([&](auto v) {
      const uint8_t* left = p + 12 * v;
      const uint8_t* right = p + 12 * (2 + v);
      uint64_t cl[4], cr[4];
      SplatColours(cl, Word(left, 0), Word(left, 1), Word(left, 2), Word(left, 3));
      SplatColours(cr, Word(right, 0), Word(right, 1), Word(right, 2), Word(right, 3));
      Unrolled<4>([&](auto k) { s.Put(4 * v + k, FourQuad(cl, left[8 + k]), FourQuad(cr, right[8 + k])); });
    });
  } else {
    // Half records of 16 bytes: four colours, eight pattern bytes.
    const uint8_t* h0 = p;
    const uint8_t* h1 = p + 16;
    uint64_t c0[4], c1[4];
    SplatColours(c0, Clear(Word(h0, 0)), Word(h0, 1), Word(h0, 2), Word(h0, 3));
    if constexpr (kLayout == 2) {
      SplatColours(c1, Word(h1, 0), Word(h1, 1), Word(h1, 2), Word(h1, 3));
      Unrolled<8>([&](auto y) { s.Put(y, FourQuad(c0, h0[8 + y]), FourQuad(c1, h1[8 + y])); });
    } else {
      SplatColours(c1, Clear(Word(h1, 0)), Word(h1, 1), Word(h1, 2), Word(h1, 3));
      Unrolled<4>([&](auto k) {
        s.Put(k, FourQuad(c0, h0[8 + 2 * k]), FourQuad(c0, h0[9 + 2 * k]));
        s.Put(4 + k, FourQuad(c1, h1[8 + 2 * k]), FourQuad(c1, h1[9 + 2 * k]));
      });
    }
  }
#endif
  s.Finish();
  f.main.pos += kBytes;
  return true;
}

// Checked entry points of the patterned types: choose the layout, then draw.
template <typename M>
bool TwoColour(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 6)) return false;
  return Flag(Word(f.main.pos, 0)) ? TwoColourLayout<M, 2>(f, b) : TwoColourLayout<M, 0>(f, b);
}
template <typename M>
bool TwoColourSplit(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 16)) return false;
  if (!Flag(Word(f.main.pos, 0))) return TwoColourSplitLayout<M, 0>(f, b);
  return Flag(Word(f.main.pos, 4)) ? TwoColourSplitLayout<M, 3>(f, b) : TwoColourSplitLayout<M, 2>(f, b);
}
template <typename M>
bool FourColour(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 12)) return false;
  const bool first = Flag(Word(f.main.pos, 0));
  const bool second = Flag(Word(f.main.pos, 2));
  if (!first) return second ? FourColourLayout<M, 1>(f, b) : FourColourLayout<M, 0>(f, b);
  return second ? FourColourLayout<M, 3>(f, b) : FourColourLayout<M, 2>(f, b);
}
template <typename M>
bool FourColourSplit(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 32)) return false;
  if (!Flag(Word(f.main.pos, 0))) return FourColourSplitLayout<M, 0>(f, b);
  return Flag(Word(f.main.pos, 8)) ? FourColourSplitLayout<M, 3>(f, b) : FourColourSplitLayout<M, 2>(f, b);
}

template <typename M>
bool Raw(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 128)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
  Unrolled<8>([&](auto y) { s.Put(y, base::LoadU64Le(p + 16 * y), base::LoadU64Le(p + 16 * y + 8)); });
  s.Finish();
  f.main.pos += 128;
  return true;
}

template <typename M>
bool RawDoubled(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 32)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
  Unrolled<4>([&](auto j) {
    const uint64_t lo = DoubleWords(base::LoadU32Le(p + 8 * j));
    const uint64_t hi = DoubleWords(base::LoadU32Le(p + 8 * j + 4));
    s.Put(2 * j, lo, hi);
    s.Put(2 * j + 1, lo, hi);
  });
  s.Finish();
  f.main.pos += 32;
  return true;
}

template <typename M>
bool FourSquares(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 8)) return false;
  const uint8_t* p = f.main.pos;
  const uint64_t tl = Splat16(Word(p, 0)), tr = Splat16(Word(p, 1));
  const uint64_t bl = Splat16(Word(p, 2)), br = Splat16(Word(p, 3));
  auto s = MakeSink<M>(f, b);
  Unrolled<8>([&](auto y) {
    if (y < 4) s.Put(y, tl, tr);
    else s.Put(y, bl, br);
  });
  s.Finish();
  f.main.pos += 8;
  return true;
}

template <typename M>
bool Fill(Frame16& f, const Block& b) {
  if (!Take<M>(f.main, 2)) return false;
  const uint64_t row = Splat16(Word(f.main.pos, 0));
  auto s = MakeSink<M>(f, b);
  Unrolled<8>([&](auto y) { s.Put(y, row, row); });
  s.Finish();
  f.main.pos += 2;
  return true;
}

// Indexed by block type; type 15 has no picture and stays unchanged.
template <typename M>
constexpr BlockHandler<Frame16> kHandlers[16] = {
    AnyCopy<M>,          Unchanged<M>,            AnyCopy<M>,             AnyCopy<M>,
    AnyCopy<M>,          AnyCopy<M>,              AnyCopy<M>,             TwoColour<M>,
    TwoColourSplit<M>,   FourColour<M>,           FourColourSplit<M>,     Raw<M>,
    RawDoubled<M>,       FourSquares<M>,          Fill<M>,                Unchanged<M>,
};

struct Codec16 {
  using Frame = Frame16;
  static constexpr int kBlockBytes = ::kBlockBytes;
  static constexpr int kBlockRows = 8;
  static constexpr bool kSkipRuns = false;
  static bool Roomy(const Frame16& f) { return f.main.Has(2 * kMaxMainBytes) && f.vectors.Has(2); }
  // As in the 8-bit codec: two CopyPrevious blocks are one 32-byte-wide copy
  // from the same place; two blocks that leave their pixels (types 1 and 15)
  // are nothing.
  static bool Pair(Frame16& f, unsigned code, ptrdiff_t offset) {
    if (code == 0x00) {
      const ptrdiff_t stride = f.target.row_bytes;
      const uint8_t* src = f.target.back + offset;
      uint8_t* dst = f.target.front + offset;
      for (int y = 0; y < kBlockRows; ++y) std::memcpy(dst + y * stride, src + y * stride, 2 * ::kBlockBytes);
      return true;
    }
    return code == 0x11 || code == 0xF1 || code == 0x1F || code == 0xFF;
  }
  using M = Mode<true, false>;
  template <BlockHandler<Frame16> kHandler>
  static void Fast(Frame16& f, ptrdiff_t offset, size_t source_limit, unsigned type) {
    kHandler(f, Block{offset, kBlockRows, source_limit, type});
  }
  // The copy types, FourSquares and Fill: drawn from the walk without a
  // call through the table, whose target a change of type mispredicts.
  static constexpr unsigned kInlineTypes = 0b0110000001111101;
  static constexpr unsigned kUnchangedTypes = 0b1000000000000010;  // 1 and 15
  [[gnu::always_inline]] static void Inline(Frame16& f, ptrdiff_t offset, size_t source_limit, unsigned type) {
    if (type >= 13) {
      const uint8_t* p = f.main.pos;
      uint8_t* dst = f.target.front + offset;
      if (type == 14) {
        const uint16_t colour = Word(p, 0);
        SquareRows(dst, f.target.row_bytes, colour, colour, colour, colour);
        f.main.pos += 2;
      } else {
        SquareRows(dst, f.target.row_bytes, Word(p, 0), Word(p, 1), Word(p, 2), Word(p, 3));
        f.main.pos += 8;
      }
      return;
    }
    AnyCopyInline<M>(f, Block{offset, kBlockRows, source_limit, type});
  }
  // The hot path's handlers by block type: wholly inside, streams checked once per pair.
  static constexpr void (*kFast[16])(Frame16&, ptrdiff_t, size_t, unsigned) = {
      Fast<AnyCopy<M>>, Fast<Unchanged<M>>, Fast<AnyCopy<M>>,
      Fast<AnyCopy<M>>, Fast<AnyCopy<M>>, Fast<AnyCopy<M>>,
      Fast<AnyCopy<M>>, Fast<TwoColour<M>>, Fast<TwoColourSplit<M>>,
      Fast<FourColour<M>>, Fast<FourColourSplit<M>>, Fast<Raw<M>>,
      Fast<RawDoubled<M>>, Fast<FourSquares<M>>, Fast<Fill<M>>,
      Fast<Unchanged<M>>,
  };
  static constexpr const BlockHandler<Frame16>* kChecked = kHandlers<Mode<true, true>>;
  static constexpr const BlockHandler<Frame16>* kClipped = kHandlers<Mode<false, true>>;
};

}  // namespace

bool DecodeBlocks16(const VideoBuffers& buffers, ByteSpan map, ByteSpan data, uint32_t x, uint32_t y,
                    uint32_t w, uint32_t h, ChangedRect* changed) noexcept {
  const uint64_t multiplier = buffers.row_multiplier;
  const uint64_t y_rows = static_cast<uint64_t>(y) * multiplier;
  if (changed != nullptr) {
    *changed = ChangedRect{16u * x, static_cast<uint32_t>(8 * y_rows), 16u * w,
                           static_cast<uint32_t>(8 * h * multiplier)};
  }
  if (data.data == nullptr || data.size < 2) return false;
  const size_t vector_offset = base::LoadU16Le(data.data);
  if (vector_offset < 2 || vector_offset > data.size) return false;

  const uint64_t row_bytes = buffers.row_bytes;
  const uint64_t rows = buffers.buffer_height;
  if (buffers.front == nullptr || buffers.back == nullptr || row_bytes == 0 || rows == 0) return true;
  if (rows > kMaxBufferBytes / row_bytes || y_rows >= rows) return true;
  Frame16 frame{{buffers.front, buffers.back, static_cast<ptrdiff_t>(row_bytes), row_bytes * rows},
                {data.data + 2, data.data + vector_offset},
                {data.data + vector_offset, data.data + data.size}};
  WalkBlocks<Codec16>(frame, map, 8 * y_rows, x, w, h);
  return true;
}

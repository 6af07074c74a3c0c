// 8-bit opVideo17 decoder, full height (8-row blocks) and half height (each
// block drawn as 8 x 4 from its even rows).
#include "decoders/decoders.h"

#include <cstdint>
#include <type_traits>

#include "decoders/block_tables.h"
#include "decoders/block_walk.h"

namespace {

using namespace decoders_internal;

struct Frame8 {
  Target target;
  const uint8_t* in;  // block data, read strictly in order
  const uint8_t* in_end;
  bool Has(size_t n) const { return static_cast<size_t>(in_end - in) >= n; }
};

// Where the patterned types put their rows. Put takes a row y of the 8 x 8
// picture; at half height only even rows are kept, as output row y / 2.
// PutOut writes an output row as it is.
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
    Store64(dst + y * stride, v);
  }
  void PutOut(int row, uint64_t v) { Store64(dst + row * stride, v); }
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
  void PutOut(int row, uint64_t v) { held[row] = v; }
  void Finish() {
    for (int i = 0; i < rows; ++i) Store64(dst + i * stride, held[i]);
  }
};

template <bool kHalf, bool kFast>
struct Mode {
  static constexpr bool half = kHalf;
  static constexpr bool fast = kFast;
  static constexpr int kRows = kHalf ? 4 : 8;
  using Sink = std::conditional_t<kFast, DirectSink<kHalf>, ClippedSink<kHalf>>;
};

template <typename M>
typename M::Sink MakeSink(Frame8& f, const Block& b) {
  return typename M::Sink(f.target.front + b.offset, f.target.row_bytes, b.rows);
}

// Copies the block from `buffer` at (dx, dy) pixels and rows, row by row from
// the top, each row read in full before it is written. At half height dy is
// halved toward zero. A source whose rows do not all lie inside the buffer
// leaves the block unchanged.
template <typename M>
void CopyBlock(Frame8& f, const Block& b, const uint8_t* buffer, int dx, int dy) {
  if constexpr (M::half) dy /= 2;
  const ptrdiff_t stride = f.target.row_bytes;
  const ptrdiff_t source = b.offset + dy * stride + dx;
  if (static_cast<size_t>(source) > b.source_limit) return;
  const uint8_t* src = buffer + source;
  uint8_t* dst = f.target.front + b.offset;
  const int rows = M::fast ? M::kRows : b.rows;
  for (int y = 0; y < rows; ++y) Store64(dst + y * stride, Load64(src + y * stride));
}

template <typename M>
bool CopyPrevious(Frame8& f, const Block& b) {
  CopyBlock<M>(f, b, f.target.back, 0, 0);
  return true;
}

template <typename M>
bool Unchanged(Frame8&, const Block&) {
  return true;
}

template <typename M>
bool CopyAhead(Frame8& f, const Block& b) {
  if (!f.Has(1)) return false;
  const Vector v = kAheadVectors[*f.in++];
  CopyBlock<M>(f, b, f.target.front, v.dx, v.dy);
  return true;
}

template <typename M>
bool CopyBehind(Frame8& f, const Block& b) {
  if (!f.Has(1)) return false;
  const Vector v = kAheadVectors[*f.in++];
  CopyBlock<M>(f, b, f.target.front, -v.dx, -v.dy);
  return true;
}

template <typename M>
bool CopyPreviousNear(Frame8& f, const Block& b) {
  if (!f.Has(1)) return false;
  const int code = *f.in++;
  CopyBlock<M>(f, b, f.target.back, (code & 15) - 8, (code >> 4) - 8);
  return true;
}

template <typename M>
bool CopyPreviousFar(Frame8& f, const Block& b) {
  if (!f.Has(2)) return false;
  const int dx = static_cast<int8_t>(f.in[0]);
  const int dy = static_cast<int8_t>(f.in[1]);
  f.in += 2;
  CopyBlock<M>(f, b, f.target.back, dx, dy);
  return true;
}

// Pattern bits of a 4-wide area: nibble k of a little-endian pattern.
inline unsigned Nibble(const uint8_t* pattern, int k) { return (pattern[k >> 1] >> (4 * (k & 1))) & 15; }

template <typename M>
bool TwoColour(Frame8& f, const Block& b) {
  if (!f.Has(4)) return false;
  const uint8_t* p = f.in;
  const uint64_t c0 = Splat8(p[0]);
  const uint64_t c1 = Splat8(p[1]);
  if (p[0] <= p[1]) {
    if (!f.Has(10)) return false;
    auto s = MakeSink<M>(f, b);
    for (int y = 0; y < 8; ++y) s.Put(y, Select(c0, c1, kBitLanes8[p[2 + y]]));
    s.Finish();
    f.in += 10;
  } else {
    auto s = MakeSink<M>(f, b);
    for (int j = 0; j < 4; ++j) {
      const uint64_t row = Select(c0, c1, kNibbleLanes8x2[Nibble(p + 2, j)]);
      s.Put(2 * j, row);
      s.Put(2 * j + 1, row);
    }
    s.Finish();
    f.in += 4;
  }
  return true;
}

// Four rows of a 4 x 4 two-colour area from a 16-bit pattern.
inline uint32_t QuadRow(const uint8_t* rec, int k) {
  return Select32(Splat8x4(rec[0]), Splat8x4(rec[1]), kNibbleLanes8[Nibble(rec + 2, k)]);
}

template <typename M>
bool TwoColourSplit(Frame8& f, const Block& b) {
  if (!f.Has(12)) return false;
  const uint8_t* p = f.in;
  if (p[0] <= p[1]) {
    if (!f.Has(16)) return false;
    // Quadrant records of 4 bytes: top-left, bottom-left, top-right, bottom-right.
    auto s = MakeSink<M>(f, b);
    for (int v = 0; v < 2; ++v) {
      const uint8_t* left = p + 4 * v;
      const uint8_t* right = p + 4 * (2 + v);
      for (int k = 0; k < 4; ++k)
        s.Put(4 * v + k, QuadRow(left, k) | static_cast<uint64_t>(QuadRow(right, k)) << 32);
    }
    s.Finish();
    f.in += 16;
  } else {
    // Half records of 6 bytes: A, B, 32 pattern bits.
    const uint8_t* h0 = p;
    const uint8_t* h1 = p + 6;
    auto s = MakeSink<M>(f, b);
    if (p[6] <= p[7]) {
      for (int y = 0; y < 8; ++y)
        s.Put(y, QuadRow(h0, y) | static_cast<uint64_t>(QuadRow(h1, y)) << 32);
    } else {
      for (int k = 0; k < 4; ++k) {
        s.Put(k, Select(Splat8(h0[0]), Splat8(h0[1]), kBitLanes8[h0[2 + k]]));
        s.Put(4 + k, Select(Splat8(h1[0]), Splat8(h1[1]), kBitLanes8[h1[2 + k]]));
      }
    }
    s.Finish();
    f.in += 12;
  }
  return true;
}

// Eight pixels from two pattern bytes of four fields each.
inline uint64_t FourRow(const uint64_t c[4], uint8_t first, uint8_t second) {
  const FieldLanes8 a = kFieldLanes8[first];
  const FieldLanes8 z = kFieldLanes8[second];
  return SelectFour(c, a.low | static_cast<uint64_t>(z.low) << 32, a.high | static_cast<uint64_t>(z.high) << 32);
}
// Eight pixels from one pattern byte, each field two pixels wide.
inline uint64_t FourRowDoubled(const uint64_t c[4], uint8_t pattern) {
  const FieldLanes8x2 a = kFieldLanes8x2[pattern];
  return SelectFour(c, a.low, a.high);
}
// Four pixels from one pattern byte.
inline uint32_t FourQuadRow(const uint32_t c[4], uint8_t pattern) {
  const FieldLanes8 a = kFieldLanes8[pattern];
  return SelectFour(c, a.low, a.high);
}

template <typename M>
bool FourColour(Frame8& f, const Block& b) {
  if (!f.Has(8)) return false;
  const uint8_t* p = f.in;
  const uint64_t c[4] = {Splat8(p[0]), Splat8(p[1]), Splat8(p[2]), Splat8(p[3])};
  const uint8_t* pat = p + 4;
  if (p[0] <= p[1] && p[2] <= p[3]) {
    if (!f.Has(20)) return false;
    auto s = MakeSink<M>(f, b);
    for (int y = 0; y < 8; ++y) s.Put(y, FourRow(c, pat[2 * y], pat[2 * y + 1]));
    s.Finish();
    f.in += 20;
  } else if (p[0] <= p[1]) {
    auto s = MakeSink<M>(f, b);
    for (int j = 0; j < 4; ++j) {
      const uint64_t row = FourRowDoubled(c, pat[j]);
      s.Put(2 * j, row);
      s.Put(2 * j + 1, row);
    }
    s.Finish();
    f.in += 8;
  } else if (p[2] <= p[3]) {
    if (!f.Has(12)) return false;
    auto s = MakeSink<M>(f, b);
    for (int y = 0; y < 8; ++y) s.Put(y, FourRowDoubled(c, pat[y]));
    s.Finish();
    f.in += 12;
  } else {
    if (!f.Has(12)) return false;
    auto s = MakeSink<M>(f, b);
    for (int j = 0; j < 4; ++j) {
      const uint64_t row = FourRow(c, pat[2 * j], pat[2 * j + 1]);
      s.Put(2 * j, row);
      s.Put(2 * j + 1, row);
    }
    s.Finish();
    f.in += 12;
  }
  return true;
}

inline void SplatFour(uint32_t c[4], const uint8_t* colours) {
  for (int i = 0; i < 4; ++i) c[i] = Splat8x4(colours[i]);
}

template <typename M>
bool FourColourSplit(Frame8& f, const Block& b) {
  if (!f.Has(24)) return false;
  const uint8_t* p = f.in;
  if (p[0] <= p[1]) {
    if (!f.Has(32)) return false;
    // Quadrant records of 8 bytes: top-left, bottom-left, top-right, bottom-right.
    auto s = MakeSink<M>(f, b);
    for (int v = 0; v < 2; ++v) {
      const uint8_t* left = p + 8 * v;
      const uint8_t* right = p + 8 * (2 + v);
      uint32_t cl[4], cr[4];
      SplatFour(cl, left);
      SplatFour(cr, right);
      for (int k = 0; k < 4; ++k)
        s.Put(4 * v + k,
              FourQuadRow(cl, left[4 + k]) | static_cast<uint64_t>(FourQuadRow(cr, right[4 + k])) << 32);
    }
    s.Finish();
    f.in += 32;
  } else {
    // Half records of 12 bytes: four colours, eight pattern bytes.
    const uint8_t* h0 = p;
    const uint8_t* h1 = p + 12;
    auto s = MakeSink<M>(f, b);
    if (p[12] <= p[13]) {
      uint32_t cl[4], cr[4];
      SplatFour(cl, h0);
      SplatFour(cr, h1);
      for (int y = 0; y < 8; ++y)
        s.Put(y, FourQuadRow(cl, h0[4 + y]) | static_cast<uint64_t>(FourQuadRow(cr, h1[4 + y])) << 32);
    } else {
      const uint64_t ct[4] = {Splat8(h0[0]), Splat8(h0[1]), Splat8(h0[2]), Splat8(h0[3])};
      const uint64_t cb[4] = {Splat8(h1[0]), Splat8(h1[1]), Splat8(h1[2]), Splat8(h1[3])};
      for (int k = 0; k < 4; ++k) {
        s.Put(k, FourRow(ct, h0[4 + 2 * k], h0[5 + 2 * k]));
        s.Put(4 + k, FourRow(cb, h1[4 + 2 * k], h1[5 + 2 * k]));
      }
    }
    s.Finish();
    f.in += 24;
  }
  return true;
}

template <typename M>
bool Raw(Frame8& f, const Block& b) {
  if (!f.Has(64)) return false;
  auto s = MakeSink<M>(f, b);
  for (int y = 0; y < 8; ++y) s.Put(y, Load64(f.in + 8 * y));
  s.Finish();
  f.in += 64;
  return true;
}

template <typename M>
bool RawDoubled(Frame8& f, const Block& b) {
  if (!f.Has(16)) return false;
  auto s = MakeSink<M>(f, b);
  for (int j = 0; j < 4; ++j) {
    const uint64_t row = DoubleBytes(Load32(f.in + 4 * j));
    s.Put(2 * j, row);
    s.Put(2 * j + 1, row);
  }
  s.Finish();
  f.in += 16;
  return true;
}

template <typename M>
bool FourSquares(Frame8& f, const Block& b) {
  if (!f.Has(4)) return false;
  const uint8_t* p = f.in;
  const uint64_t top = Splat8x4(p[0]) | static_cast<uint64_t>(Splat8x4(p[1])) << 32;
  const uint64_t bottom = Splat8x4(p[2]) | static_cast<uint64_t>(Splat8x4(p[3])) << 32;
  auto s = MakeSink<M>(f, b);
  for (int y = 0; y < 4; ++y) s.Put(y, top);
  for (int y = 4; y < 8; ++y) s.Put(y, bottom);
  s.Finish();
  f.in += 4;
  return true;
}

template <typename M>
bool Fill(Frame8& f, const Block& b) {
  if (!f.Has(1)) return false;
  const uint64_t row = Splat8(*f.in++);
  auto s = MakeSink<M>(f, b);
  for (int y = 0; y < 8; ++y) s.Put(y, row);
  s.Finish();
  return true;
}

// The checkerboard is the same at both heights: output rows alternate.
template <typename M>
bool Dither(Frame8& f, const Block& b) {
  if (!f.Has(2)) return false;
  constexpr uint64_t kOddPixels = 0xFF00FF00FF00FF00ull;
  const uint64_t a = Splat8(f.in[0]);
  const uint64_t c = Splat8(f.in[1]);
  const uint64_t even = Select(a, c, kOddPixels);
  const uint64_t odd = Select(c, a, kOddPixels);
  f.in += 2;
  auto s = MakeSink<M>(f, b);
  for (int row = 0; row < M::kRows; ++row) s.PutOut(row, row & 1 ? odd : even);
  s.Finish();
  return true;
}

// Indexed by block type. A 6 reaches a handler only as a high nibble, which
// no movie holds: that block stays unchanged.
template <typename M>
constexpr BlockHandler<Frame8> kHandlers[16] = {
    CopyPrevious<M>, Unchanged<M>,      CopyAhead<M>,   CopyBehind<M>,
    CopyPreviousNear<M>, CopyPreviousFar<M>, Unchanged<M>, TwoColour<M>,
    TwoColourSplit<M>, FourColour<M>,   FourColourSplit<M>, Raw<M>,
    RawDoubled<M>,   FourSquares<M>,    Fill<M>,        Dither<M>,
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
  static constexpr HandlerTables<Frame8> kTables{kHandlers<Mode<kHalf, true>>,
                                                 kHandlers<Mode<kHalf, false>>};
  WalkBlocks<Frame8, 8, static_cast<int>(kRows), true>(frame, map, kRows * y_rows, x, w, h, kTables);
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

// Hi-colour opVideo17 decoder: 16-bit pixels, a main stream and a vector
// stream, layout flags in bit 15 of colour words, type 6 as CopyFar.
#include "decoders/decoders.h"

#include <cstdint>
#include <type_traits>

#include "decoders/block_tables.h"
#include "decoders/block_walk.h"

namespace {

using namespace decoders_internal;

constexpr uint16_t kFlag = 0x8000;  // layout flag of a colour word; not part of the colour
constexpr int kBlockBytes = 16;     // 8 pixels of 2 bytes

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
    Store64(dst + y * stride, lo);
    Store64(dst + y * stride + 8, hi);
  }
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
  void Finish() {
    for (int i = 0; i < rows; ++i) {
      Store64(dst + i * stride, held[i][0]);
      Store64(dst + i * stride + 8, held[i][1]);
    }
  }
};

template <bool kFast>
struct Mode {
  static constexpr bool fast = kFast;
  using Sink = std::conditional_t<kFast, DirectSink, ClippedSink>;
};

template <typename M>
typename M::Sink MakeSink(Frame16& f, const Block& b) {
  return typename M::Sink(f.target.front + b.offset, f.target.row_bytes, b.rows);
}

inline uint16_t Word(const uint8_t* p, int i) { return Load16(p + 2 * i); }
inline uint16_t Clear(uint16_t c) { return static_cast<uint16_t>(c & ~kFlag); }
inline bool Flag(uint16_t c) { return (c & kFlag) != 0; }

// Copies the block from `buffer` at (dx, dy) pixels and rows. Row by row from
// the top; when the source range meets the block itself (only CopyFar can do
// that) each row goes left to right in 4-byte units, each read before it is
// written, so a unit sees what this copy already wrote. A source whose rows do
// not all lie inside the buffer leaves the block unchanged.
template <typename M>
void CopyBlock(Frame16& f, const Block& b, const uint8_t* buffer, int dx, int dy) {
  const ptrdiff_t stride = f.target.row_bytes;
  const ptrdiff_t delta = dy * stride + 2 * dx;
  const ptrdiff_t source = b.offset + delta;
  if (static_cast<size_t>(source) > b.source_limit) return;
  const uint8_t* src = buffer + source;
  uint8_t* dst = f.target.front + b.offset;
  const int rows = M::fast ? 8 : b.rows;
  const ptrdiff_t reach = 7 * stride + kBlockBytes;
  if (buffer == f.target.front && delta > -reach && delta < reach) {
    for (int y = 0; y < rows; ++y)
      for (int unit = 0; unit < kBlockBytes; unit += 4)
        Store32(dst + y * stride + unit, Load32(src + y * stride + unit));
    return;
  }
  for (int y = 0; y < rows; ++y) {
    const uint64_t lo = Load64(src + y * stride);
    const uint64_t hi = Load64(src + y * stride + 8);
    Store64(dst + y * stride, lo);
    Store64(dst + y * stride + 8, hi);
  }
}

template <typename M>
bool CopyPrevious(Frame16& f, const Block& b) {
  CopyBlock<M>(f, b, f.target.back, 0, 0);
  return true;
}

template <typename M>
bool Unchanged(Frame16&, const Block&) {
  return true;
}

template <typename M>
bool CopyAhead(Frame16& f, const Block& b) {
  if (!f.vectors.Has(1)) return false;
  const Vector v = kAheadVectors[*f.vectors.pos++];
  CopyBlock<M>(f, b, f.target.front, v.dx, v.dy);
  return true;
}

template <typename M>
bool CopyBehind(Frame16& f, const Block& b) {
  if (!f.vectors.Has(1)) return false;
  const Vector v = kAheadVectors[*f.vectors.pos++];
  CopyBlock<M>(f, b, f.target.front, -v.dx, -v.dy);
  return true;
}

template <typename M>
bool CopyPreviousNear(Frame16& f, const Block& b) {
  if (!f.vectors.Has(1)) return false;
  const int code = *f.vectors.pos++;
  CopyBlock<M>(f, b, f.target.back, (code & 15) - 8, (code >> 4) - 8);
  return true;
}

// CopyPreviousFar (back buffer) and CopyFar (front buffer): two signed bytes.
template <typename M, bool kFront>
bool CopyFarVector(Frame16& f, const Block& b) {
  if (!f.main.Has(2)) return false;
  const int dx = static_cast<int8_t>(f.main.pos[0]);
  const int dy = static_cast<int8_t>(f.main.pos[1]);
  f.main.pos += 2;
  CopyBlock<M>(f, b, kFront ? f.target.front : f.target.back, dx, dy);
  return true;
}

inline unsigned Nibble(const uint8_t* pattern, int k) { return (pattern[k >> 1] >> (4 * (k & 1))) & 15; }

template <typename M>
bool TwoColour(Frame16& f, const Block& b) {
  if (!f.main.Has(6)) return false;
  const uint8_t* p = f.main.pos;
  const uint16_t a = Word(p, 0);
  const uint16_t c = Word(p, 1);
  if (!Flag(a)) {
    if (!f.main.Has(12)) return false;
    const uint64_t ca = Splat16(a);
    const uint64_t cb = Splat16(c);
    auto s = MakeSink<M>(f, b);
    for (int y = 0; y < 8; ++y) {
      const Lanes16 m = kBitLanes16[p[4 + y]];
      s.Put(y, Select(ca, cb, m.lo), Select(ca, cb, m.hi));
    }
    s.Finish();
    f.main.pos += 12;
  } else {
    const uint64_t ca = Splat16(Clear(a));
    const uint64_t cb = Splat16(Clear(c));
    auto s = MakeSink<M>(f, b);
    for (int j = 0; j < 4; ++j) {
      const Lanes16 m = kNibbleLanes16x2[Nibble(p + 4, j)];
      const uint64_t lo = Select(ca, cb, m.lo);
      const uint64_t hi = Select(ca, cb, m.hi);
      s.Put(2 * j, lo, hi);
      s.Put(2 * j + 1, lo, hi);
    }
    s.Finish();
    f.main.pos += 6;
  }
  return true;
}

// Row k of a 4 x 4 two-colour area with a 16-bit pattern at `pattern`.
inline uint64_t QuadRow(uint16_t a, uint16_t c, const uint8_t* pattern, int k) {
  return Select(Splat16(a), Splat16(c), kNibbleLanes16[Nibble(pattern, k)]);
}

template <typename M>
bool TwoColourSplit(Frame16& f, const Block& b) {
  if (!f.main.Has(16)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
  if (!Flag(Word(p, 0))) {
    if (!f.main.Has(24)) return false;
    // Quadrant records of 6 bytes (A, B, u16 pattern), colours as read:
    // top-left, bottom-left, top-right, bottom-right.
    for (int v = 0; v < 2; ++v) {
      const uint8_t* left = p + 6 * v;
      const uint8_t* right = p + 6 * (2 + v);
      for (int k = 0; k < 4; ++k)
        s.Put(4 * v + k, QuadRow(Word(left, 0), Word(left, 1), left + 4, k),
              QuadRow(Word(right, 0), Word(right, 1), right + 4, k));
    }
    s.Finish();
    f.main.pos += 24;
    return true;
  }
  // Half records of 8 bytes: A, B, u32 pattern.
  const uint8_t* h0 = p;
  const uint8_t* h1 = p + 8;
  const uint16_t a0 = Clear(Word(h0, 0));
  const uint16_t b0 = Clear(Word(h0, 1));
  if (!Flag(Word(h1, 0))) {
    // Left and right halves; the right half's colours keep bit 15.
    const uint16_t a1 = Word(h1, 0);
    const uint16_t b1 = Word(h1, 1);
    for (int y = 0; y < 8; ++y) s.Put(y, QuadRow(a0, b0, h0 + 4, y), QuadRow(a1, b1, h1 + 4, y));
  } else {
    // Top and bottom halves, one pattern byte per row; all colours cleared.
    const uint64_t ca0 = Splat16(a0), cb0 = Splat16(b0);
    const uint64_t ca1 = Splat16(Clear(Word(h1, 0))), cb1 = Splat16(Clear(Word(h1, 1)));
    for (int k = 0; k < 4; ++k) {
      const Lanes16 m0 = kBitLanes16[h0[4 + k]];
      const Lanes16 m1 = kBitLanes16[h1[4 + k]];
      s.Put(k, Select(ca0, cb0, m0.lo), Select(ca0, cb0, m0.hi));
      s.Put(4 + k, Select(ca1, cb1, m1.lo), Select(ca1, cb1, m1.hi));
    }
  }
  s.Finish();
  f.main.pos += 16;
  return true;
}

// Four pixels from one pattern byte of four fields.
inline uint64_t FourQuad(const uint64_t c[4], uint8_t pattern) {
  const FieldLanes16 m = kFieldLanes16[pattern];
  return SelectFour(c, m.low, m.high);
}

inline void SplatColours(uint64_t c[4], uint16_t c0, uint16_t c1, uint16_t c2, uint16_t c3) {
  c[0] = Splat16(c0);
  c[1] = Splat16(c1);
  c[2] = Splat16(c2);
  c[3] = Splat16(c3);
}

template <typename M>
bool FourColour(Frame16& f, const Block& b) {
  if (!f.main.Has(12)) return false;
  const uint8_t* p = f.main.pos;
  const uint16_t w0 = Word(p, 0);
  const uint16_t w2 = Word(p, 2);
  // C0 and C2 carry the layout and are stored cleared; C1 and C3 as read.
  uint64_t c[4];
  SplatColours(c, Clear(w0), Word(p, 1), Clear(w2), Word(p, 3));
  const uint8_t* pat = p + 8;
  auto s = MakeSink<M>(f, b);
  size_t used;
  if (!Flag(w0) && !Flag(w2)) {
    if (!f.main.Has(24)) return false;
    for (int y = 0; y < 8; ++y) s.Put(y, FourQuad(c, pat[2 * y]), FourQuad(c, pat[2 * y + 1]));
    used = 24;
  } else if (!Flag(w0)) {
    for (int j = 0; j < 4; ++j) {
      const FieldLanes16x2 m = kFieldLanes16x2[pat[j]];
      const uint64_t lo = SelectFour(c, m.low.lo, m.high.lo);
      const uint64_t hi = SelectFour(c, m.low.hi, m.high.hi);
      s.Put(2 * j, lo, hi);
      s.Put(2 * j + 1, lo, hi);
    }
    used = 12;
  } else if (!Flag(w2)) {
    if (!f.main.Has(16)) return false;
    for (int y = 0; y < 8; ++y) {
      const FieldLanes16x2 m = kFieldLanes16x2[pat[y]];
      s.Put(y, SelectFour(c, m.low.lo, m.high.lo), SelectFour(c, m.low.hi, m.high.hi));
    }
    used = 16;
  } else {
    if (!f.main.Has(16)) return false;
    for (int j = 0; j < 4; ++j) {
      const uint64_t lo = FourQuad(c, pat[2 * j]);
      const uint64_t hi = FourQuad(c, pat[2 * j + 1]);
      s.Put(2 * j, lo, hi);
      s.Put(2 * j + 1, lo, hi);
    }
    used = 16;
  }
  s.Finish();
  f.main.pos += used;
  return true;
}

template <typename M>
bool FourColourSplit(Frame16& f, const Block& b) {
  if (!f.main.Has(32)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
  if (!Flag(Word(p, 0))) {
    if (!f.main.Has(48)) return false;
    // Quadrant records of 12 bytes, colours as read: top-left, bottom-left,
    // top-right, bottom-right.
    for (int v = 0; v < 2; ++v) {
      const uint8_t* left = p + 12 * v;
      const uint8_t* right = p + 12 * (2 + v);
      uint64_t cl[4], cr[4];
      SplatColours(cl, Word(left, 0), Word(left, 1), Word(left, 2), Word(left, 3));
      SplatColours(cr, Word(right, 0), Word(right, 1), Word(right, 2), Word(right, 3));
      for (int k = 0; k < 4; ++k) s.Put(4 * v + k, FourQuad(cl, left[8 + k]), FourQuad(cr, right[8 + k]));
    }
    s.Finish();
    f.main.pos += 48;
    return true;
  }
  // Half records of 16 bytes: four colours, eight pattern bytes. The first
  // record's C0 is always stored cleared.
  const uint8_t* h0 = p;
  const uint8_t* h1 = p + 16;
  const uint16_t second = Word(h1, 0);
  uint64_t c0[4], c1[4];
  SplatColours(c0, Clear(Word(h0, 0)), Word(h0, 1), Word(h0, 2), Word(h0, 3));
  if (!Flag(second)) {
    SplatColours(c1, second, Word(h1, 1), Word(h1, 2), Word(h1, 3));
    for (int y = 0; y < 8; ++y) s.Put(y, FourQuad(c0, h0[8 + y]), FourQuad(c1, h1[8 + y]));
  } else {
    SplatColours(c1, Clear(second), Word(h1, 1), Word(h1, 2), Word(h1, 3));
    for (int k = 0; k < 4; ++k) {
      s.Put(k, FourQuad(c0, h0[8 + 2 * k]), FourQuad(c0, h0[9 + 2 * k]));
      s.Put(4 + k, FourQuad(c1, h1[8 + 2 * k]), FourQuad(c1, h1[9 + 2 * k]));
    }
  }
  s.Finish();
  f.main.pos += 32;
  return true;
}

template <typename M>
bool Raw(Frame16& f, const Block& b) {
  if (!f.main.Has(128)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
  for (int y = 0; y < 8; ++y) s.Put(y, Load64(p + 16 * y), Load64(p + 16 * y + 8));
  s.Finish();
  f.main.pos += 128;
  return true;
}

template <typename M>
bool RawDoubled(Frame16& f, const Block& b) {
  if (!f.main.Has(32)) return false;
  const uint8_t* p = f.main.pos;
  auto s = MakeSink<M>(f, b);
  for (int j = 0; j < 4; ++j) {
    const uint64_t lo = DoubleWords(Load32(p + 8 * j));
    const uint64_t hi = DoubleWords(Load32(p + 8 * j + 4));
    s.Put(2 * j, lo, hi);
    s.Put(2 * j + 1, lo, hi);
  }
  s.Finish();
  f.main.pos += 32;
  return true;
}

template <typename M>
bool FourSquares(Frame16& f, const Block& b) {
  if (!f.main.Has(8)) return false;
  const uint8_t* p = f.main.pos;
  const uint64_t tl = Splat16(Word(p, 0)), tr = Splat16(Word(p, 1));
  const uint64_t bl = Splat16(Word(p, 2)), br = Splat16(Word(p, 3));
  auto s = MakeSink<M>(f, b);
  for (int y = 0; y < 4; ++y) s.Put(y, tl, tr);
  for (int y = 4; y < 8; ++y) s.Put(y, bl, br);
  s.Finish();
  f.main.pos += 8;
  return true;
}

template <typename M>
bool Fill(Frame16& f, const Block& b) {
  if (!f.main.Has(2)) return false;
  const uint64_t row = Splat16(Word(f.main.pos, 0));
  auto s = MakeSink<M>(f, b);
  for (int y = 0; y < 8; ++y) s.Put(y, row, row);
  s.Finish();
  f.main.pos += 2;
  return true;
}

// Indexed by block type; type 15 has no picture and stays unchanged.
template <typename M>
constexpr BlockHandler<Frame16> kHandlers[16] = {
    CopyPrevious<M>,     Unchanged<M>,           CopyAhead<M>,          CopyBehind<M>,
    CopyPreviousNear<M>, CopyFarVector<M, false>, CopyFarVector<M, true>, TwoColour<M>,
    TwoColourSplit<M>,   FourColour<M>,          FourColourSplit<M>,    Raw<M>,
    RawDoubled<M>,       FourSquares<M>,         Fill<M>,               Unchanged<M>,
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
  const size_t vector_offset = Load16(data.data);
  if (vector_offset < 2 || vector_offset > data.size) return false;

  const uint64_t row_bytes = buffers.row_bytes;
  const uint64_t rows = buffers.buffer_height;
  if (buffers.front == nullptr || buffers.back == nullptr || row_bytes == 0 || rows == 0) return true;
  if (rows > kMaxBufferBytes / row_bytes || y_rows >= rows) return true;
  Frame16 frame{{buffers.front, buffers.back, static_cast<ptrdiff_t>(row_bytes), row_bytes * rows},
                {data.data + 2, data.data + vector_offset},
                {data.data + vector_offset, data.data + data.size}};
  static constexpr HandlerTables<Frame16> kTables{kHandlers<Mode<true>>, kHandlers<Mode<false>>};
  WalkBlocks<Frame16, kBlockBytes, 8, false>(frame, map, 8 * y_rows, x, w, h, kTables);
  return true;
}

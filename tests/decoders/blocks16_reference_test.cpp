// DecodeBlocks16 against a plain per-pixel decoder over seeded random
// frames: random maps, main and vector streams (so every layout flag and
// type 15 occur, and copies reach outside the buffer), buffers whose height
// is not a multiple of 8, rectangles past the edges, truncated streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decoders/decoders.h"
#include "tests/decoders/decoder_test_util.h"

namespace {

using decoder_test::ExactBytes;

// A cursor over bytes[pos, end). At and Word index from pos and check nothing, so callers ask Has
// first. Has subtracts unsigned values and needs pos <= end.
struct Stream {
  const std::vector<uint8_t>& bytes;
  size_t pos, end;
  bool Has(size_t n) const { return end - pos >= n; }
  uint8_t At(size_t i) const { return bytes[pos + i]; }
  // The index counts words, not bytes, so a record at byte offset rec is read as Word(rec / 2).
  uint16_t Word(size_t i) const { return static_cast<uint16_t>(bytes[pos + 2 * i] | bytes[pos + 2 * i + 1] << 8); }
};

bool Flag(uint16_t c) { return c & 0x8000; }
uint16_t Clear(uint16_t c) { return c & 0x7FFF; }
// Bits run from the lowest up and carry on into the following bytes: first = 4, i = 10 is bit 2 of
// byte 5.
int Bit(const Stream& s, size_t first, int i) { return s.At(first + i / 8) >> (i % 8) & 1; }
// Fields also run from the low bits up: 0xE4 yields 0, 1, 2, 3 and 0x1B yields 3, 2, 1, 0.
int Field(const Stream& s, size_t first, int i) { return s.At(first + i / 4) >> (2 * (i % 4)) & 3; }

// The 8 x 8 picture of a patterned or plain block; false when the main
// stream runs out.
bool Picture(int type, Stream& in, uint16_t pix[8][8]) {
  // Bytes of the shortest layout of each type, enough to read the flag words before the layout is
  // known. Longer layouts ask Has again once used is set.
  static const int kMinimum[16] = {0, 0, 0, 0, 0, 0, 0, 6, 16, 12, 32, 128, 32, 8, 2, 0};
  if (!in.Has(kMinimum[type])) return false;
  size_t used = 0;
  switch (type) {
    case 7: {
      const uint16_t a = in.Word(0), b = in.Word(1);
      if (!Flag(a)) {
        used = 12;
        if (!in.Has(used)) return false;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) pix[y][x] = Bit(in, 4 + y, x) ? b : a;
      } else {
        used = 6;
        // One bit per 2 x 2 square, row by row: pixel x = 5, y = 2 uses bit 1 * 4 + 2 = 6.
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) pix[y][x] = Bit(in, 4, (y / 2) * 4 + x / 2) ? Clear(b) : Clear(a);
      }
      break;
    }
    case 8:
      if (!Flag(in.Word(0))) {
        used = 24;
        if (!in.Has(used)) return false;
        // Four records of two colours and 16 bits. q goes down before it goes across: top left,
        // bottom left, top right, bottom right.
        for (int q = 0; q < 4; ++q) {
          const size_t rec = 6 * q;
          for (int i = 0; i < 16; ++i)
            pix[4 * (q % 2) + i / 4][4 * (q / 2) + i % 4] = Bit(in, rec + 4, i) ? in.Word(rec / 2 + 1) : in.Word(rec / 2);
        }
      } else {
        used = 16;
        // Word 4 is the first colour of the second 8-byte record; its bit 15 picks the split.
        const bool top_bottom = Flag(in.Word(4));
        for (int h = 0; h < 2; ++h) {
          const size_t rec = 8 * h;
          uint16_t a = in.Word(rec / 2), b = in.Word(rec / 2 + 1);
          // In a left and right split the second record's b keeps bit 15. Its a has the bit clear
          // already, or the split would be top and bottom.
          if (h == 0 || top_bottom) a = Clear(a), b = Clear(b);
          for (int i = 0; i < 32; ++i) {
            // Bit 13 lands on row 1, column 5 of the upper half, or on row 3, column 1 of the left
            // half.
            const uint16_t c = Bit(in, rec + 4, i) ? b : a;
            if (top_bottom) pix[4 * h + i / 8][i % 8] = c;
            else pix[i / 4][4 * h + i % 4] = c;
          }
        }
      }
      break;
    case 9: {
      const bool f0 = Flag(in.Word(0)), f2 = Flag(in.Word(2));
      // Eight bytes of colours, then 16, 4 or 8 bytes of fields.
      used = !f0 && !f2 ? 24 : !f0 ? 12 : 16;
      if (!in.Has(used)) return false;
      // Colours 0 and 2 carry the layout flags and lose bit 15; colours 1 and 3 are used as read.
      const uint16_t c[4] = {Clear(in.Word(0)), in.Word(1), Clear(in.Word(2)), in.Word(3)};
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          int v;
          // The four layouts give a field to one pixel, a 2 x 2 square, a cell two wide and one
          // high, and a cell one wide and two high.
          if (!f0 && !f2) v = Field(in, 8 + 2 * y, x);
          else if (!f0) v = Field(in, 8 + y / 2, x / 2);
          else if (!f2) v = Field(in, 8 + y, x / 2);
          else v = Field(in, 8 + 2 * (y / 2), x);
          pix[y][x] = c[v];
        }
      break;
    }
    case 10:
      if (!Flag(in.Word(0))) {
        used = 48;
        if (!in.Has(used)) return false;
        // Four records of four colours and four field bytes, one byte per quadrant row, in the
        // same down-then-across order as type 8.
        for (int q = 0; q < 4; ++q) {
          const size_t rec = 12 * q;
          for (int k = 0; k < 4; ++k)
            for (int f = 0; f < 4; ++f)
              pix[4 * (q % 2) + k][4 * (q / 2) + f] = in.Word(rec / 2 + Field(in, rec + 8 + k, f));
        }
      } else {
        used = 32;
        const bool top_bottom = Flag(in.Word(8));
        for (int h = 0; h < 2; ++h) {
          const size_t rec = 16 * h;
          uint16_t c[4] = {in.Word(rec / 2), in.Word(rec / 2 + 1), in.Word(rec / 2 + 2), in.Word(rec / 2 + 3)};
          // Unlike type 8, only the colour that holds a flag is cleared; c[1] to c[3] keep bit 15
          // in both halves.
          if (h == 0 || top_bottom) c[0] = Clear(c[0]);
          if (top_bottom) {
            for (int k = 0; k < 4; ++k)
              for (int x = 0; x < 8; ++x) pix[4 * h + k][x] = c[Field(in, rec + 8 + 2 * k, x)];
          } else {
            for (int k = 0; k < 8; ++k)
              for (int f = 0; f < 4; ++f) pix[k][4 * h + f] = c[Field(in, rec + 8 + k, f)];
          }
        }
      }
      break;
    case 11:
      used = 128;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = in.Word(8 * y + x);
      break;
    case 12:
      used = 32;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = in.Word(4 * (y / 2) + x / 2);
      break;
    case 13:
      used = 8;
      // The four words go across before down, unlike the quadrant records of types 8 and 10.
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = in.Word(2 * (y / 4) + x / 4);
      break;
    case 14:
      used = 2;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = in.Word(0);
      break;
  }
  // The stream moves only on success, so a block that runs out takes nothing.
  in.pos += used;
  return true;
}

// Decodes straight into front, which belongs to the caller. Offsets are linear bytes into the
// whole buffer, signed so that a copy source before its start shows as negative.
struct Reference {
  std::vector<uint8_t>& front;
  const std::vector<uint8_t>& back;
  int64_t row_bytes, rows;

  void Put(int64_t at, uint16_t v) {
    front[at] = static_cast<uint8_t>(v);
    front[at + 1] = static_cast<uint8_t>(v >> 8);
  }

  // Draws one block at block column bx and pixel row top. False means a stream ran out and the
  // frame must end; a block that is skipped still returns true.
  bool Block(int type, Stream& main, Stream& vectors, int64_t bx, int64_t top) {
    if (type == 1 || type == 15) return true;
    // Columns are all or nothing, while rows are cut one by one: top = 8 in 12 rows leaves inside
    // = 4.
    const bool visible = (bx + 1) * 16 <= row_bytes;
    int inside = 0;
    for (int y = 0; y < 8; ++y)
      if (top + y < rows) ++inside;
    if (type <= 6) {
      int dx = 0, dy = 0;
      bool from_back = type == 0 || type == 4 || type == 5;
      if (type >= 2 && type <= 4) {
        if (!vectors.Has(1)) return false;
        const int b = vectors.At(0);
        vectors.pos += 1;
        if (type == 4) {
          dx = (b & 15) - 8, dy = (b >> 4) - 8;
        } else {
          // Below 56 the vector is 8 to 14 right and 0 to 7 down. From 56 it is -14 to 14 across
          // and 8 to 14 down: 255 gives 199 % 29 - 14 = 11 and 199 / 29 + 8 = 14.
          dx = b < 56 ? 8 + b % 7 : -14 + (b - 56) % 29;
          dy = b < 56 ? b / 7 : 8 + (b - 56) / 29;
          if (type == 3) dx = -dx, dy = -dy;
        }
      } else if (type >= 5) {
        if (!main.Has(2)) return false;
        dx = static_cast<int8_t>(main.At(0));
        dy = static_cast<int8_t>(main.At(1));
        main.pos += 2;
      }
      // Tested after the vector is taken, so that blocks outside the buffer still advance the
      // streams.
      if (!visible || inside == 0) return true;
      const int64_t dst = top * row_bytes + bx * 16;
      const int64_t src = dst + dy * row_bytes + 2 * dx;
      // One source byte outside the buffer skips the whole copy. Only the buffer's ends count: a
      // source may run across a row's edge into the neighbouring row.
      if (src < 0 || src + (inside - 1) * row_bytes + 16 > row_bytes * rows) return true;
      const std::vector<uint8_t>& source = from_back ? back : front;
      // Two-pixel units, each read before it is written.
      for (int y = 0; y < inside; ++y)
        for (int u = 0; u < 16; u += 4) {
          uint8_t unit[4];
          for (int i = 0; i < 4; ++i) unit[i] = source[src + y * row_bytes + u + i];
          for (int i = 0; i < 4; ++i) front[dst + y * row_bytes + u + i] = unit[i];
        }
      return true;
    }
    uint16_t pix[8][8];
    if (!Picture(type, main, pix)) return false;
    if (!visible) return true;
    for (int y = 0; y < inside; ++y)
      for (int x = 0; x < 8; ++x) Put((top + y) * row_bytes + bx * 16 + 2 * x, pix[y][x]);
    return true;
  }

  void Decode(const std::vector<uint8_t>& map, const std::vector<uint8_t>& data, int64_t x, int64_t y, int64_t w,
              int64_t h) {
    const size_t vector_offset = data[0] | data[1] << 8;
    // The main stream ends where the vector stream starts. This needs 2 <= vector_offset <=
    // data.size(), which the test's data keeps.
    Stream main{data, 2, vector_offset}, vectors{data, vector_offset, data.size()};
    size_t m = 0;
    for (int64_t r = 0; r < h; ++r) {
      const int64_t top = 8 * (y + r);
      if (top >= rows) return;
      for (int64_t p = 0; p < w / 2; ++p) {
        if (m == map.size()) return;
        const int code = map[m++];
        // The low four bits are the left block and go first; if it fails, the right block is not
        // drawn either.
        if (!Block(code & 15, main, vectors, x + 2 * p, top)) return;
        if (!Block(code >> 4, main, vectors, x + 2 * p + 1, top)) return;
      }
    }
  }
};

TEST(DecodeBlocks16Reference, RandomFramesMatchThePerPixelDecoder) {
  std::mt19937 rng(16161616);
  // The engine's sequence is fixed by the standard but the distribution's mapping is not, so an
  // iteration number repeats a frame only with the same standard library.
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iteration = 0; iteration < 2000; ++iteration) {
    SCOPED_TRACE(iteration);
    const uint32_t columns = uniform(2, 10);
    const uint32_t block_rows = uniform(1, 8);
    const uint32_t row_bytes = 16 * columns;
    uint32_t rows = 8 * block_rows;
    if (uniform(0, 3) == 0) rows = uniform(1, rows);
    uint32_t w = 2 * uniform(1, columns / 2), h = uniform(1, block_rows);
    uint32_t x = uniform(0, columns - w), y = uniform(0, block_rows - h);
    if (uniform(0, 9) == 0) x += uniform(1, 3), w += 2 * uniform(0, 1);
    if (uniform(0, 9) == 0) y += uniform(0, 2), h += uniform(0, 2);

    std::vector<uint8_t> map(w / 2 * h);
    // The pairs drawn whole (both CopyPrevious; both leaving their pixels)
    // get a share of their own.
    constexpr uint8_t kWholePairs[] = {0x00, 0x11, 0xF1, 0x1F, 0xFF};
    for (uint8_t& b : map) b = static_cast<uint8_t>(uniform(0, 7) == 0 ? kWholePairs[uniform(0, 4)] : uniform(0, 255));
    // 128 bytes is the most a block takes from the main stream (type 11), and one the most from
    // the vectors, so only the cuts below make a stream run short.
    std::vector<uint8_t> main(128 * w * h), vectors(w * h);
    for (uint8_t& b : main) b = static_cast<uint8_t>(uniform(0, 255));
    for (uint8_t& b : vectors) b = static_cast<uint8_t>(uniform(0, 255));
    if (uniform(0, 4) == 0) map.resize(uniform(0, static_cast<int>(map.size())));
    if (uniform(0, 4) == 0) main.resize(uniform(0, static_cast<int>(main.size())));
    if (uniform(0, 4) == 0) vectors.resize(uniform(0, static_cast<int>(vectors.size())));
    // The vector offset has 16 bits and counts its own two bytes.
    main.resize(std::min<size_t>(main.size(), 0xFFFF - 2));
    std::vector<uint8_t> data = {static_cast<uint8_t>(2 + main.size()), static_cast<uint8_t>((2 + main.size()) >> 8)};
    data.insert(data.end(), main.begin(), main.end());
    data.insert(data.end(), vectors.begin(), vectors.end());

    ExactBytes front(size_t{row_bytes} * rows), back(size_t{row_bytes} * rows);
    for (size_t i = 0; i < front.size(); ++i) {
      front.data()[i] = static_cast<uint8_t>(uniform(0, 255));
      back.data()[i] = static_cast<uint8_t>(uniform(0, 255));
    }
    std::vector<uint8_t> want = front.Copy();
    // Braces matter here: aggregate initialisation keeps a temporary bound to the back member
    // alive as long as ref.
    Reference ref{want, back.Copy(), row_bytes, rows};
    ref.Decode(map, data, x, y, w, h);

    VideoBuffers vb;
    vb.front = front.data();
    vb.back = back.data();
    vb.row_bytes = row_bytes;
    vb.buffer_height = rows;
    vb.hi_colour = true;
    const ExactBytes map_bytes(map), data_bytes(data);
    // Streams and maps that run short still count as success.
    ASSERT_TRUE(DecodeBlocks16(vb, map_bytes.span(), data_bytes.span(), x, y, w, h, nullptr));
    const std::vector<uint8_t> got = front.Copy();
    // The whole buffer is compared, so a write outside the rectangle fails too.
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << "byte " << i % row_bytes << "," << i / row_bytes << " of " << row_bytes << "x"
                                 << rows << " rect " << x << "," << y << " " << w << "x" << h;
  }
}

}  // namespace

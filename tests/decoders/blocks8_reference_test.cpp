// DecodeBlocks8 and DecodeBlocks8Half against a plain per-pixel decoder over
// seeded random frames: random maps and block data (so every sub-mode, skip
// runs, high-nibble 6 and sources outside the buffer occur), buffers whose
// height is not a multiple of the block height, rectangles past the edges,
// and truncated maps and data.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decoders/decoders.h"
#include "tests/decoders/decoder_test_util.h"

namespace {

using decoder_test::ExactBytes;

// Decodes random frames twice, once with the decoder under test and once with a plain
// pixel-by-pixel one, and requires identical front buffers. Decode walks the map pair by pair and
// hands each nibble to Block, which either copies from a buffer by a vector or asks Picture for an
// 8 x 8 image and draws the rows that fit. One Reader carries the data position through them, so a
// block must move it by its exact size even when it draws nothing. Blocks are written in scan
// order, since later copies may read earlier ones.
struct Reader {
  const std::vector<uint8_t>& data;
  size_t pos = 0;
  // The subtraction is unsigned and relies on pos never passing the end, which holds because pos
  // moves only after a successful check.
  bool Has(size_t n) const { return data.size() - pos >= n; }
  uint8_t At(size_t i) const { return data[pos + i]; }
};

// Bits count from the lowest, so bit 0 is the leftmost pixel: i = 11 reads bit 3 of byte 1.
int Bit(const uint8_t* pattern, int i) { return pattern[i / 8] >> (i % 8) & 1; }
int Field(const uint8_t* pattern, int i) { return pattern[i / 4] >> (2 * (i % 4)) & 3; }

// The 8 x 8 picture of a patterned or plain block; false when the data runs out.
bool Picture(int type, Reader& in, uint8_t pix[8][8]) {
  // Smallest size of each type, checked before the colours that pick the sub-mode are read; longer
  // sub-modes check again. The zeros are types that Block handles without calling this function.
  static const int kMinimum[16] = {0, 0, 0, 0, 0, 0, 0, 4, 12, 8, 24, 64, 16, 4, 1, 2};
  if (!in.Has(kMinimum[type])) return false;
  std::vector<uint8_t> b(in.data.begin() + in.pos, in.data.end());
  size_t used = 0;
  switch (type) {
    case 7:
      // The order of the two colours picks the layout, and equal colours count as in order: 2 + 8
      // bytes with a bit per pixel, or else 2 + 2 bytes with a bit per 2 x 2 square.
      if (b[0] <= b[1]) {
        used = 10;
        if (!in.Has(used)) return false;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) pix[y][x] = Bit(&b[2 + y], x) ? b[1] : b[0];
      } else {
        used = 4;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) pix[y][x] = Bit(&b[2], (y / 2) * 4 + x / 2) ? b[1] : b[0];
      }
      break;
    case 8:
      if (b[0] <= b[1]) {
        used = 16;
        if (!in.Has(used)) return false;
        // Records go down first, then across: q = 1 is the bottom left quadrant, q = 2 the top
        // right.
        for (int q = 0; q < 4; ++q) {
          const uint8_t* rec = &b[4 * q];
          for (int i = 0; i < 16; ++i) pix[4 * (q % 2) + i / 4][4 * (q / 2) + i % 4] = Bit(rec + 2, i) ? rec[1] : rec[0];
        }
      } else {
        used = 12;
        for (int h = 0; h < 2; ++h) {
          const uint8_t* rec = &b[6 * h];
          for (int i = 0; i < 32; ++i) {
            const uint8_t c = Bit(rec + 2, i) ? rec[1] : rec[0];
            // The second record's colour order picks the split. Bit 13 of record 0 lands at row 3,
            // column 1 in a left half, but at row 1, column 5 in a top half.
            if (b[6] <= b[7]) pix[i / 4][4 * h + i % 4] = c;
            else pix[4 * h + i / 8][i % 8] = c;
          }
        }
      }
      break;
    case 9: {
      const bool first = b[0] <= b[1], second = b[2] <= b[3];
      // Four colours plus 16 bytes for single pixels, 4 for 2 x 2 squares, or 8 for either cell
      // shape: two wide when only the second pair is in order, two high when neither is.
      used = first && second ? 20 : first ? 8 : 12;
      if (!in.Has(used)) return false;
      const uint8_t* pat = &b[4];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          int v;
          if (first && second) v = Field(pat + 2 * y, x);
          else if (first) v = Field(pat + y / 2, x / 2);
          else if (second) v = Field(pat + y, x / 2);
          else v = Field(pat + 2 * (y / 2), x);
          pix[y][x] = b[v];
        }
      break;
    }
    case 10:
      if (b[0] <= b[1]) {
        used = 32;
        if (!in.Has(used)) return false;
        for (int q = 0; q < 4; ++q) {
          const uint8_t* rec = &b[8 * q];
          for (int k = 0; k < 4; ++k)
            for (int f = 0; f < 4; ++f) pix[4 * (q % 2) + k][4 * (q / 2) + f] = rec[Field(rec + 4 + k, f)];
        }
      } else {
        used = 24;
        for (int h = 0; h < 2; ++h) {
          const uint8_t* rec = &b[12 * h];
          if (b[12] <= b[13]) {
            for (int k = 0; k < 8; ++k)
              for (int f = 0; f < 4; ++f) pix[k][4 * h + f] = rec[Field(rec + 4 + k, f)];
          } else {
            for (int k = 0; k < 4; ++k)
              for (int x = 0; x < 8; ++x) pix[4 * h + k][x] = rec[Field(rec + 4 + 2 * k, x)];
          }
        }
      }
      break;
    case 11:
      used = 64;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = b[8 * y + x];
      break;
    case 12:
      used = 16;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = b[4 * (y / 2) + x / 2];
      break;
    case 13:
      used = 4;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = b[2 * (y / 4) + x / 4];
      break;
    case 14:
      used = 1;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = b[0];
      break;
    case 15:
      used = 2;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pix[y][x] = (x + y) % 2 ? b[1] : b[0];
      break;
  }
  in.pos += used;
  return true;
}

struct Reference {
  std::vector<uint8_t>& front;
  const std::vector<uint8_t>& back;
  int64_t row_bytes, rows;
  bool half;

  int BlockRows() const { return half ? 4 : 8; }

  // False when the data runs out.
  bool Block(int type, Reader& in, int64_t bx, int64_t top) {
    // A 6 arrives here only from the high nibble, as Decode treats a low 6 as a run.
    if (type == 1 || type == 6) return true;
    const bool visible = (bx + 1) * 8 <= row_bytes;
    int inside = 0;
    for (int y = 0; y < BlockRows(); ++y)
      if (top + y < rows) ++inside;
    if (type <= 5) {
      int dx = 0, dy = 0;
      bool from_back = true;
      if (type == 2 || type == 3) {
        if (!in.Has(1)) return false;
        const int b = in.At(0);
        in.pos += 1;
        // Codes below 56 reach 8 to 14 pixels across and 0 to 7 rows down; the rest reach -14 to
        // 14 across and 8 to 14 down. For b = 100, the remaining 44 splits into 15 and 1, giving
        // (1, 9).
        dx = b < 56 ? 8 + b % 7 : -14 + (b - 56) % 29;
        dy = b < 56 ? b / 7 : 8 + (b - 56) / 29;
        if (type == 3) dx = -dx, dy = -dy;
        from_back = false;
      } else if (type == 4) {
        if (!in.Has(1)) return false;
        dx = (in.At(0) & 15) - 8;
        dy = (in.At(0) >> 4) - 8;
        in.pos += 1;
      } else if (type == 5) {
        if (!in.Has(2)) return false;
        dx = static_cast<int8_t>(in.At(0));
        dy = static_cast<int8_t>(in.At(1));
        in.pos += 2;
      }
      if (half) dy = dy / 2;
      if (!visible || inside == 0) return true;
      const int64_t dst = top * row_bytes + bx * 8;
      const int64_t src = dst + dy * row_bytes + dx;
      // Only rows that will be drawn count. In a 32 x 16 buffer a full block may start its source
      // at 280 at most, as 280 + 7 * 32 + 8 = 512.
      if (src < 0 || src + (inside - 1) * row_bytes + 8 > row_bytes * rows) return true;
      const std::vector<uint8_t>& source = from_back ? back : front;
      // Rows go top to bottom, each read whole before it is written. The order shows in a buffer
      // 16 bytes wide: type 3 with (-14, 0) reads part of the row just written above.
      for (int y = 0; y < inside; ++y) {
        uint8_t row[8];
        for (int x = 0; x < 8; ++x) row[x] = source[src + y * row_bytes + x];
        for (int x = 0; x < 8; ++x) front[dst + y * row_bytes + x] = row[x];
      }
      return true;
    }
    uint8_t pix[8][8];
    if (!Picture(type, in, pix)) return false;
    if (!visible) return true;
    for (int y = 0; y < inside; ++y) {
      const int source_row = half && type != 15 ? 2 * y : y;
      for (int x = 0; x < 8; ++x) front[(top + y) * row_bytes + bx * 8 + x] = pix[source_row][x];
    }
    return true;
  }

  void Decode(const std::vector<uint8_t>& map, const std::vector<uint8_t>& data, int64_t x, int64_t y, int64_t w,
              int64_t h) {
    Reader in{data};
    // An odd width loses its last column; a width below 2 gives no pairs, so the loop is not
    // entered and never divides by zero.
    const int64_t pairs = w / 2;
    const int64_t total = pairs * h;
    size_t m = 0;
    for (int64_t n = 0; n < total;) {
      const int64_t r = n / pairs, p = n % pairs;
      const int64_t top = y * BlockRows() + r * BlockRows();
      // n only grows, so no later pair can be inside the buffer.
      if (top >= rows) return;
      if (m == map.size()) return;
      const int code = map[m++];
      if ((code & 15) == 6) {
        // 0x06 skips 2 pairs and 0xF6 skips 17, possibly across block rows.
        n += (code >> 4) + 2;
        continue;
      }
      if (!Block(code & 15, in, x + 2 * p, top)) return;
      if (!Block(code >> 4, in, x + 2 * p + 1, top)) return;
      ++n;
    }
  }
};

TEST(DecodeBlocks8Reference, RandomFramesMatchThePerPixelDecoder) {
  std::mt19937 rng(20240517);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iteration = 0; iteration < 3000; ++iteration) {
    SCOPED_TRACE(iteration);
    const bool half = iteration % 2 == 1;
    const uint32_t columns = uniform(2, 10);
    const uint32_t block_rows = uniform(1, 8);
    const uint32_t row_bytes = 8 * columns;
    // Mostly the exact height, sometimes cut short or not a whole block row.
    uint32_t rows = block_rows * (half ? 4 : 8);
    if (uniform(0, 3) == 0) rows = uniform(1, rows);
    uint32_t w = 2 * uniform(1, columns / 2), h = uniform(1, block_rows);
    uint32_t x = uniform(0, columns - w), y = uniform(0, block_rows - h);
    if (uniform(0, 9) == 0) x += uniform(1, 3), w += 2 * uniform(0, 1);
    if (uniform(0, 9) == 0) y += uniform(0, 2), h += uniform(0, 2);

    std::vector<uint8_t> map(w / 2 * h);
    for (uint8_t& b : map) {
      const int left = uniform(0, 15);
      int right = uniform(0, 15);
      // Keep high-nibble 6 rare, as it is outside the format.
      if (right == 6 && uniform(0, 7) != 0) right = 14;
      // Pairs of one type, drawn as a whole pair, get a share of their own too.
      if (uniform(0, 3) == 0) right = left == 6 ? 14 : left;
      b = static_cast<uint8_t>(left | right << 4);
      // The pairs drawn whole (both CopyPrevious, both unchanged) get a share of their own.
      if (uniform(0, 7) == 0) b = uniform(0, 1) ? 0x00 : 0x11;
    }
    // The largest block, type 11, takes 64 bytes, so data runs short only when it is cut below.
    std::vector<uint8_t> data(64 * w * h);
    // Small colour ranges make equal colours and both comparison results common.
    const int colour_range = uniform(0, 1) ? 3 : 255;
    for (uint8_t& b : data) b = static_cast<uint8_t>(uniform(0, 3) == 0 ? uniform(0, 255) : uniform(0, colour_range));
    if (uniform(0, 4) == 0) map.resize(uniform(0, static_cast<int>(map.size())));
    if (uniform(0, 4) == 0) data.resize(uniform(0, static_cast<int>(data.size())));

    ExactBytes front(size_t{row_bytes} * rows), back(size_t{row_bytes} * rows);
    for (size_t i = 0; i < front.size(); ++i) {
      front.data()[i] = static_cast<uint8_t>(uniform(0, 255));
      back.data()[i] = static_cast<uint8_t>(uniform(0, 255));
    }
    std::vector<uint8_t> want = front.Copy();
    // The back member is a reference, and brace initialisation lets a temporary bound to it live
    // as long as ref.
    Reference ref{want, back.Copy(), row_bytes, rows, half};
    ref.Decode(map, data, x, y, w, h);

    VideoBuffers vb;
    vb.front = front.data();
    vb.back = back.data();
    vb.row_bytes = row_bytes;
    vb.buffer_height = rows;
    const ExactBytes map_bytes(map), data_bytes(data);
    if (half) DecodeBlocks8Half(vb, map_bytes.span(), data_bytes.span(), x, y, w, h, nullptr);
    else DecodeBlocks8(vb, map_bytes.span(), data_bytes.span(), x, y, w, h, nullptr);
    const std::vector<uint8_t> got = front.Copy();
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << "pixel " << i % row_bytes << "," << i / row_bytes << " of " << row_bytes << "x"
                                 << rows << " rect " << x << "," << y << " " << w << "x" << h;
  }
}

}  // namespace

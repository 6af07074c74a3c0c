// DecodeBlocks8Half: 8 x 8 blocks drawn as 8 x 4 from their even rows,
// halved copy vectors, the checkerboard kept, and placement at 4 * Y.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/decoders/decoder_test_util.h"

namespace {

using decoder_test::BufferPair;
using decoder_test::Bytes;
using decoder_test::ExactBytes;

// Runs DecodeBlocks8Half on small hand-made frames and compares the front buffer with the expected
// pixels. A test fills a front and a back buffer, wraps the map and data bytes in ExactBytes,
// decodes one rectangle and reads the rows back. A map byte holds a pair of blocks, the left one's
// type in the low nibble and the right one's in the high nibble. Rectangles are given in blocks,
// and a block row covers four buffer rows.
struct HalfPictureCase {
  const char* name;
  uint8_t type;
  std::vector<uint8_t> data;
  std::array<const char*, 4> rows;
};

TEST(DecodeBlocks8Half, PatternedAndPlainTypesShowTheirEvenRows) {
  // Output row r shows picture row 2r, so the diagonal case draws its pattern bytes 0x01, 0x04,
  // 0x10 and 0x40, while the odd rows' bytes are taken but not seen. Dither is the exception: its
  // even rows would all read abababab, so it draws its first four rows instead.
  const std::vector<HalfPictureCase> cases = {
      {"TwoColour diagonal: P1 at columns 0, 2, 4, 6", 7,
       Bytes().Text("ab").Bytes({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}).bytes(),
       {"baaaaaaa", "aabaaaaa", "aaaabaaa", "aaaaaaba"}},
      {"TwoColour 2x2 squares: each square row once", 7, Bytes().Text("tk").Bytes({0xE1, 0x84}).bytes(),
       {"kktttttt", "ttkkkkkk", "ttttkktt", "ttttttkk"}},
      {"TwoColourSplit quadrants", 8,
       Bytes().Text("ab").Bytes({0x01, 0x00}).Text("cd").Bytes({0x00, 0x80}).Text("fe").Bytes({0x0F, 0x00})
           .Text("gh").Bytes({0x21, 0x00}).bytes(),
       {"baaaeeee", "aaaaffff", "cccchggg", "ccccgggg"}},
      {"FourColour 1x2 cells", 9,
       Bytes().Text("badc").Bytes({0xE4, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x55, 0xAA}).bytes(),
       {"badccdab", "bbbbbbbb", "bbbbbbbb", "aaaadddd"}},
      {"FourColourSplit top and bottom halves", 10,
       Bytes().Text("bacd").Bytes({0xE4, 0x1B, 0, 0, 0, 0, 0, 0}).Text("fegh").Bytes({0x55, 0x55, 0, 0, 0, 0, 0xAA, 0xFF})
           .bytes(),
       {"bacddcab", "bbbbbbbb", "eeeeeeee", "ffffffff"}},
      {"Raw still takes 64 bytes and shows rows 0, 2, 4, 6", 11,
       Bytes().Text("abcdefgh").Text("bcdefghi").Text("cdefghij").Text("defghijk").Text("efghijkl")
           .Text("fghijklm").Text("ghijklmn").Text("hijklmno").bytes(),
       {"abcdefgh", "cdefghij", "efghijkl", "ghijklmn"}},
      {"RawDoubled shows each row of squares once", 12, Bytes().Text("abcdefghijklmnop").bytes(),
       {"aabbccdd", "eeffgghh", "iijjkkll", "mmnnoopp"}},
      {"FourSquares: top squares in rows 0-1, bottom in 2-3", 13, Bytes().Text("abcd").bytes(),
       {"aaaabbbb", "aaaabbbb", "ccccdddd", "ccccdddd"}},
      {"Fill", 14, Bytes().Text("q").bytes(), {"qqqqqqqq", "qqqqqqqq", "qqqqqqqq", "qqqqqqqq"}},
      {"Dither keeps the checkerboard", 15, Bytes().Text("ab").bytes(),
       {"abababab", "babababa", "abababab", "babababa"}},
  };
  for (const HalfPictureCase& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(16, 4, '.', 'P');
    const ExactBytes map(Bytes({static_cast<uint8_t>(c.type | 0xE0)}).bytes());
    // The left block's data is followed by one byte for the Fill on its right, type 14 in the high
    // nibble. A left block that took a byte too few or too many would leave the Fill with
    // something other than Z, or with nothing.
    const ExactBytes data(Bytes().Bytes(c.data).Text("Z").bytes());
    DecodeBlocks8Half(bp.buffers, map.span(), data.span(), 0, 0, 2, 1, nullptr);
    for (uint32_t y = 0; y < 4; ++y) {
      EXPECT_EQ(bp.Front(0, y, 8), c.rows[y]) << "row " << y;
      EXPECT_EQ(bp.Front(8, y, 8), "ZZZZZZZZ") << "row " << y;
    }
  }
}

// The block at pixel (16, 8) of a 48 x 20 half-height frame copies the 8 x 4
// area at (dx, dy / 2 rounded toward zero).
TEST(DecodeBlocks8Half, CopiesHalveTheRowDelta) {
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> data;
    int dx, half_dy;
    bool from_back;
  };
  // Rounding toward zero differs from a right shift only for odd negative deltas: -3 becomes -1
  // where a shift gives -2, and -1 becomes 0 where a shift gives -1. Only the row delta is halved;
  // dx keeps its value.
  const std::vector<Case> cases = {
      {"CopyPrevious", 0, {}, 0, 0, true},
      {"CopyBehind 56: (14, -8) -> 4 rows above", 3, {56}, 14, -4, false},
      {"CopyAhead 255: (11, 14) -> 7 rows below", 2, {255}, 11, 7, false},
      {"CopyPreviousFar 0x03 0xFD: (3, -3) -> 1 row above", 5, {0x03, 0xFD}, 3, -1, true},
      {"dy -1 -> 0", 5, {0x00, 0xFF}, 0, 0, true},
      {"dy -8 -> -4", 5, {0x00, 0xF8}, 0, -4, true},
      {"dy 5 -> 2", 5, {0xFE, 0x05}, -2, 2, true},
      {"CopyPreviousNear 0x00: (-8, -8) -> (-8, -4)", 4, {0x00}, -8, -4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(48, 20, 0, 0);
    decoder_test::FillPositions(bp.front, 3);
    decoder_test::FillPositions(bp.back, 200);
    // Both copies are taken before decoding, because the block is written into the front buffer in
    // place and the expected pixels must come from its old content.
    const std::vector<uint8_t> source = (c.from_back ? bp.back : bp.front).Copy();
    const std::vector<uint8_t> before = bp.front.Copy();
    // Type 1 on the right leaves that block alone, so the pixels outside the 8 x 4 target must
    // still match the old front buffer.
    const ExactBytes map(Bytes({static_cast<uint8_t>(c.type | 0x10)}).bytes());
    const ExactBytes data(c.data);
    DecodeBlocks8Half(bp.buffers, map.span(), data.span(), 2, 2, 2, 1, nullptr);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 48; ++x) {
        const bool in_block = x >= 16 && x < 24 && y >= 8 && y < 12;
        const uint8_t want = in_block ? source[(y + c.half_dy) * 48 + x + c.dx] : before[y * 48 + x];
        ASSERT_EQ(bp.front.data()[y * 48 + x], want) << "pixel " << x << "," << y;
      }
  }
}

// Block rows are 4 buffer rows apart, and a rectangle with Y > 0 starts at
// buffer row 4 * Y; rows past the buffer are never written.
TEST(DecodeBlocks8Half, PlacementAndClipping) {
  struct Case {
    const char* name;
    uint32_t y, h;
    std::vector<uint8_t> map;
    std::string data;
    // The expected rectangle is not cut to the buffer: Y = 2 with two block rows reports rows 8 to
    // 15 although the buffer has only 12.
    uint32_t changed_y, changed_height;
    std::vector<std::string> rows;  // 12 rows of a 16-pixel buffer
  };
  const std::string dots(16, '.');
  const std::string ab = "aaaaaaaabbbbbbbb", cd = "ccccccccdddddddd", ef = "eeeeeeeeffffffff";
  const std::vector<Case> cases = {
      {"whole frame: block row r at rows 4r to 4r + 3", 0, 3, {0xEE, 0xEE, 0xEE}, "abcdef", 0, 12,
       {ab, ab, ab, ab, cd, cd, cd, cd, ef, ef, ef, ef}},
      {"Y = 1 starts at row 4", 1, 1, {0xEE}, "ab", 4, 4,
       {dots, dots, dots, dots, ab, ab, ab, ab, dots, dots, dots, dots}},
      {"Y = 2 starts at row 8 and the frame ends at the buffer's end", 2, 2, {0xEE, 0xEE}, "abcd", 8, 8,
       {dots, dots, dots, dots, dots, dots, dots, dots, ab, ab, ab, ab}},
      {"Y = 3 lies below the buffer", 3, 1, {0xEE}, "ab", 12, 4,
       {dots, dots, dots, dots, dots, dots, dots, dots, dots, dots, dots, dots}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(16, 12, '.', 'P');
    const ExactBytes map(c.map);
    const ExactBytes data(Bytes().Text(c.data).bytes());
    ChangedRect changed;
    DecodeBlocks8Half(bp.buffers, map.span(), data.span(), 0, c.y, 2, c.h, &changed);
    EXPECT_EQ(changed.x, 0u);
    EXPECT_EQ(changed.y, c.changed_y);
    EXPECT_EQ(changed.width, 16u);
    EXPECT_EQ(changed.height, c.changed_height);
    for (uint32_t y = 0; y < 12; ++y) EXPECT_EQ(bp.Front(0, y, 16), c.rows[y]) << "row " << y;
  }
}

// Display mode 1 with a 40 x 25 movie: 100 buffer rows; an update at Y 20,
// H 5 fills rows 80 to 99 and nothing else.
TEST(DecodeBlocks8Half, PartialUpdateOfAHalfHeightMovie) {
  BufferPair bp(320, 100, '.', 'P');
  // One map byte covers two blocks, so 40 blocks across need 20 bytes for each of the 5 block
  // rows. Each Fill then takes one data byte, 200 in all.
  const ExactBytes map(Bytes().Repeat(20 * 5, 0xEE).bytes());
  const ExactBytes data(Bytes().Repeat(40 * 5, 'f').bytes());
  ChangedRect changed;
  DecodeBlocks8Half(bp.buffers, map.span(), data.span(), 0, 20, 40, 5, &changed);
  EXPECT_EQ(changed.y, 80u);
  EXPECT_EQ(changed.height, 20u);
  for (uint32_t y = 0; y < 100; ++y)
    EXPECT_EQ(bp.Front(0, y, 320), std::string(320, y >= 80 ? 'f' : '.')) << "row " << y;
}

}  // namespace

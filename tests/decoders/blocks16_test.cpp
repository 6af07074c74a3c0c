// DecodeBlocks16: 16-bit pixels, the main and vector streams, bit-15 layout
// flags and which colours keep bit 15, CopyFar's overlap order, type 15, and
// the invalid vector-stream offsets.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/decoders/decoder_test_util.h"

namespace {

using decoder_test::BufferPair;
using decoder_test::Bytes;
using decoder_test::ExactBytes;

// Colour words by letter: capitals are plain 15-bit colours, lower case the
// same colour with bit 15 set. '.' is the buffers' initial content and 'Z'
// the sentinel Fill after a block.
uint16_t Colour(char c) {
  // '.', 'P' and 'Z' are their own ASCII code in both bytes, so a buffer filled with the byte '.'
  // reads back as the letter '.'. An unknown letter makes at() throw.
  static const std::map<char, uint16_t> kLegend = {
      {'A', 0x001F}, {'B', 0x03E0}, {'C', 0x7C00}, {'D', 0x1234}, {'a', 0x801F}, {'b', 0x83E0},
      {'c', 0xFC00}, {'d', 0x9234}, {'.', 0x2E2E}, {'P', 0x5050}, {'Z', 0x5A5A}, {'q', 0x0101}};
  return kLegend.at(c);
}

// Colour words of the letters, little-endian.
std::vector<uint8_t> Words(std::string_view letters) {
  Bytes b;
  for (char c : letters) b.U16Le(Colour(c));
  return b.bytes();
}

// Block data: the vector-stream offset, the main stream, the vector stream.
std::vector<uint8_t> BlockData(const std::vector<uint8_t>& main, const std::vector<uint8_t>& vectors) {
  // The offset counts from the start of the data, its own two bytes included: one colour in the
  // main stream gives 4. The cast wraps if main exceeds 65533 bytes.
  return Bytes().U16Le(static_cast<uint16_t>(2 + main.size())).Bytes(main).Bytes(vectors).bytes();
}

// Reads n pixels back as letters so that a failure prints as a picture. A word with no letter
// becomes '?', which no expected row contains. A letter added to the legend must be added to
// kLetters too, or it reads as '?'.
std::string FrontLetters(const BufferPair& bp, uint32_t x_pixel, uint32_t y, uint32_t n) {
  static const std::string kLetters = "ABCDabcd.PZq";
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    const uint16_t w = bp.FrontWord(x_pixel + i, y);
    char found = '?';
    for (char c : kLetters)
      if (Colour(c) == w) found = c;
    s += found;
  }
  return s;
}

// The width is given in pixels and doubled here, since BufferPair takes bytes per row.
BufferPair HiColourPair(uint32_t width_pixels, uint32_t rows, uint8_t front, uint8_t back) {
  return BufferPair(2 * width_pixels, rows, front, back, 1, true);
}

// One block: the exact bytes it takes from the main stream, and its eight rows as letters. The
// bytes must have no slack, because the test puts the sentinel colour right behind them and also
// cuts off the last one.
struct PictureCase {
  const char* name;
  uint8_t type;
  std::vector<uint8_t> main;
  std::array<const char*, 8> rows;
};

TEST(DecodeBlocks16, PatternedAndPlainTypes) {
  // Masks read from the low bit: 0x84E1 has the nibbles 1, E, 4, 8 from the bottom, so the rows of
  // squares are BAAA, ABBB, AABA and AAAB. For four colours, 0xE4 is fields 0 1 2 3 and 0x1B the
  // reverse. Mixed upper and lower case in a row shows which colours keep bit 15.
  const std::vector<PictureCase> cases = {
      {"Unchanged", 1, {}, {"........", "........", "........", "........", "........", "........", "........", "........"}},
      {"type 15 takes nothing and leaves the block", 15, {},
       {"........", "........", "........", "........", "........", "........", "........", "........"}},
      {"TwoColour flag set: 2x2 squares, both colours cleared", 7, Bytes().Bytes(Words("ab")).U16Le(0x0001).bytes(),
       {"BBAAAAAA", "BBAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA"}},
      {"TwoColour flag set: square order", 7, Bytes().Bytes(Words("ab")).U16Le(0x84E1).bytes(),
       {"BBAAAAAA", "BBAAAAAA", "AABBBBBB", "AABBBBBB", "AAAABBAA", "AAAABBAA", "AAAAAABB", "AAAAAABB"}},
      {"TwoColour flag clear: per pixel, B keeps bit 15", 7,
       Bytes().Bytes(Words("Ab")).Bytes({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}).bytes(),
       {"bAAAAAAA", "AbAAAAAA", "AAbAAAAA", "AAAbAAAA", "AAAAbAAA", "AAAAAbAA", "AAAAAAbA", "AAAAAAAb"}},
      {"TwoColourSplit flag clear: quadrants, colours as read", 8,
       Bytes().Bytes(Words("AB")).U16Le(0x0001).Bytes(Words("Cd")).U16Le(0x8000).Bytes(Words("DC")).U16Le(0x000F)
           .Bytes(Words("Bc")).U16Le(0x0021).bytes(),
       {"BAAACCCC", "AAAADDDD", "AAAADDDD", "AAAADDDD", "CCCCcBBB", "CCCCBcBB", "CCCCBBBB", "CCCdBBBB"}},
      {"TwoColourSplit left and right: the right half keeps bit 15", 8,
       Bytes().Bytes(Words("ab")).Bytes({0x01, 0x00, 0x00, 0x80}).Bytes(Words("Cd")).Bytes({0xF0, 0x00, 0x00, 0x00}).bytes(),
       {"BAAACCCC", "AAAAdddd", "AAAACCCC", "AAAACCCC", "AAAACCCC", "AAAACCCC", "AAAACCCC", "AAABCCCC"}},
      {"TwoColourSplit top and bottom: all colours cleared", 8,
       Bytes().Bytes(Words("ab")).Bytes({0x81, 0x00, 0x00, 0x01}).Bytes(Words("cd")).Bytes({0x00, 0xFF, 0x00, 0x00}).bytes(),
       {"BAAAAAAB", "AAAAAAAA", "AAAAAAAA", "BAAAAAAA", "CCCCCCCC", "DDDDDDDD", "CCCCCCCC", "CCCCCCCC"}},
      {"FourColour clear, clear: per pixel", 9,
       Bytes().Bytes(Words("AbCd")).Bytes({0xE4, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x55, 0xAA}).bytes(),
       {"AbCddCbA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "bbbbCCCC"}},
      {"FourColour clear, set: 2x2 squares, C2 cleared", 9, Bytes().Bytes(Words("ABcD")).Bytes({0xE4, 0x1B, 0x00, 0x55}).bytes(),
       {"AABBCCDD", "AABBCCDD", "DDCCBBAA", "DDCCBBAA", "AAAAAAAA", "AAAAAAAA", "BBBBBBBB", "BBBBBBBB"}},
      {"FourColour set, clear: 2x1 cells, field 0 is C0 cleared", 9,
       Bytes().Bytes(Words("aBCd")).Bytes({0xE4, 0, 0, 0, 0, 0, 0, 0x1B}).bytes(),
       {"AABBCCdd", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "ddCCBBAA"}},
      {"FourColour set, set: 1x2 cells, C1 and C3 keep bit 15", 9,
       Bytes().Bytes(Words("abcd")).Bytes({0xE4, 0x1B, 0, 0, 0, 0, 0x55, 0xAA}).bytes(),
       {"AbCddCbA", "AbCddCbA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "bbbbCCCC", "bbbbCCCC"}},
      {"FourColourSplit flag clear: quadrants, colours as read", 10,
       Bytes().Bytes(Words("AbCd")).Bytes({0xE4, 0, 0, 0}).Bytes(Words("BCDa")).Bytes({0, 0, 0, 0x1B})
           .Bytes(Words("DcAB")).Bytes({0x55, 0x55, 0x55, 0x55}).Bytes(Words("aBbD")).Bytes({0xAA, 0xAA, 0xAA, 0xAA}).bytes(),
       {"AbCdcccc", "AAAAcccc", "AAAAcccc", "AAAAcccc", "BBBBbbbb", "BBBBbbbb", "BBBBbbbb", "aDCBbbbb"}},
      {"FourColourSplit left and right: only the first C0 cleared", 10,
       Bytes().Bytes(Words("aBCd")).Bytes({0xE4, 0, 0, 0, 0, 0, 0, 0}).Bytes(Words("BcDa")).Bytes({0, 0, 0, 0, 0, 0, 0, 0xFF})
           .bytes(),
       {"ABCdBBBB", "AAAABBBB", "AAAABBBB", "AAAABBBB", "AAAABBBB", "AAAABBBB", "AAAABBBB", "AAAAaaaa"}},
      {"FourColourSplit top and bottom: both C0 cleared", 10,
       Bytes().Bytes(Words("aBCD")).Bytes({0xE4, 0x1B, 0, 0, 0, 0, 0, 0}).Bytes(Words("cbdD")).Bytes({0x55, 0x55, 0, 0, 0, 0, 0xAA, 0xFF})
           .bytes(),
       {"ABCDDCBA", "AAAAAAAA", "AAAAAAAA", "AAAAAAAA", "bbbbbbbb", "CCCCCCCC", "CCCCCCCC", "ddddDDDD"}},
      {"Raw: 64 words as read", 11,
       Words("AbCdAbCd" "bCdAbCdA" "CdAbCdAb" "dAbCdAbC" "aBcDaBcD" "BcDaBcDa" "cDaBcDaB" "DaBcDaBc"),
       {"AbCdAbCd", "bCdAbCdA", "CdAbCdAb", "dAbCdAbC", "aBcDaBcD", "BcDaBcDa", "cDaBcDaB", "DaBcDaBc"}},
      {"RawDoubled", 12, Words("AbCd" "dCbA" "BBcc" "aDaD"),
       {"AAbbCCdd", "AAbbCCdd", "ddCCbbAA", "ddCCbbAA", "BBBBcccc", "BBBBcccc", "aaDDaaDD", "aaDDaaDD"}},
      {"FourSquares", 13, Words("Abcd"),
       {"AAAAbbbb", "AAAAbbbb", "AAAAbbbb", "AAAAbbbb", "ccccdddd", "ccccdddd", "ccccdddd", "ccccdddd"}},
      {"Fill keeps bit 15", 14, Words("b"),
       {"bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb"}},
  };
  // With the streams ending right after the blocks, and with spare bytes in
  // both, which takes the decoder's path for streams with room for any pair.
  for (const PictureCase& c : cases)
  for (const size_t spare : {0, 300}) {
    SCOPED_TRACE(std::string(c.name) + (spare ? ", spare data" : ""));
    // Two blocks side by side: the left one is under test and the right one holds the sentinel.
    BufferPair bp = HiColourPair(16, 8, '.', 'P');
    // The high half, 14, makes the right block a Fill. It takes the next main-stream word, so it
    // shows 'Z' only if the left block took exactly its own bytes.
    const ExactBytes map(Bytes({static_cast<uint8_t>(c.type | 0xE0)}).bytes());
    const ExactBytes data(BlockData(Bytes().Bytes(c.main).Bytes(Words("Z")).Repeat(spare, 0x11).bytes(),
                                    Bytes().Repeat(spare, 0x22).bytes()));
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 0, 0, 2, 1, nullptr));
    for (uint32_t y = 0; y < 8; ++y) {
      EXPECT_EQ(FrontLetters(bp, 0, y, 8), c.rows[y]) << "row " << y;
      EXPECT_EQ(FrontLetters(bp, 8, y, 8), "ZZZZZZZZ") << "row " << y << ": wrong main-stream byte count";
    }
    // One byte short: the block is not drawn and the frame ends.
    if (c.main.empty()) continue;
    BufferPair short_bp = HiColourPair(16, 8, '.', 'P');
    // The sentinel is left out as well. Most cases still leave two or more bytes, enough for the
    // right block's Fill, so an untouched right block shows that the frame ended and not just that
    // one block was skipped.
    const ExactBytes short_data(BlockData(std::vector<uint8_t>(c.main.begin(), c.main.end() - 1), {}));
    // Running out of data is not an error: the result stays true.
    EXPECT_TRUE(DecodeBlocks16(short_bp.buffers, map.span(), short_data.span(), 0, 0, 2, 1, nullptr));
    for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(FrontLetters(short_bp, 0, y, 16), std::string(16, '.')) << "row " << y;
  }
}

// The block at pixel (16, 16) of a 48 x 40 frame copies from (dx, dy), the
// byte offset dy * 96 + 2 * dx.
TEST(DecodeBlocks16, CopyVectorsAndTheirStreams) {
  // main and vectors hold just the bytes the copy takes; dx is in pixels and dy in rows. A vector
  // read from the wrong stream finds that stream empty, or filled with spare bytes.
  struct Case {
    const char* name;
    uint8_t type;
    std::vector<uint8_t> main, vectors;
    int dx, dy;
    bool from_back;
  };
  // CopyBehind is the negated CopyAhead: 56 gives (-14, 8), hence (14, -8). The near form is a
  // nibble each, less 8: 0x5A is 10 - 8 = 2 and 5 - 8 = -3. The far forms are two signed bytes:
  // 0xF0 is -16 and 0xF2 is -14.
  const std::vector<Case> cases = {
      {"CopyPrevious", 0, {}, {}, 0, 0, true},
      {"CopyAhead 0: 8 pixels, 16 bytes, right", 2, {}, {0}, 8, 0, false},
      {"CopyAhead 255", 2, {}, {255}, 11, 14, false},
      {"CopyBehind 56", 3, {}, {56}, 14, -8, false},
      {"CopyPreviousNear 0x88 is CopyPrevious", 4, {}, {0x88}, 0, 0, true},
      {"CopyPreviousNear 0x5A", 4, {}, {0x5A}, 2, -3, true},
      {"CopyPreviousFar from the main stream", 5, {0xF0, 0x05}, {}, -16, 5, true},
      {"CopyFar from the main stream", 6, {0x10, 0xF2}, {}, 16, -14, false},
  };
  for (const Case& c : cases)
  for (const size_t spare : {0, 300}) {
    SCOPED_TRACE(std::string(c.name) + (spare ? ", spare data" : ""));
    BufferPair bp = HiColourPair(48, 40, 0, 0);
    decoder_test::FillPositions(bp.front, 9);
    decoder_test::FillPositions(bp.back, 140);
    // Both copies are taken before decoding, which overwrites front. Old values are enough as the
    // expected source because every vector from front here moves at least 8 pixels or 8 rows, so
    // source and block do not overlap.
    const std::vector<uint8_t> source = (c.from_back ? bp.back : bp.front).Copy();
    const std::vector<uint8_t> before = bp.front.Copy();
    // The high half, 1, leaves the right block alone and takes no bytes, so the left block is the
    // only place that may change.
    const ExactBytes map(Bytes({static_cast<uint8_t>(c.type | 0x10)}).bytes());
    const ExactBytes data(BlockData(Bytes().Bytes(c.main).Repeat(spare, 0x11).bytes(),
                                    Bytes().Bytes(c.vectors).Repeat(spare, 0x22).bytes()));
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 2, 2, 2, 1, nullptr));
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 96; ++x) {
        // x counts bytes here: pixels 16 to 23 are bytes 32 to 47. Everything outside the block
        // must equal the old front buffer.
        const bool in_block = x >= 32 && x < 48 && y >= 16 && y < 24;
        const uint8_t want = in_block ? source[(y + c.dy) * 96 + x + 2 * c.dx] : before[y * 96 + x];
        ASSERT_EQ(bp.front.data()[y * 96 + x], want) << "byte " << x << "," << y;
      }
  }
}

// Which stream each block reads, shown with Fills: every map byte is one pair.
// The frame is 4 x 1 blocks; block 1 starts as 'q', the others as '.', and
// the back buffer is 'P'.
TEST(DecodeBlocks16, StreamsAndMapBytes) {
  // The low half of each map byte is the left block of a pair and the high half the right one.
  struct Case {
    const char* name;
    std::vector<uint8_t> map;
    std::vector<uint8_t> main, vectors;
    std::string blocks;  // one letter per block
  };
  // 0x62 also fixes the order within a pair: block 0 first copies 'q' from block 1, then block 1
  // copies it back from block 0. The other way round, block 1 would take '.' from block 0. In 0xE2
  // the left block lacks its vector, so the Fill to its right stays undrawn although the main
  // stream has its colour.
  const std::vector<Case> cases = {
      {"0x11 takes nothing from either stream", {0x11, 0xEE}, Words("AB"), {}, ".qAB"},
      {"0x62: CopyAhead from the vector stream, CopyFar (-8, 0) from the main stream", {0x62, 0xEE},
       Bytes().Bytes({0xF8, 0x00}).Bytes(Words("CD")).bytes(), {0}, "qqCD"},
      {"0x06 is an ordinary pair: CopyFar (8, 0) then CopyPrevious", {0x06, 0xEE},
       Bytes().Bytes({0x08, 0x00}).Bytes(Words("CD")).bytes(), {}, "qPCD"},
      {"a short map ends the frame", {0xEE}, Words("ABCD"), {}, "AB.."},
      {"a short vector stream ends the frame", {0xE2, 0xEE}, Words("ABCD"), {}, ".q.."},
      {"a short main stream ends the frame", {0xEE, 0xEE}, Words("ABC"), {}, "ABC."},
      {"type 15 leaves its block", {0xEF, 0xEE}, Words("ABC"), {}, ".ABC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp = HiColourPair(32, 8, '.', 'P');
    // Block 1 needs content of its own, so that a copy from it differs from an untouched block and
    // from the back buffer.
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) bp.SetFrontWord(8 + x, y, Colour('q'));
    const ExactBytes map(c.map);
    const ExactBytes data(BlockData(c.main, c.vectors));
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 0, 0, 4, 1, nullptr));
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t b = 0; b < 4; ++b)
        EXPECT_EQ(FrontLetters(bp, 8 * b, y, 8), std::string(8, c.blocks[b])) << "block " << b << " row " << y;
  }
}

// CopyFar may overlap its own block: each row goes left to right in two-pixel
// units, each read before it is written.
TEST(DecodeBlocks16, CopyFarOverlapOrder) {
  // A 3 x 3 block frame; the block at (1, 1) copies with the given vector.
  // Pixel values are 100 * (y + 1) + x + 1 for x in -8 .. 15, y in -8 .. 15.
  auto value = [](int x, int y) { return static_cast<uint16_t>(100 * (y + 9) + x + 9); };
  // dx and dy are the raw stream bytes, read as signed: 0xFF is -1. source_x and source_row name
  // old pixels relative to the block's corner, so -1 is the neighbour to the left or above.
  struct Case {
    const char* name;
    uint8_t dx, dy;
    std::array<int, 8> source_x;  // for each pixel of a row, the old pixel it ends up with
    int source_row;               // the old row every row ends up with, or 99 for its own row
  };
  // With dx = -1, the unit of pixels 0 and 1 reads old -1 and 0. The next unit reads pixel 1,
  // which now holds 0, and pixel 2, still old: 0 2. Copying a whole row at once would give -1 to
  // 6, and single pixels would repeat -1. With dy = -1, each row reads the one just written, so
  // the row above spreads down.
  const std::vector<Case> cases = {
      {"dx 0, dy -1 repeats the row above", 0x00, 0xFF, {0, 1, 2, 3, 4, 5, 6, 7}, -1},
      {"dx -1, dy 0 gives -1 0 0 2 2 4 4 6", 0xFF, 0x00, {-1, 0, 0, 2, 2, 4, 4, 6}, 99},
      {"dx 1, dy 0 shifts left one pixel", 0x01, 0x00, {1, 2, 3, 4, 5, 6, 7, 8}, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp = HiColourPair(24, 24, 0, 0);
    // Every pixel gets a different value: the last two digits are its column plus 1 and the rest
    // its row plus 1. A wrong result thus tells where it was copied from.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) bp.SetFrontWord(x, y, value(x - 8, y - 8));
    // The low half is CopyFar for the middle block. The high half leaves the block to its right as
    // it was, and dx = 1 reads its first column.
    const ExactBytes map(Bytes({0x16}).bytes());
    const ExactBytes data(BlockData({c.dx, c.dy}, {}));
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 1, 1, 2, 1, nullptr));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int row = c.source_row == 99 ? y : c.source_row;
        EXPECT_EQ(bp.FrontWord(8 + x, 8 + y), value(c.source_x[x], row)) << "pixel " << x << "," << y;
      }
  }
}

// An offset is valid from 2 up to the data's size, both included. Either stream may be empty; that
// alone does not make the call fail.
TEST(DecodeBlocks16, InvalidVectorStreamOffsets) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool valid;
    bool filled;  // the left block's Fill found its colour in the main stream
  };
  // Each case with a colour has four bytes of data, so offset 4 ends the main stream right behind
  // 'A' and 5 lies beyond the end. With offset 2 the same two bytes belong to the vector stream,
  // so the Fill finds no colour, yet the call succeeds.
  const std::vector<Case> cases = {
      {"no data", {}, false, false},
      {"one byte", {0x02}, false, false},
      {"offset 0", Bytes().U16Le(0).Bytes(Words("A")).bytes(), false, false},
      {"offset 1", Bytes().U16Le(1).Bytes(Words("A")).bytes(), false, false},
      {"offset past the data", Bytes().U16Le(5).Bytes(Words("A")).bytes(), false, false},
      {"offset at the data's end: empty vector stream", Bytes().U16Le(4).Bytes(Words("A")).bytes(), true, true},
      {"offset 2: empty main stream", Bytes().U16Le(2).Bytes(Words("A")).bytes(), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp = HiColourPair(16, 8, '.', 'P');
    // Fill on the left, and a right block that takes nothing, so one colour is all the frame
    // needs.
    const ExactBytes map(Bytes({0x1E}).bytes());
    const ExactBytes data(c.data);
    ChangedRect changed;
    EXPECT_EQ(DecodeBlocks16(bp.buffers, map.span(), data.span(), 0, 0, 2, 1, &changed), c.valid);
    // The rectangle is expected even when the call returns false: two blocks of 16 bytes.
    EXPECT_EQ(changed.width, 32u);
    EXPECT_EQ(FrontLetters(bp, 0, 0, 8), c.filled ? "AAAAAAAA" : "........");
  }
}

TEST(DecodeBlocks16, PlacementBoundsAndClipping) {
  // X = 2, Y = 1: 32 bytes right and 8 rows down.
  {
    BufferPair bp = HiColourPair(48, 24, '.', 'P');
    const ExactBytes map(Bytes({0xEE}).bytes());
    const ExactBytes data(BlockData(Words("AB"), {}));
    ChangedRect changed;
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 2, 1, 2, 1, &changed));
    // x and width are in bytes, y and height in pixel rows: block column 2 is byte 32, and block
    // row 1 is row 8.
    EXPECT_EQ(changed.x, 32u);
    EXPECT_EQ(changed.y, 8u);
    EXPECT_EQ(changed.width, 32u);
    EXPECT_EQ(changed.height, 8u);
    for (uint32_t y = 0; y < 24; ++y) {
      const std::string want = y >= 8 && y < 16 ? "................AAAAAAAABBBBBBBB................" : std::string(48, '.');
      EXPECT_EQ(FrontLetters(bp, 0, y, 48), want) << "row " << y;
    }
  }
  // CopyPreviousFar (-128, -128) in block 0 is skipped and the frame goes on.
  {
    BufferPair bp = HiColourPair(16, 8, '.', 'P');
    const ExactBytes map(Bytes({0xE5}).bytes());
    // 0x80 is -128 as a signed byte, so the source lies far before the buffer. The skipped copy
    // must still take its two bytes, or the Fill would read 0x8080 in place of 'Z'.
    const ExactBytes data(BlockData(Bytes().Bytes({0x80, 0x80}).Bytes(Words("Z")).bytes(), {}));
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 0, 0, 2, 1, nullptr));
    for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(FrontLetters(bp, 0, y, 16), "........ZZZZZZZZ");
  }
  // A 2 x 3 block frame into 12 rows: the cut block keeps its rows inside,
  // copies included; the third block row is never reached.
  {
    BufferPair bp = HiColourPair(16, 12, '.', 'P');
    // The second pair starts at row 8 and has four rows inside. Its left block copies 'P' from the
    // back buffer and its right one takes 'C'. The third pair would start at row 16, past the 12
    // rows, so 'D' and the last 'A' go unused.
    const ExactBytes map(Bytes({0xEE, 0xE0, 0xEE}).bytes());
    const ExactBytes data(BlockData(Words("ABCDA"), {}));
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 0, 0, 2, 3, nullptr));
    for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(FrontLetters(bp, 0, y, 16), "AAAAAAAABBBBBBBB");
    for (uint32_t y = 8; y < 12; ++y) EXPECT_EQ(FrontLetters(bp, 0, y, 16), "PPPPPPPPCCCCCCCC");
  }
  // A rectangle past the right edge: blocks outside take their data.
  {
    BufferPair bp = HiColourPair(32, 8, '.', 'P');
    const ExactBytes map(Bytes({0xEE, 0xEE}).bytes());
    const ExactBytes data(BlockData(Words("ABCD"), {}));
    // The rectangle covers block columns 2 to 5 of a buffer four blocks wide. Column 4 would start
    // at byte 64, which is the first byte of the next row, so the untouched left half shows that
    // blocks past the edge do not wrap round.
    EXPECT_TRUE(DecodeBlocks16(bp.buffers, map.span(), data.span(), 2, 0, 4, 1, nullptr));
    for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(FrontLetters(bp, 0, y, 32), "................AAAAAAAABBBBBBBB");
  }
}

}  // namespace

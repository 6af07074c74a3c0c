// DecodeBlocks8: block types and their sub-modes, vectors, the map walk and
// the outcomes for movies that break the format's guarantees.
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

// One patterned or plain block: decoded as the left block of a pair whose
// right block is a Fill, so the Fill shows how many bytes the left one took.
struct PictureCase {
  const char* name;
  uint8_t type;
  std::vector<uint8_t> data;
  std::array<const char*, 8> rows;
};

const std::vector<PictureCase>& PictureCases() {
  static const std::vector<PictureCase> cases = {
      {"Unchanged takes nothing", 1, {},
       {"........", "........", "........", "........", "........", "........", "........", "........"}},
      {"TwoColour equal colours take the per-pixel layout", 7,
       Bytes().Text("aa").Bytes({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}).bytes(),
       {"aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa"}},
      {"TwoColour per pixel draws the diagonal", 7,
       Bytes().Text("ab").Bytes({0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}).bytes(),
       {"baaaaaaa", "abaaaaaa", "aabaaaaa", "aaabaaaa", "aaaabaaa", "aaaaabaa", "aaaaaaba", "aaaaaaab"}},
      {"TwoColour per pixel, leftmost pixel is bit 0", 7,
       Bytes().Text("ab").Bytes({0x0F, 0xF0, 0x81, 0x00, 0xFF, 0x55, 0xAA, 0x03}).bytes(),
       {"bbbbaaaa", "aaaabbbb", "baaaaaab", "aaaaaaaa", "bbbbbbbb", "babababa", "abababab", "bbaaaaaa"}},
      {"TwoColour 2x2 squares: only the top-left square", 7, Bytes().Text("tk").Bytes({0x01, 0x00}).bytes(),
       {"kktttttt", "kktttttt", "tttttttt", "tttttttt", "tttttttt", "tttttttt", "tttttttt", "tttttttt"}},
      {"TwoColour 2x2 squares: diagonal and a row", 7, Bytes().Text("tk").Bytes({0xE1, 0x84}).bytes(),
       {"kktttttt", "kktttttt", "ttkkkkkk", "ttkkkkkk", "ttttkktt", "ttttkktt", "ttttttkk", "ttttttkk"}},
      {"TwoColourSplit quadrants in the order TL BL TR BR", 8,
       Bytes().Text("ab").Bytes({0x01, 0x00}).Text("cd").Bytes({0x00, 0x80}).Text("fe").Bytes({0x0F, 0x00})
           .Text("gh").Bytes({0x21, 0x00}).bytes(),
       {"baaaeeee", "aaaaffff", "aaaaffff", "aaaaffff", "cccchggg", "ccccghgg", "ccccgggg", "cccdgggg"}},
      {"TwoColourSplit left and right halves", 8,
       Bytes().Text("ba").Bytes({0x01, 0x00, 0x00, 0x80}).Text("cd").Bytes({0xF0, 0x00, 0x00, 0x00}).bytes(),
       {"abbbcccc", "bbbbdddd", "bbbbcccc", "bbbbcccc", "bbbbcccc", "bbbbcccc", "bbbbcccc", "bbbacccc"}},
      {"TwoColourSplit top and bottom halves", 8,
       Bytes().Text("ba").Bytes({0x81, 0x00, 0x00, 0x01}).Text("dc").Bytes({0x00, 0xFF, 0x00, 0x00}).bytes(),
       {"abbbbbba", "bbbbbbbb", "bbbbbbbb", "abbbbbbb", "dddddddd", "cccccccc", "dddddddd", "dddddddd"}},
      {"FourColour one field per pixel", 9,
       Bytes().Text("abcd").Bytes({0xE4, 0x1B, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x55, 0xAA}).bytes(),
       {"abcddcba", "aaaaaaaa", "dddddddd", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "aaaaaaaa", "bbbbcccc"}},
      {"FourColour 2x2 squares", 9, Bytes().Text("abdc").Bytes({0xE4, 0x1B, 0x00, 0x55}).bytes(),
       {"aabbddcc", "aabbddcc", "ccddbbaa", "ccddbbaa", "aaaaaaaa", "aaaaaaaa", "bbbbbbbb", "bbbbbbbb"}},
      {"FourColour 2x1 cells", 9,
       Bytes().Text("bacd").Bytes({0xE4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1B}).bytes(),
       {"bbaaccdd", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "ddccaabb"}},
      {"FourColour 1x2 cells", 9,
       Bytes().Text("badc").Bytes({0xE4, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x55, 0xAA}).bytes(),
       {"badccdab", "badccdab", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "aaaadddd", "aaaadddd"}},
      {"FourColourSplit quadrants", 10,
       Bytes().Text("abcd").Bytes({0xE4, 0x00, 0x00, 0x00}).Text("efgh").Bytes({0x00, 0x00, 0x00, 0x1B})
           .Text("ijkl").Bytes({0x55, 0x55, 0x55, 0x55}).Text("mnop").Bytes({0xAA, 0xAA, 0xAA, 0xAA}).bytes(),
       {"abcdjjjj", "aaaajjjj", "aaaajjjj", "aaaajjjj", "eeeeoooo", "eeeeoooo", "eeeeoooo", "hgfeoooo"}},
      {"FourColourSplit left and right halves", 10,
       Bytes().Text("bacd").Bytes({0xE4, 0, 0, 0, 0, 0, 0, 0}).Text("efgh").Bytes({0, 0, 0, 0, 0, 0, 0, 0xFF})
           .bytes(),
       {"bacdeeee", "bbbbeeee", "bbbbeeee", "bbbbeeee", "bbbbeeee", "bbbbeeee", "bbbbeeee", "bbbbhhhh"}},
      {"FourColourSplit top and bottom halves", 10,
       Bytes().Text("bacd").Bytes({0xE4, 0x1B, 0, 0, 0, 0, 0, 0}).Text("fegh").Bytes({0x55, 0x55, 0, 0, 0, 0, 0xAA, 0xFF})
           .bytes(),
       {"bacddcab", "bbbbbbbb", "bbbbbbbb", "bbbbbbbb", "eeeeeeee", "ffffffff", "ffffffff", "gggghhhh"}},
      {"Raw", 11,
       Bytes().Text("abcdefgh").Text("bcdefghi").Text("cdefghij").Text("defghijk").Text("efghijkl")
           .Text("fghijklm").Text("ghijklmn").Text("hijklmno").bytes(),
       {"abcdefgh", "bcdefghi", "cdefghij", "defghijk", "efghijkl", "fghijklm", "ghijklmn", "hijklmno"}},
      {"RawDoubled", 12, Bytes().Text("abcdefghijklmnop").bytes(),
       {"aabbccdd", "aabbccdd", "eeffgghh", "eeffgghh", "iijjkkll", "iijjkkll", "mmnnoopp", "mmnnoopp"}},
      {"FourSquares", 13, Bytes().Text("abcd").bytes(),
       {"aaaabbbb", "aaaabbbb", "aaaabbbb", "aaaabbbb", "ccccdddd", "ccccdddd", "ccccdddd", "ccccdddd"}},
      {"Fill", 14, Bytes().Text("q").bytes(),
       {"qqqqqqqq", "qqqqqqqq", "qqqqqqqq", "qqqqqqqq", "qqqqqqqq", "qqqqqqqq", "qqqqqqqq", "qqqqqqqq"}},
      {"Dither", 15, Bytes().Text("ab").bytes(),
       {"abababab", "babababa", "abababab", "babababa", "abababab", "babababa", "abababab", "babababa"}},
  };
  return cases;
}

// Each case runs with the data ending right after the blocks and with spare
// bytes after them, which takes the decoder's path for data with room for
// any pair.
TEST(DecodeBlocks8, PatternedAndPlainTypes) {
  for (const PictureCase& c : PictureCases())
  for (const size_t spare : {0, 200}) {
    SCOPED_TRACE(std::string(c.name) + (spare ? ", spare data" : ""));
    BufferPair bp(16, 8, '.', 'P');
    const ExactBytes map(Bytes({static_cast<uint8_t>(c.type | 0xE0)}).bytes());
    const ExactBytes data(Bytes().Bytes(c.data).Text("Z").Repeat(spare, 'y').bytes());
    ChangedRect changed;
    DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 0, 2, 1, &changed);
    for (uint32_t y = 0; y < 8; ++y) {
      EXPECT_EQ(bp.Front(0, y, 8), c.rows[y]) << "row " << y;
      EXPECT_EQ(bp.Front(8, y, 8), "ZZZZZZZZ") << "row " << y << ": the left block took the wrong byte count";
    }
  }
}

// Each case truncates the data by one byte: the block needs it all, so the
// frame ends before the block and nothing is drawn.
TEST(DecodeBlocks8, BlockWithTooLittleDataIsNotDrawn) {
  for (const PictureCase& c : PictureCases()) {
    if (c.data.empty()) continue;
    SCOPED_TRACE(c.name);
    BufferPair bp(16, 8, '.', 'P');
    const ExactBytes map(Bytes({static_cast<uint8_t>(c.type | 0xE0)}).bytes());
    const ExactBytes data(std::vector<uint8_t>(c.data.begin(), c.data.end() - 1));
    DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 0, 2, 1, nullptr);
    for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(bp.Front(0, y, 16), "................") << "row " << y;
  }
}

// Copy types: the block at pixel (16, 16) of a 48 x 40 frame copies the 8 x 8
// area (dx, dy) away, taken as a linear byte offset dy * 48 + dx.
struct CopyCase {
  const char* name;
  uint8_t type;
  std::vector<uint8_t> data;
  int dx, dy;
  bool from_back;
};

TEST(DecodeBlocks8, CopyVectors) {
  const std::vector<CopyCase> cases = {
      {"CopyPrevious", 0, {}, 0, 0, true},
      {"CopyAhead 0", 2, {0}, 8, 0, false},
      {"CopyAhead 6", 2, {6}, 14, 0, false},
      {"CopyAhead 7", 2, {7}, 8, 1, false},
      {"CopyAhead 55", 2, {55}, 14, 7, false},
      {"CopyAhead 56", 2, {56}, -14, 8, false},
      {"CopyAhead 84", 2, {84}, 14, 8, false},
      {"CopyAhead 85", 2, {85}, -14, 9, false},
      {"CopyAhead 255", 2, {255}, 11, 14, false},
      {"CopyBehind 0", 3, {0}, -8, 0, false},
      {"CopyBehind 56", 3, {56}, 14, -8, false},
      {"CopyBehind 255", 3, {255}, -11, -14, false},
      {"CopyPreviousNear 0x00", 4, {0x00}, -8, -8, true},
      {"CopyPreviousNear 0x88", 4, {0x88}, 0, 0, true},
      {"CopyPreviousNear 0xFF", 4, {0xFF}, 7, 7, true},
      {"CopyPreviousNear 0x5A", 4, {0x5A}, 2, -3, true},
      {"CopyPreviousFar 0xF0 0x05", 5, {0xF0, 0x05}, -16, 5, true},
      {"CopyPreviousFar 0x10 0xF2", 5, {0x10, 0xF2}, 16, -14, true},
  };
  for (const CopyCase& c : cases)
  for (const size_t spare : {0, 200}) {
    SCOPED_TRACE(std::string(c.name) + (spare ? ", spare data" : ""));
    BufferPair bp(48, 40, 0, 0);
    decoder_test::FillPositions(bp.front, 1);
    decoder_test::FillPositions(bp.back, 99);
    const std::vector<uint8_t> source = (c.from_back ? bp.back : bp.front).Copy();
    const std::vector<uint8_t> before = bp.front.Copy();
    // Left block: the copy; right block: Unchanged.
    const ExactBytes map(Bytes({static_cast<uint8_t>(c.type | 0x10)}).bytes());
    const ExactBytes data(Bytes().Bytes(c.data).Repeat(spare, 'y').bytes());
    DecodeBlocks8(bp.buffers, map.span(), data.span(), 2, 2, 2, 1, nullptr);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 48; ++x) {
        const bool in_block = x >= 16 && x < 24 && y >= 16 && y < 24;
        const uint8_t want = in_block ? source[(y + c.dy) * 48 + x + c.dx] : before[y * 48 + x];
        ASSERT_EQ(bp.front.data()[y * 48 + x], want) << "pixel " << x << "," << y;
      }
  }
}

// Map walks over frames whose blocks are Fills (the letter of the data byte),
// CopyPrevious ('P', the back buffer) or left alone ('.'). Each string is one
// block row, one character per block.
struct WalkCase {
  const char* name;
  uint32_t w, h;
  std::vector<uint8_t> map;
  std::string data;
  std::vector<std::string> blocks;
};

TEST(DecodeBlocks8, MapWalk) {
  const std::vector<WalkCase> cases = {
      {"0x11 leaves both blocks and takes no data", 4, 1, {0x11, 0xEE}, "ab", {"..ab"}},
      {"0xE0 copies the left block and fills the right", 2, 1, {0xE0}, "f", {"Pf"}},
      {"0x06 skips four blocks and takes one map byte", 6, 1, {0x06, 0xEE}, "ab", {"....ab"}},
      {"0xF6 skips 34 blocks", 36, 1, {0xF6, 0xEE}, "ab", {std::string(34, '.') + "ab"}},
      {"run, pair, then the next block row from its first block", 8, 2, {0xEE, 0x06, 0x11, 0xEE, 0xEE, 0xEE, 0xEE},
       "abcdefghij", {"ab......", "cdefghij"}},
      {"a run from the last pair of a row continues on the next row", 4, 3, {0xEE, 0x06, 0xEE, 0xEE, 0xEE},
       "abcdef", {"ab..", "..cd", "ef"
                                 ".."}},
      {"a run reaching the last block ends the frame", 4, 2, {0xEE, 0x16, 0xEE}, "abc", {"ab..", "...."}},
      {"a run past the last block ends the frame", 2, 1, {0xF6, 0xEE}, "ab", {".."}},
      {"a 6 in the high nibble leaves that block unchanged", 4, 1, {0x6E, 0xEE}, "abc", {"a.bc"}},
      {"a short map ends the frame", 4, 2, {0xEE}, "abcd", {"ab..", "...."}},
      {"map bytes beyond the frame are ignored", 2, 1, {0xEE, 0xEE}, "abcd", {"ab"}},
      {"an odd width decodes whole pairs only", 3, 2, {0xEE, 0xEE}, "abcd", {"ab.", "cd."}},
      {"no pair at all: width 1", 1, 1, {0xEE}, "a", {"."}},
      {"zero height", 2, 0, {0xEE}, "ab", {}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t row_bytes = 8 * std::max<uint32_t>(c.w, 1);
    const uint32_t rows = 8 * std::max<uint32_t>(c.h, 1);
    BufferPair bp(row_bytes, rows, '.', 'P');
    const ExactBytes map(c.map);
    const ExactBytes data(Bytes().Text(c.data).bytes());
    DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 0, c.w, c.h, nullptr);
    for (uint32_t by = 0; by < rows / 8; ++by)
      for (uint32_t bx = 0; bx < row_bytes / 8; ++bx) {
        const char want = by < c.blocks.size() ? c.blocks[by][bx] : '.';
        for (uint32_t y = 0; y < 8; ++y)
          ASSERT_EQ(bp.Front(8 * bx, 8 * by + y, 8), std::string(8, want)) << "block " << bx << "," << by;
      }
  }
}

// Decoding happens in place in scan order: a copy from the front buffer sees
// blocks decoded earlier in this frame, and the old content elsewhere.
TEST(DecodeBlocks8, InPlaceScanOrder) {
  BufferPair bp(32, 16, '.', 'P');
  // Row 0: Fill a, CopyAhead 0 (block 2 before it is filled), Fill c,
  // CopyBehind 0 (block 2 after). Row 1: CopyBehind 70 = (0, -8), the new block above.
  const ExactBytes map(Bytes({0x2E, 0x3E, 0x13, 0x11}).bytes());
  const ExactBytes data(Bytes().Text("a").Bytes({0}).Text("c").Bytes({0, 70}).bytes());
  DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 0, 4, 2, nullptr);
  for (uint32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(bp.Front(0, y, 32), "aaaaaaaa........cccccccccccccccc");
    EXPECT_EQ(bp.Front(0, 8 + y, 32), "aaaaaaaa........................");
  }
}

TEST(DecodeBlocks8, RectanglePlacementAndChangedRect) {
  BufferPair bp(48, 24, '.', 'P');
  const ExactBytes map(Bytes({0xEE}).bytes());
  const ExactBytes data(Bytes().Text("ab").bytes());
  ChangedRect changed;
  DecodeBlocks8(bp.buffers, map.span(), data.span(), 2, 1, 2, 1, &changed);
  EXPECT_EQ(changed.x, 16u);
  EXPECT_EQ(changed.y, 8u);
  EXPECT_EQ(changed.width, 16u);
  EXPECT_EQ(changed.height, 8u);
  for (uint32_t y = 0; y < 24; ++y) {
    const std::string want = y >= 8 && y < 16 ? "................aaaaaaaabbbbbbbb................"
                                              : std::string(48, '.');
    EXPECT_EQ(bp.Front(0, y, 48), want) << "row " << y;
  }
}

// Copy sources are checked as one linear byte range [src, src + 7 * row
// bytes + 8) against the whole buffer: a block is skipped, never clipped, when
// that range leaves the buffer, and a source that wraps across a row edge but
// stays inside is copied.
struct SourceCase {
  const char* name;
  uint32_t x, y;  // block of the pair's left block
  std::vector<uint8_t> map;
  std::vector<uint8_t> data;
  int dx, dy;        // expected source of the left block, or
  bool skipped;      // the left block stays as it was
  bool right_fill;   // the right block is a Fill with 'Z' after the data
};

TEST(DecodeBlocks8, CopySourceBounds) {
  const std::vector<SourceCase> cases = {
      {"CopyPreviousFar (-128, -128) in block 0", 0, 0, {0xE5}, {0x80, 0x80}, 0, 0, true, true},
      {"CopyAhead past the buffer's end", 2, 1, {0xE2}, {55}, 0, 0, true, true},
      {"CopyAhead ending exactly at the buffer's end", 2, 1, {0x12}, {0}, 8, 0, false, false},
      {"CopyAhead one byte past the buffer's end", 2, 1, {0x12}, {1}, 0, 0, true, false},
      {"CopyBehind before the buffer's start", 0, 0, {0xE3}, {0}, 0, 0, true, true},
      {"CopyPreviousNear across the left edge, inside the buffer", 0, 1, {0xE4}, {0x80}, -8, 0, false, true},
      {"CopyPreviousFar across the right edge, inside the buffer", 2, 0, {0x15}, {20, 3}, 20, 3, false, false},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 4 x 2 blocks (32 x 16 pixels) in exact heap blocks.
    BufferPair bp(32, 16, 0, 0);
    decoder_test::FillPositions(bp.front, 5);
    decoder_test::FillPositions(bp.back, 77);
    const bool from_back = (c.map[0] & 15) == 4 || (c.map[0] & 15) == 5;
    const std::vector<uint8_t> source = (from_back ? bp.back : bp.front).Copy();
    const std::vector<uint8_t> before = bp.front.Copy();
    const ExactBytes map(c.map);
    const ExactBytes data(Bytes().Bytes(c.data).Text("Z").bytes());
    DecodeBlocks8(bp.buffers, map.span(), data.span(), c.x, c.y, 2, 1, nullptr);
    const int bx = 8 * c.x, by = 8 * c.y;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const int at = (by + y) * 32 + bx + x;
        const uint8_t want = c.skipped ? before[at] : source[at + c.dy * 32 + c.dx];
        ASSERT_EQ(bp.front.data()[at], want) << "pixel " << x << "," << y;
        if (c.right_fill) {
          ASSERT_EQ(bp.front.data()[at + 8], 'Z') << "the frame went on after the skipped block";
        }
      }
  }
}

// Buffers shorter than the frame (a half-height display mode decoded at full
// height): rows past the buffer are never written, a block cut by the bottom
// edge keeps its rows inside, and copies read only the rows they write.
TEST(DecodeBlocks8, ClipsToBufferHeight) {
  struct Case {
    const char* name;
    std::vector<uint8_t> map;
    std::string data;
    std::array<const char*, 12> rows;
  };
  const std::vector<Case> cases = {
      {"fills", {0xEE, 0xEE, 0xEE}, "abcdef",
       {"aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb",
        "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "ccccccccdddddddd", "ccccccccdddddddd",
        "ccccccccdddddddd", "ccccccccdddddddd"}},
      {"copies and patterns", {0xEE, 0x70, 0xEE}, "ab" "pq\x01\x02\x04\x08\x10\x20\x40\x80" "ef",
       {"aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb",
        "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "PPPPPPPPqppppppp", "PPPPPPPPpqpppppp",
        "PPPPPPPPppqppppp", "PPPPPPPPpppqpppp"}},
      {"dither cut by the edge", {0xEE, 0xFF}, "abxyuv",
       {"aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb",
        "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "aaaaaaaabbbbbbbb", "xyxyxyxyuvuvuvuv", "yxyxyxyxvuvuvuvu",
        "xyxyxyxyuvuvuvuv", "yxyxyxyxvuvuvuvu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(16, 12, '.', 'P');  // a 2 x 3 block frame into 12 rows
    const ExactBytes map(c.map);
    const ExactBytes data(Bytes().Text(c.data).bytes());
    DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 0, 2, 3, nullptr);
    for (uint32_t y = 0; y < 12; ++y) EXPECT_EQ(bp.Front(0, y, 16), c.rows[y]) << "row " << y;
  }
}

// A rectangle reaching past the buffer's right edge or bottom: blocks outside
// take their data but draw nothing; the walk goes on with the next block row.
TEST(DecodeBlocks8, BlocksOutsideTheBufferTakeTheirData) {
  BufferPair bp(32, 16, '.', 'P');  // 4 x 2 blocks
  const ExactBytes map(Bytes({0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}).bytes());
  const ExactBytes data(Bytes().Text("abcdefghijkl").bytes());
  ChangedRect changed;
  DecodeBlocks8(bp.buffers, map.span(), data.span(), 2, 0, 4, 3, &changed);
  EXPECT_EQ(changed.x, 16u);
  EXPECT_EQ(changed.width, 32u);
  for (uint32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(bp.Front(0, y, 32), "................aaaaaaaabbbbbbbb");
    EXPECT_EQ(bp.Front(0, 8 + y, 32), "................eeeeeeeeffffffff");
  }
}

TEST(DecodeBlocks8, RectangleBelowTheBufferDrawsNothing) {
  BufferPair bp(16, 8, '.', 'P');
  const ExactBytes map(Bytes({0xEE}).bytes());
  const ExactBytes data(Bytes().Text("ab").bytes());
  ChangedRect changed;
  DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 1, 2, 1, &changed);
  EXPECT_EQ(changed.y, 8u);
  for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(bp.Front(0, y, 16), "................");
}

// A one-byte map for a 40 x 25 frame: one pair, then the frame ends.
TEST(DecodeBlocks8, OneByteMapForAWholeFrame) {
  BufferPair bp(320, 200, '.', 'P');
  const ExactBytes map(Bytes({0xEE}).bytes());
  const ExactBytes data(Bytes().Text("ab").Repeat(4000, 'x').bytes());
  DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 0, 40, 25, nullptr);
  const std::vector<uint8_t> front = bp.front.Copy();
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      const char want = y < 8 && x < 8 ? 'a' : y < 8 && x < 16 ? 'b' : '.';
      ASSERT_EQ(front[y * 320 + x], want) << x << "," << y;
    }
}

TEST(DecodeBlocks8, EmptyAndMissingInputs) {
  BufferPair bp(16, 8, '.', 'P');
  const ExactBytes map(0);
  const ExactBytes data(0);
  ChangedRect changed;
  DecodeBlocks8(bp.buffers, map.span(), data.span(), 0, 0, 2, 1, &changed);
  DecodeBlocks8(bp.buffers, ByteSpan{}, ByteSpan{}, 0, 0, 2, 1, &changed);
  const ExactBytes fill_map(Bytes({0xEE}).bytes());
  DecodeBlocks8(bp.buffers, fill_map.span(), data.span(), 0, 0, 2, 1, &changed);
  for (uint32_t y = 0; y < 8; ++y) EXPECT_EQ(bp.Front(0, y, 16), "................");
  VideoBuffers none;
  DecodeBlocks8(none, fill_map.span(), data.span(), 0, 0, 2, 1, &changed);
  EXPECT_EQ(changed.width, 16u);
}

}  // namespace

// DecodeVideo6 and DecodeVideo16: block words, the raw pass before the copy
// pass, linear offsets, interleaved fields, the change mask, pixel size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders/decoders.h"
#include "tests/decoders/decoder_test_util.h"

namespace {

using decoder_test::BufferPair;
using decoder_test::Bytes;
using decoder_test::ExactBytes;

constexpr uint16_t Front(int offset) { return static_cast<uint16_t>(0x4000 + offset); }
constexpr uint16_t Back(int offset) { return static_cast<uint16_t>(0xC000 + offset); }

Bytes WordList(std::initializer_list<uint16_t> words) {
  Bytes b;
  for (uint16_t w : words) b.U16Le(w);
  return b;
}

// A raw block whose row y is the letter first + y.
std::vector<uint8_t> RawRows(char first, int pixel_bytes = 1) {
  Bytes b;
  for (int y = 0; y < 8; ++y) b.Repeat(8 * pixel_bytes, static_cast<uint8_t>(first + y));
  return b.bytes();
}

// The edge case of the format: W = H = 2, words 0, front -8, back +3, 0.
TEST(DecodeVideo6, RawBlocksThenCopiesInBothPixelSizes) {
  for (const int pixel_bytes : {1, 2}) {
    SCOPED_TRACE(pixel_bytes == 1 ? "8-bit" : "hi-colour");
    const uint32_t row_bytes = 16 * pixel_bytes;
    BufferPair bp(row_bytes, 16, '.', 0, 1, pixel_bytes == 2);
    decoder_test::FillPositions(bp.back, 17);
    const ExactBytes data(
        WordList({0, Front(-8), Back(3), 0}).Bytes(RawRows('a', pixel_bytes)).Bytes(RawRows('A', pixel_bytes)).bytes());
    ChangedRect changed;
    DecodeVideo6(bp.buffers, data.span(), 0, 0, 2, 2, &changed);
    EXPECT_EQ(changed.width, 16u * pixel_bytes);
    EXPECT_EQ(changed.height, 16u);
    const uint32_t block = 8 * pixel_bytes;
    for (uint32_t y = 0; y < 8; ++y) {
      const std::string top(block, static_cast<char>('a' + y));
      EXPECT_EQ(bp.Front(0, y, block), top) << "block 0 row " << y;
      EXPECT_EQ(bp.Front(block, y, block), top) << "block 1 copies block 0's new pixels";
      EXPECT_EQ(bp.Front(block, 8 + y, block), std::string(block, static_cast<char>('A' + y))) << "block 3 row " << y;
      for (uint32_t x = 0; x < block; ++x) {
        const size_t at = (8 + y) * row_bytes + x;
        EXPECT_EQ(bp.front.data()[at], bp.back.data()[at + 3 * pixel_bytes]) << "block 2 byte " << x << "," << y;
      }
    }
  }
}

// Copies run after every raw block and in frame order, so a copy sees raw
// blocks that come after it and copies made before it.
TEST(DecodeVideo6, CopyPassOrder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    std::string blocks;  // one letter per block of a 3 x 1 frame (rows all one letter)
  };
  const std::vector<Case> cases = {
      {"a copy sees a later raw block", WordList({Front(8), 0, Back(0)}).Repeat(64, 'r').bytes(), "rrP"},
      {"a copy sees an earlier copy", WordList({Back(0), Front(-8), Front(-8)}).bytes(), "PPP"},
      {"a copy sees a later block's old content", WordList({Front(8), Back(0), 0}).Repeat(64, 'r').bytes(), ".Pr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(24, 8, '.', 'P');
    const ExactBytes data(c.data);
    DecodeVideo6(bp.buffers, data.span(), 0, 0, 3, 1, nullptr);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t b = 0; b < 3; ++b) EXPECT_EQ(bp.Front(8 * b, y, 8), std::string(8, c.blocks[b])) << b << "," << y;
  }
}

// Row multiplier 2: the first W x H words describe the even rows, the rest
// the odd rows; rows of a block are 2 buffer rows apart.
TEST(DecodeVideo6, InterleavedFields) {
  BufferPair bp(16, 16, '.', 'P', 2);
  const ExactBytes data(WordList({0, Back(0), 0, Front(-8)}).Bytes(RawRows('a')).Bytes(RawRows('A')).bytes());
  ChangedRect changed;
  DecodeVideo6(bp.buffers, data.span(), 0, 0, 2, 1, &changed);
  EXPECT_EQ(changed.height, 16u);
  for (uint32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(bp.Front(0, 2 * y, 16), std::string(8, static_cast<char>('a' + y)) + "PPPPPPPP") << "row " << 2 * y;
    EXPECT_EQ(bp.Front(0, 2 * y + 1, 16), std::string(16, static_cast<char>('A' + y))) << "row " << 2 * y + 1;
  }
}

// Copies move 4-byte units left to right, each read before it is written.
TEST(DecodeVideo6, OverlappingCopyOrder) {
  struct Case {
    const char* name;
    bool hi_colour;
    std::vector<int> source;  // old byte index (within the row, from the block's start) per byte of a row
  };
  const std::vector<Case> cases = {
      {"8-bit, one pixel left", false, {-1, 0, 1, 2, 2, 4, 5, 6}},
      {"hi-colour, one pixel left", true, {-2, -1, 0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t block = c.hi_colour ? 16 : 8;
    BufferPair bp(2 * block, 8, 0, 0, 1, c.hi_colour);
    decoder_test::FillPositions(bp.front, 1);
    const std::vector<uint8_t> before = bp.front.Copy();
    // Block 0 copies itself from an identical back buffer; only block 1 changes.
    std::memcpy(bp.back.data(), before.data(), before.size());
    const ExactBytes data(WordList({Back(0), Front(-1)}).bytes());
    DecodeVideo6(bp.buffers, data.span(), 0, 0, 2, 1, nullptr);
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < block; ++x)
        EXPECT_EQ(bp.front.data()[y * 2 * block + block + x], before[y * 2 * block + block + c.source[x]])
            << "byte " << x << " row " << y;
  }
}

// Sources outside the buffer, short data and short buffers.
TEST(DecodeVideo6, BrokenGuarantees) {
  struct Case {
    const char* name;
    uint32_t w, h, rows;
    std::vector<uint8_t> data;
    std::vector<std::string> expect;  // per buffer row, 8 bytes per block
  };
  const std::vector<Case> cases = {
      {"front source before the buffer", 2, 1, 8, WordList({Front(-8), Back(0)}).bytes(), {"........PPPPPPPP"}},
      {"back source past the buffer", 2, 1, 8, WordList({Back(0x3FFF), Back(8)}).bytes(), {"................"}},
      {"words run out", 2, 1, 8, WordList({Back(0)}).bytes(), {"PPPPPPPP........"}},
      {"pixel data runs out: the frame ends there, copies included", 3, 1, 8,
       WordList({Back(0), 0, Back(0)}).Repeat(63, 'r').bytes(), {"PPPPPPPP................"}},
      {"an odd width", 1, 1, 8, WordList({Back(0)}).bytes(), {"PPPPPPPP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(8 * c.w, c.rows, '.', 'P');
    const ExactBytes data(c.data);
    DecodeVideo6(bp.buffers, data.span(), 0, 0, c.w, c.h, nullptr);
    for (uint32_t y = 0; y < c.rows; ++y) EXPECT_EQ(bp.Front(0, y, 8 * c.w), c.expect[0]) << "row " << y;
  }
}

// A rectangle wider than the buffer: the blocks inside a row are decoded on
// the fast path, those past its end take their data and draw nothing, and the
// next block row starts on the fast path again.
TEST(DecodeVideo6, BlocksPastTheRowEnd) {
  BufferPair bp(16, 16, '.', 'P');
  const ExactBytes data(WordList({0, Back(0), 0, Back(0), 0, Front(-8)})
                            .Bytes(RawRows('a'))
                            .Bytes(RawRows('x'))
                            .Bytes(RawRows('A'))
                            .bytes());
  DecodeVideo6(bp.buffers, data.span(), 0, 0, 3, 2, nullptr);
  for (uint32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(bp.Front(0, y, 16), std::string(8, static_cast<char>('a' + y)) + "PPPPPPPP") << "row " << y;
    EXPECT_EQ(bp.Front(0, 8 + y, 16), std::string(8, 'P') + std::string(8, static_cast<char>('A' + y)))
        << "row " << 8 + y;
  }
}

// A half-height buffer: rows past its end are never written, in each field.
TEST(DecodeVideo6, ClipsToBufferHeight) {
  struct Case {
    const char* name;
    uint32_t multiplier, h, rows;
    std::vector<uint8_t> data;
    std::vector<std::string> expect;
  };
  const std::vector<Case> cases = {
      {"two block rows into 12 rows", 1, 2, 12, WordList({0, 0}).Bytes(RawRows('a')).Bytes(RawRows('A')).bytes(),
       {"aaaaaaaa", "bbbbbbbb", "cccccccc", "dddddddd", "eeeeeeee", "ffffffff", "gggggggg", "hhhhhhhh", "AAAAAAAA",
        "BBBBBBBB", "CCCCCCCC", "DDDDDDDD"}},
      {"a cut block copies only its rows inside", 1, 2, 10, WordList({0, Front(-8 * 8)}).Bytes(RawRows('a')).bytes(),
       {"aaaaaaaa", "bbbbbbbb", "cccccccc", "dddddddd", "eeeeeeee", "ffffffff", "gggggggg", "hhhhhhhh", "aaaaaaaa",
        "bbbbbbbb"}},
      {"two fields into 10 rows", 2, 1, 10, WordList({0, 0}).Bytes(RawRows('a')).Bytes(RawRows('A')).bytes(),
       {"aaaaaaaa", "AAAAAAAA", "bbbbbbbb", "BBBBBBBB", "cccccccc", "CCCCCCCC", "dddddddd", "DDDDDDDD", "eeeeeeee",
        "EEEEEEEE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(8, c.rows, '.', 'P', c.multiplier);
    const ExactBytes data(c.data);
    DecodeVideo6(bp.buffers, data.span(), 0, 0, 1, c.h, nullptr);
    for (uint32_t y = 0; y < c.rows; ++y) EXPECT_EQ(bp.Front(0, y, 8), c.expect[y]) << "row " << y;
  }
}

// opVideo16: change bits from the mask, block words only for changed blocks.
struct MaskCase {
  const char* name;
  uint32_t w, multiplier;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> words;
  std::string fills;  // raw blocks in order, each one letter
  std::vector<std::string> expect;  // per field: one letter per block of the field's block row
};

TEST(DecodeVideo16, ChangeMask) {
  const std::vector<MaskCase> cases = {
      {"bits 1 0 1 0 1 and 1 0 1 from two words; five words taken", 8, 1, WordList({0xAC00, 0xB000}).bytes(),
       WordList({0, 0, 0, 0, 0}).bytes(), "abcde", {"a.b.cd.e"}},
      {"0x0000 and 0x8000 carry no bits", 2, 1, WordList({0x0000, 0x8000, 0xC000}).bytes(), WordList({0}).bytes(), "a",
       {"a."}},
      {"the mask runs on into the second field", 2, 2, WordList({0x9800}).bytes(), WordList({0, 0}).bytes(), "xy",
       {"x.", ".y"}},
      {"the words run on into the second field", 2, 2, WordList({0xA000, 0xE000}).bytes(),
       WordList({0, Back(0), Front(-8)}).bytes(), "x", {"x.", "PP"}},
      {"a mask of zeros ends the frame", 2, 1, Bytes().Repeat(1000, 0).bytes(), WordList({0, 0}).bytes(), "ab", {".."}},
      {"an empty mask", 2, 1, {}, WordList({0, 0}).bytes(), "ab", {".."}},
      {"words run out", 2, 1, WordList({0xE000}).bytes(), WordList({0}).bytes(), "ab", {"a."}},
      {"pixel data runs out: no copy after that block", 3, 1, WordList({0xF000}).bytes(),
       WordList({0, 0, Back(0)}).bytes(), "a", {"a.."}},
      {"bits past the last block take nothing", 2, 1, WordList({0x5800}).bytes(), WordList({0, 0}).bytes(), "ab",
       {".a"}},
      {"a copy sees a later raw block", 2, 1, WordList({0xE000}).bytes(), WordList({Front(8), 0}).bytes(), "r",
       {"rr"}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    BufferPair bp(8 * c.w, 8 * c.multiplier, '.', 'P', c.multiplier);
    Bytes pixels;
    for (char f : c.fills) pixels.Repeat(64, static_cast<uint8_t>(f));
    const ExactBytes mask(c.mask), words(c.words), data(pixels.bytes());
    ChangedRect changed;
    DecodeVideo16(bp.buffers, mask.span(), words.span(), data.span(), 0, 0, c.w, 1, &changed);
    EXPECT_EQ(changed.height, 8u * c.multiplier);
    for (uint32_t field = 0; field < c.multiplier; ++field)
      for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t b = 0; b < c.w; ++b)
          EXPECT_EQ(bp.Front(8 * b, y * c.multiplier + field, 8), std::string(8, c.expect[field][b]))
              << "field " << field << " block " << b << " row " << y;
  }
}

TEST(DecodeVideo16, HiColourPixelSize) {
  BufferPair bp(32, 9, '.', 0, 1, true);  // one spare row for the source 3 pixels on
  decoder_test::FillPositions(bp.back, 3);
  const ExactBytes mask(WordList({0xE000}).bytes());
  const ExactBytes words(WordList({0, Back(3)}).bytes());
  const ExactBytes data(RawRows('a', 2));
  ChangedRect changed;
  DecodeVideo16(bp.buffers, mask.span(), words.span(), data.span(), 0, 0, 2, 1, &changed);
  EXPECT_EQ(changed.width, 32u);
  for (uint32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(bp.Front(0, y, 16), std::string(16, static_cast<char>('a' + y)));
    for (uint32_t x = 16; x < 32; ++x) EXPECT_EQ(bp.front.data()[y * 32 + x], bp.back.data()[y * 32 + x + 6]);
  }
}

}  // namespace

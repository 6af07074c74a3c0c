// The changed rectangle each decoder records from the record's rectangle,
// before decoding and whatever the inputs hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoders/decoders.h"

namespace {

// Runs a table of block rectangles through five decoders and checks the changed rectangle each one
// reports. Every case gets fresh buffer settings and the same two input bytes, so the wanted
// result depends only on the rectangle, pixel size and row multiplier.
enum class Decoder { kBlocks8, kBlocks8Half, kBlocks16, kVideo6, kVideo16 };

struct Case {
  const char* name;
  Decoder decoder;
  uint32_t multiplier;
  bool hi_colour;
  // In blocks: 8 pixels across and 8 rows down, or 4 rows for kBlocks8Half.
  uint32_t x, y, w, h;
  // x and width count bytes, y and height buffer rows. The last case has multiplier 3 and two-byte
  // pixels: x = 1 * 8 * 2 = 16, y = 1 * 8 * 3 = 24.
  ChangedRect want;
};

TEST(ChangedRect, RecordedFromTheRecordRectangle) {
  const std::vector<Case> cases = {
      {"8-bit X 2 Y 1", Decoder::kBlocks8, 1, false, 2, 1, 4, 3, {16, 8, 32, 24}},
      {"half height: top at 4 * Y, height 4 * H", Decoder::kBlocks8Half, 1, false, 2, 20, 40, 5, {16, 80, 320, 20}},
      {"half height whole frame", Decoder::kBlocks8Half, 1, false, 0, 0, 40, 25, {0, 0, 320, 100}},
      {"hi-colour X 2 Y 1: bytes across", Decoder::kBlocks16, 1, true, 2, 1, 4, 3, {32, 8, 64, 24}},
      {"opVideo6 8-bit", Decoder::kVideo6, 1, false, 1, 2, 2, 2, {8, 16, 16, 16}},
      {"opVideo6 hi-colour", Decoder::kVideo6, 1, true, 0, 0, 2, 2, {0, 0, 32, 16}},
      {"opVideo6 fields: rows times the multiplier", Decoder::kVideo6, 2, false, 1, 1, 2, 1, {8, 16, 16, 16}},
      {"opVideo16 hi-colour fields", Decoder::kVideo16, 3, true, 1, 1, 3, 2, {16, 24, 48, 48}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No buffers: the decoders record the rectangle and draw nothing.
    VideoBuffers buffers;
    buffers.row_multiplier = c.multiplier;
    buffers.hi_colour = c.hi_colour;
    const uint8_t data[] = {2, 0};
    const ByteSpan span{data, sizeof data};
    // No case wants 99, so a field left unwritten fails even where 0 is expected.
    ChangedRect got{99, 99, 99, 99};
    switch (c.decoder) {
      case Decoder::kBlocks8: DecodeBlocks8(buffers, span, span, c.x, c.y, c.w, c.h, &got); break;
      case Decoder::kBlocks8Half: DecodeBlocks8Half(buffers, span, span, c.x, c.y, c.w, c.h, &got); break;
      // The only call here whose result is checked: it must report success even without buffers.
      case Decoder::kBlocks16: EXPECT_TRUE(DecodeBlocks16(buffers, span, span, c.x, c.y, c.w, c.h, &got)); break;
      case Decoder::kVideo6: DecodeVideo6(buffers, span, c.x, c.y, c.w, c.h, &got); break;
      case Decoder::kVideo16: DecodeVideo16(buffers, span, span, span, c.x, c.y, c.w, c.h, &got); break;
    }
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
    EXPECT_EQ(got.width, c.want.width);
    EXPECT_EQ(got.height, c.want.height);
  }
}

}  // namespace

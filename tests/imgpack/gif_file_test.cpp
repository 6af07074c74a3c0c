// Files written through the four exported functions, read back with giflib
// and checked byte by byte where the bytes are small enough to show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/imgpack/gif_probe.h"
#include "imgpack/imgpack.h"

namespace imgpack_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Input for one WriteImage call. colours may hold fewer entries than colour_count; the rest of the
// table is then never set. GIF_CompressImage gets pixels as a bare pointer with no length, so the
// vector must hold at least the placed width times height.
struct Image {
  int width = 0;
  int height = 0;
  int colour_count = 256;
  int colour_bits = 8;
  std::vector<Rgb> colours;  // set with GIF_SetColor from index 0 on
  Bytes pixels;
};

struct Results {
  int create = -1, compress = -1, close = -1;
};

// The default stands for the whole image: a width or height of -1 takes the image's own extent,
// and the position on that axis is then written as 0.
struct Placement {
  int left = 0, top = 0, width = -1, height = -1;
};

// Runs one file through create, colours, compress and close, going on even after a failed call. No
// handle passes between the calls, so they work on shared state, and the file is closed here
// before another one is created.
Results WriteImage(const std::string& path, const Image& image, Placement at = {}) {
  Results r;
  r.create = GIF_Create(path.c_str(), image.width, image.height, image.colour_count, image.colour_bits);
  for (std::size_t i = 0; i < image.colours.size(); ++i) {
    const Rgb& c = image.colours[i];
    GIF_SetColor(static_cast<int>(i), c.red, c.green, c.blue);
  }
  r.compress = GIF_CompressImage(at.left, at.top, at.width, at.height, image.pixels.data());
  r.close = GIF_Close();
  return r;
}

void ExpectAllOk(const Results& r) {
  EXPECT_EQ(r.create, kGifOk);
  EXPECT_EQ(r.compress, kGifOk);
  EXPECT_EQ(r.close, kGifOk);
}

// Red alone tells up to 256 entries apart, and the three components run differently, so a swapped
// or shifted component shows. Blue wraps modulo 256: entry 37 is 37, 218, 3.
std::vector<Rgb> DistinctColours(int count) {
  std::vector<Rgb> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                   static_cast<std::uint8_t>(i * 7)});
  }
  return out;
}

// modulo must be 1 to 256 for the values to fit a byte unbroken. With modulo 2 and the odd width
// 33, row 1 starts at index 33 with value 1, so neighbouring rows start with opposite values.
Bytes Ramp(std::size_t count, unsigned modulo) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(i % modulo);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Data sub-blocks: every one full but the last, which holds 1 to 255 bytes.
void ExpectSubBlockShape(const SubBlocks& blocks) {
  ASSERT_FALSE(blocks.sizes.empty());
  for (std::size_t i = 0; i + 1 < blocks.sizes.size(); ++i) EXPECT_EQ(blocks.sizes[i], 255u) << "block " << i;
  EXPECT_GE(blocks.sizes.back(), 1u);
  EXPECT_LE(blocks.sizes.back(), 255u);
}

// Whole files are compared. In the first case codes 4, 0, 1, 2 at 3 bits and 3 at 4 bits pack low
// bits first into 0x3444, written as 0x44 0x34. Code 6, the entry made for pixels 0 and 1, and end
// code 5 then give 6 | 5 << 4 = 0x56.
TEST(GifFile, SmallFilesAreExactBytes) {
  struct Case {
    const char* name;
    Image image;
    Bytes want;
  };
  // Each expected file is laid out as signature, screen descriptor, colour table, image
  // descriptor, minimum code size, one sub-block with its length byte, then terminator and
  // trailer. The empty third case holds 4 | 5 << 3 = 0x2C in 6 bits, and its second colour, never
  // set, is black.
  const Case cases[] = {
      {"3x2, 4 colours: codes clear, 0, 1, 2 at 3 bits, then 3, 6, end at 4 bits",
       {3, 2, 4, 8, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}}, {0, 1, 2, 3, 0, 1}},
       Concat({{'G', 'I', 'F', '8', '7', 'a'},
               {0x03, 0x00, 0x02, 0x00, 0xF1, 0x00, 0x00},
               {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120},
               {0x2C, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02, 0x00, 0x00},
               {0x02},
               {0x03, 0x44, 0x34, 0x56},
               {0x00, 0x3B}})},
      // Codes clear, 0, 6, 7 at 3 bits, 8 to 14 and 13 at 4 bits: 48 bits.
      // The last code leaves 16 as the next entry, so a decoder reads the end
      // code with 5 bits, and the data takes a seventh byte.
      {"8x8, 1 colour: table of 2, minimum code size 2, end code widened",
       {8, 8, 1, 8, {{255, 0, 0}}, Bytes(64, 0)},
       Concat({{'G', 'I', 'F', '8', '7', 'a'},
               {0x08, 0x00, 0x08, 0x00, 0xF0, 0x00, 0x00},
               {255, 0, 0, 0, 0, 0},
               {0x2C, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00, 0x00},
               {0x02},
               {0x07, 0x84, 0x8F, 0xA9, 0xCB, 0xED, 0x5D, 0x00},
               {0x00, 0x3B}})},
      {"2x0, 2 colours, 6 colour bits: clear 4 and end 5 only",
       {2, 0, 2, 6, {{63, 0, 21}}, {}},
       Concat({{'G', 'I', 'F', '8', '7', 'a'},
               {0x02, 0x00, 0x00, 0x00, 0xD0, 0x00, 0x00},
               {255, 0, 85, 0, 0, 0},
               {0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00},
               {0x02},
               {0x01, 0x2C},
               {0x00, 0x3B}})},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases write to the same name, and the files shrink from 42 to 40 to 34 bytes, so bytes
    // left over from the previous case would show in the comparison.
    const std::string path = dir.File("small.gif");
    ExpectAllOk(WriteImage(path, c.image));
    EXPECT_EQ(ReadFileBytes(path), c.want);
  }
}

// The table holds the smallest power of two that fits the count, but at least 2; the minimum code
// size is its exponent, but at least 2. Five colours give 8 entries, so the low packed bits are 3
// - 1 = 2 and the code size is 3.
TEST(GifFile, TableSizeFollowsColourCount) {
  struct Case {
    int colour_count;
    int table_size;
    std::uint8_t packed;  // 0x80 | colour bits 8 | table size bits
    int min_code_size;
  };
  const Case cases[] = {
      {1, 2, 0xF0, 2},     {2, 2, 0xF0, 2},     {3, 4, 0xF1, 2},     {4, 4, 0xF1, 2},
      {5, 8, 0xF2, 3},     {8, 8, 0xF2, 3},     {9, 16, 0xF3, 4},    {16, 16, 0xF3, 4},
      {17, 32, 0xF4, 5},   {33, 64, 0xF5, 6},   {65, 128, 0xF6, 7},  {128, 128, 0xF6, 7},
      {129, 256, 0xF7, 8}, {200, 256, 0xF7, 8}, {201, 256, 0xF7, 8}, {256, 256, 0xF7, 8},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("colours " + std::to_string(c.colour_count));
    const std::string path = dir.File("table.gif");
    Image image{5, 3, c.colour_count, 8, DistinctColours(c.colour_count),
                NoisePixels(15, static_cast<unsigned>(c.colour_count), 7)};
    ExpectAllOk(WriteImage(path, image));

    const Bytes bytes = ReadFileBytes(path);
    // The signature takes 6 bytes and the screen descriptor 7, then 3 per table entry: with 8
    // entries the image descriptor starts at 13 + 24 = 37. It is 10 bytes long, so the minimum
    // code size follows at 47.
    const std::size_t descriptor = 13 + 3 * static_cast<std::size_t>(c.table_size);
    ASSERT_GT(bytes.size(), descriptor + 11);
    EXPECT_EQ(bytes[10], c.packed);
    EXPECT_EQ(bytes[descriptor], 0x2C);
    EXPECT_EQ(bytes[descriptor + 10], c.min_code_size);

    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    std::vector<Rgb> want = DistinctColours(c.colour_count);
    want.resize(static_cast<std::size_t>(c.table_size), Rgb{0, 0, 0});
    EXPECT_EQ(gif.colours, want);
    EXPECT_EQ(gif.pixels, image.pixels);
  }
}

// A component becomes value * 255 / (2^bits - 1) with the fraction dropped, not rounded: at 5
// bits, 3 * 255 / 31 = 24.7 gives 24.
TEST(GifFile, ColourComponentsScaleToEightBits) {
  struct Case {
    int colour_bits;
    Rgb given;  // below 256 in every case, so Rgb holds it
    Rgb want;
  };
  const Case cases[] = {
      {8, {0, 128, 255}, {0, 128, 255}},
      {7, {127, 64, 1}, {255, 128, 2}},  // 64 * 255 / 127 = 128.5, 255 / 127 = 2.007
      {6, {63, 32, 1}, {255, 129, 4}},   // 32 * 255 / 63 = 129.5, 255 / 63 = 4.05
      {5, {31, 16, 3}, {255, 131, 24}},
      {4, {15, 7, 8}, {255, 119, 136}},
      {2, {3, 1, 2}, {255, 85, 170}},
      {1, {1, 0, 1}, {255, 0, 255}},
      {6, {64, 200, 0}, {255, 255, 0}},  // above the range: clamped to 63
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("colour bits " + std::to_string(c.colour_bits));
    const std::string path = dir.File("scale.gif");
    Image image{2, 2, 2, c.colour_bits, {{0, 0, 0}, c.given}, {0, 1, 1, 0}};
    ExpectAllOk(WriteImage(path, image));
    const Bytes bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ((bytes[10] >> 4) & 7, c.colour_bits - 1);
    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.colour_resolution, c.colour_bits);
    ASSERT_EQ(gif.colours.size(), 2u);
    EXPECT_EQ(gif.colours[1], c.want);
  }
}

// Calls the exported functions directly, since Rgb holds only 0 to 255.
TEST(GifFile, NegativeComponentsClampToZero) {
  TempDir dir;
  const std::string path = dir.File("negative.gif");
  ASSERT_EQ(GIF_Create(path.c_str(), 1, 1, 2, 6), kGifOk);
  GIF_SetColor(0, -1, -64, -2147483647 - 1);
  // 2147483647 * 255 overflows an int, so in int arithmetic the expected 255 needs the clamp to 63
  // before the scaling.
  GIF_SetColor(1, 2147483647, 63, -5);
  const Bytes pixels{1};
  ASSERT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifOk);
  ASSERT_EQ(GIF_Close(), kGifOk);
  const DecodedGif gif = DecodeGif(path);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.colours, (std::vector<Rgb>{{0, 0, 0}, {255, 255, 0}}));
}

// Reads each file three ways: decoded pixels and colours, LZW codes, and raw sub-blocks. A wrong
// pixel, a missing end code and stray bytes after the end code thus fail separate checks.
TEST(GifFile, DecodesToThePixelsGiven) {
  struct Case {
    const char* name;
    int width, height, colour_count;
    Bytes pixels;
  };
  const Case cases[] = {
      {"1x1", 1, 1, 256, {200}},
      {"one colour 8x8", 8, 8, 1, Bytes(64, 0)},
      {"two colours, checker rows", 33, 17, 2, Ramp(33 * 17, 2)},
      {"five colours of noise", 100, 37, 5, NoisePixels(3700, 5, 11)},
      {"sixteen colour ramp", 64, 64, 16, Ramp(64 * 64, 16)},
      {"one row", 500, 1, 256, NoisePixels(500, 256, 3)},
      {"one column", 1, 500, 256, NoisePixels(500, 256, 4)},
      {"256 colours of noise, one clear", 64, 64, 256, NoisePixels(64 * 64, 256, 5)},
      {"256 colours of noise 640x480, many clears", 640, 480, 256, NoisePixels(640 * 480, 256, 6)},
      {"256 colour ramp 320x200", 320, 200, 256, Ramp(320 * 200, 256)},
      {"one value 300x300: long strings", 300, 300, 256, Bytes(300 * 300, 77)},
      {"four colours of noise, many clears", 400, 300, 4, NoisePixels(400 * 300, 4, 8)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("round.gif");
    const Image image{c.width, c.height, c.colour_count, 8, DistinctColours(c.colour_count), c.pixels};
    ExpectAllOk(WriteImage(path, image));

    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.screen_width, c.width);
    EXPECT_EQ(gif.screen_height, c.height);
    EXPECT_EQ(gif.image_count, 1);
    EXPECT_EQ(gif.width, c.width);
    EXPECT_EQ(gif.height, c.height);
    EXPECT_EQ(gif.pixels, c.pixels);
    ASSERT_GE(gif.colours.size(), static_cast<std::size_t>(c.colour_count));
    EXPECT_EQ(std::vector<Rgb>(gif.colours.begin(), gif.colours.begin() + c.colour_count),
              DistinctColours(c.colour_count));

    const LzwCodes codes = ReadLzwCodes(path);
    ASSERT_TRUE(codes.ok) << codes.error;
    const SubBlocks blocks = ReadSubBlocks(path);
    ASSERT_TRUE(blocks.ok) << blocks.error;
    ExpectSubBlockShape(blocks);
    // Nothing beyond the end code but the padding of its last byte.
    const StreamWidths widths = StandardWidths(codes.codes, blocks.min_code_size);
    EXPECT_EQ(blocks.data.size(), (widths.bits + 7) / 8);
  }
}

TEST(GifFile, TwoHundredFiftySixColoursStartWithNineBitClear) {
  TempDir dir;
  const std::string path = dir.File("nine.gif");
  // Each value occurs once, so no string repeats and each pixel goes out as its own code.
  ExpectAllOk(WriteImage(path, {16, 16, 256, 8, DistinctColours(256), Ramp(256, 256)}));
  const SubBlocks blocks = ReadSubBlocks(path);
  ASSERT_TRUE(blocks.ok) << blocks.error;
  EXPECT_EQ(blocks.min_code_size, 8);
  ASSERT_GE(blocks.data.size(), 3u);
  // Clear 256, then pixels 0 and 1, 9 bits each, least significant first:
  // 256 | 0 << 9 | 1 << 18.
  EXPECT_EQ(blocks.data[0], 0x00);
  // Bit 8 of the clear code lands in bit 0 of the second byte, and bit 18, set by pixel 1, in bit
  // 2 of the third: 1 << 2 = 4.
  EXPECT_EQ(blocks.data[1], 0x01);
  EXPECT_EQ(blocks.data[2], 0x04);
  const LzwCodes codes = ReadLzwCodes(path);
  ASSERT_TRUE(codes.ok) << codes.error;  // the end code, 257, was found
  ASSERT_FALSE(codes.codes.empty());
  EXPECT_EQ(codes.codes[0], 256);
}

TEST(GifFile, EmptyImagesHoldOnlyClearAndEnd) {
  struct Case {
    const char* name;
    int image_width, image_height;
    Placement at;
  };
  const Case cases[] = {
      {"height 0", 4, 0, {}},
      {"width 0", 0, 4, {}},
      {"both 0", 0, 0, {}},
      {"compressed width 0", 4, 4, {0, 0, 0, 4}},
      {"compressed height 0", 4, 4, {0, 0, 4, 0}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("empty.gif");
    ASSERT_EQ(GIF_Create(path.c_str(), c.image_width, c.image_height, 256, 8), kGifOk);
    // There is no pixel to read, so a null pointer has to be accepted.
    EXPECT_EQ(GIF_CompressImage(c.at.left, c.at.top, c.at.width, c.at.height, nullptr), kGifOk);
    ASSERT_EQ(GIF_Close(), kGifOk);
    const SubBlocks blocks = ReadSubBlocks(path);
    ASSERT_TRUE(blocks.ok) << blocks.error;
    // 256 | 257 << 9 = 0x20300, low byte first, padded from 18 bits to 3 bytes.
    EXPECT_EQ(blocks.data, (Bytes{0x00, 0x03, 0x02}));  // 256 and 257 in 9 bits each
    const LzwCodes codes = ReadLzwCodes(path);
    ASSERT_TRUE(codes.ok) << codes.error;
    EXPECT_EQ(codes.codes, std::vector<int>{256});
  }
}

TEST(GifFile, FullDictionaryClearsWithTwelveBitsAndStartsOver) {
  struct Case {
    int colour_count;
    int min_code_size;
  };
  const Case cases[] = {{256, 8}, {4, 2}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("colours " + std::to_string(c.colour_count));
    const std::string path = dir.File("full.gif");
    // Noise long enough to need far more than 4096 codes.
    const Image image{256, 256, c.colour_count, 8, DistinctColours(c.colour_count),
                      NoisePixels(256 * 256, static_cast<unsigned>(c.colour_count), 99)};
    ExpectAllOk(WriteImage(path, image));

    const LzwCodes codes = ReadLzwCodes(path);
    ASSERT_TRUE(codes.ok) << codes.error;
    const int clear = 1 << c.min_code_size;
    // Codes clear + 2 to 4095 are added by the first codes after the clear;
    // the next code finds no room, and the clear follows it.
    const std::size_t first_full = static_cast<std::size_t>(4096 - clear);
    ASSERT_GT(codes.codes.size(), first_full + 1);
    EXPECT_EQ(codes.codes[0], clear);
    for (std::size_t i = 1; i < first_full; ++i) ASSERT_NE(codes.codes[i], clear) << "at " << i;
    EXPECT_EQ(codes.codes[first_full], clear);
    // Right after the clear, codes are single pixels again (width n + 1).
    EXPECT_LT(codes.codes[first_full + 1], clear);

    const SubBlocks blocks = ReadSubBlocks(path);
    ASSERT_TRUE(blocks.ok) << blocks.error;
    // StandardWidths counts this clear at 12 bits and starts again at min_code_size + 1 after it,
    // so the byte count covers both width changes.
    EXPECT_EQ(blocks.data.size(), (StandardWidths(codes.codes, c.min_code_size).bits + 7) / 8);
    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.pixels, image.pixels);
  }
}

TEST(GifFile, SubBlocksAreFullExceptTheLast) {
  // A row of distinct pixels 0, 1, 2 ... emits one 9-bit code per pixel:
  // (pixels + 2) * 9 bits with the clear and end codes.
  struct Case {
    int pixels;
    std::vector<std::size_t> sizes;
  };
  const Case cases[] = {
      {223, {254}},     // 2025 bits
      {224, {255}},     // 2034 bits: exactly one full sub-block
      {225, {255, 1}},  // 2043 bits
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pixels) + " pixels");
    const std::string path = dir.File("blocks.gif");
    const Image image{c.pixels, 1, 256, 8, {}, Ramp(static_cast<std::size_t>(c.pixels), 256)};
    ExpectAllOk(WriteImage(path, image));
    const SubBlocks blocks = ReadSubBlocks(path);
    ASSERT_TRUE(blocks.ok) << blocks.error;
    EXPECT_EQ(blocks.sizes, c.sizes);
    // The last sub-block is followed directly by the terminator and trailer.
    const Bytes bytes = ReadFileBytes(path);
    // Signature and screen descriptor, 256 entries of 3 bytes, image descriptor, minimum code
    // size: 792. The table takes its full size although this test sets no colour.
    const std::size_t data_start = 13 + 768 + 10 + 1;
    std::size_t framed = 0;
    // Each sub-block is preceded by its length byte, so sizes 255 and 1 take 258 bytes and the
    // file 792 + 258 + 2 = 1052.
    for (std::size_t size : c.sizes) framed += 1 + size;
    ASSERT_EQ(bytes.size(), data_start + framed + 2);
    EXPECT_EQ(bytes[data_start], c.sizes[0]);
    EXPECT_EQ(bytes[bytes.size() - 2], 0x00);
    EXPECT_EQ(bytes[bytes.size() - 1], 0x3B);
    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.pixels, image.pixels);
  }
}

TEST(GifFile, LeftAndTopGoIntoTheDescriptorOnly) {
  struct Case {
    const char* name;
    Placement at;
    int want_left, want_top, want_width, want_height;
  };
  constexpr int kWidth = 6, kHeight = 4;
  // A negative position becomes 0, and 65535, the most a 16-bit field holds, is kept although it
  // lies far outside the 6x4 screen. An extent of -1 resets only its own axis: left 9, top 2,
  // width -1 gives left 0, top 2.
  const Case cases[] = {
      {"whole image", {5, 7, -1, -1}, 0, 0, kWidth, kHeight},
      {"placed", {5, 7, kWidth, kHeight}, 5, 7, kWidth, kHeight},
      {"negative position", {-3, -4, kWidth, kHeight}, 0, 0, kWidth, kHeight},
      {"whole width keeps top", {9, 2, -1, kHeight}, 0, 2, kWidth, kHeight},
      {"whole height keeps left", {9, 2, kWidth, -1}, 9, 0, kWidth, kHeight},
      {"part: pixels from the pointer", {1, 1, 3, 2}, 1, 1, 3, 2},
      {"largest position", {65535, 65535, kWidth, kHeight}, 65535, 65535, kWidth, kHeight},
  };
  const Bytes pixels = Ramp(kWidth * kHeight, 256);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("placed.gif");
    ExpectAllOk(WriteImage(path, {kWidth, kHeight, 256, 8, {}, pixels}, c.at));
    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.screen_width, kWidth);
    EXPECT_EQ(gif.screen_height, kHeight);
    EXPECT_EQ(gif.left, c.want_left);
    EXPECT_EQ(gif.top, c.want_top);
    EXPECT_EQ(gif.width, c.want_width);
    EXPECT_EQ(gif.height, c.want_height);
    // Pixels are taken in sequence from the pointer, not cut out of the 6-wide image: the 3x2 part
    // at 1, 1 holds values 0 to 5, not 7, 8, 9, 13, 14, 15.
    const Bytes want(pixels.begin(), pixels.begin() + c.want_width * c.want_height);
    EXPECT_EQ(gif.pixels, want);
  }
}

// The end code must go out at the width a decoder reads it with. A stream
// whose last code ends on a byte boundary while the decoder has just widened
// is where a narrow end code would make the decoder read past the data.
TEST(GifFile, EndCodeGoesOutAtTheDecodersWidth) {
  struct Case {
    const char* name;
    int colour_count;
    unsigned alphabet;  // pixel values used; 0 for a ramp over 256
    std::size_t max_pixels;
  };
  const Case cases[] = {
      {"one colour, one value", 1, 1, 400},
      {"two colours of noise", 2, 2, 400},
      {"four colours of noise", 4, 4, 300},
      {"256-colour ramp", 256, 0, 600},
      {"256 colours of noise", 256, 256, 600},
      {"256 colours, three values", 256, 3, 600},
  };
  TempDir dir;
  int widened_on_byte_boundary = 0;
  int widened = 0;
  for (const Case& c : cases) {
    // Growing the row one pixel at a time moves the end code along the stream, so it also falls
    // right after the decoder has widened. The fatal checks stop at the first failure among the
    // 2900 files.
    for (std::size_t count = 1; count <= c.max_pixels; ++count) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " pixels");
      const std::string path = dir.File("end.gif");
      const Bytes pixels = c.alphabet == 0 ? Ramp(count, 256) : NoisePixels(count, c.alphabet, 21);
      ExpectAllOk(WriteImage(path, {static_cast<int>(count), 1, c.colour_count, 8, {}, pixels}));
      const LzwCodes codes = ReadLzwCodes(path);
      ASSERT_TRUE(codes.ok) << "giflib error " << codes.error;
      const SubBlocks blocks = ReadSubBlocks(path);
      ASSERT_TRUE(blocks.ok) << blocks.error;
      const StreamWidths widths = StandardWidths(codes.codes, blocks.min_code_size);
      ASSERT_EQ(blocks.data.size(), (widths.bits + 7) / 8);
      if (widths.end_width > widths.last_code_width) {
        ++widened;
        // An end code one bit narrower would end the stream at bits - 1. When that is a whole
        // number of bytes, no padding bit is left for the wider read. 64 pixels of one colour give
        // 44 bits before the end code and 5 for it: 48 bits would fill six bytes, 49 need a
        // seventh.
        if ((widths.bits - 1) % 8 == 0) ++widened_on_byte_boundary;
      }
      const DecodedGif gif = DecodeGif(path);
      ASSERT_TRUE(gif.ok) << gif.error;
      ASSERT_EQ(gif.pixels, pixels);
    }
  }
  // The sweep must reach both sides of a width boundary.
  EXPECT_GT(widened, 0);
  EXPECT_GT(widened_on_byte_boundary, 0);
}

}  // namespace
}  // namespace imgpack_test

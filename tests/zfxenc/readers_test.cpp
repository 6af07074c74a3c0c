// The picture and sound readers against files built here byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/zfxenc/image.h"
#include "tools/moviebuilder/byte_writer.h"
#include "tools/zfxenc/wav.h"

namespace {

using moviebuilder::ByteWriter;

// A BMP of `bits` (8, 24 or 32) with `rows` given top-down; the file stores
// them bottom-up unless top_down (negative height).
std::vector<uint8_t> Bmp(int bits, int width, const std::vector<std::vector<uint8_t>>& rows, bool top_down,
                         const std::vector<uint8_t>& colour_table = {}) {
  // The builder writes the header, the optional colour table and then the rows, each field in file
  // order, so the tests below can damage a field by its fixed byte offset.
  const int height = static_cast<int>(rows.size());
  // Rounds a row up to whole 32-bit words. Two 24-bit pixels are 48 bits: (48 + 31) / 32 * 4 = 8
  // bytes, of which 6 are pixels.
  const uint32_t stride = (uint32_t(width) * bits + 31) / 32 * 4;
  // The colour table sits between the 54 header bytes and the pixels, so a table of four entries
  // moves the pixels to 70.
  const uint32_t offset = 54 + static_cast<uint32_t>(colour_table.size());
  ByteWriter w;
  w.Text("BM").U32Le(offset + stride * height).U32Le(0).U32Le(offset);
  w.U32Le(40).U32Le(uint32_t(width)).U32Le(uint32_t(top_down ? -height : height)).U16Le(1).U16Le(uint16_t(bits));
  // The first zero is the compression field, meaning plain pixels. The colour count is the table's
  // bytes divided by four, and 0 when there is no table.
  w.U32Le(0).U32Le(stride * height).U32Le(2835).U32Le(2835).U32Le(uint32_t(colour_table.size() / 4)).U32Le(0);
  w.Bytes(colour_table);
  for (int r = 0; r < height; ++r) {
    // Taken as a copy, so padding it leaves the caller's rows alone. With two rows stored
    // bottom-up, the first one written is rows[1].
    std::vector<uint8_t> row = rows[top_down ? r : height - 1 - r];
    row.resize(stride, 0);
    w.Bytes(row);
  }
  return w.Take();
}

TEST(BmpReader, ReadsEachDepthAndRowOrder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  // Every case is the same 2 x 2 picture: red, green / blue, white.
  const std::vector<uint8_t> want = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
  // Entries 0 to 3 come out as red, green, blue and white, so the indices {0, 1}, {2, 3} give the
  // wanted picture.
  const std::vector<uint8_t> table = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};  // blue-green-red-0
  // The 32-bit pixels carry 0 in their fourth byte and must still give full colours, so that byte
  // may not act as opacity.
  const Case cases[] = {
      {"8-bit bottom-up", Bmp(8, 2, {{0, 1}, {2, 3}}, false, table)},
      {"8-bit top-down", Bmp(8, 2, {{0, 1}, {2, 3}}, true, table)},
      {"24-bit", Bmp(24, 2, {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}}, false)},
      {"32-bit", Bmp(32, 2, {{0, 0, 255, 0, 0, 255, 0, 0}, {255, 0, 0, 0, 255, 255, 255, 0}}, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zfxenc::Image image;
    std::string error;
    ASSERT_TRUE(zfxenc::DecodeBmp(c.file, &image, &error)) << error;
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.rgb, want);
  }
}

TEST(BmpReader, RefusesWhatItCannotRead) {
  // A valid file of 54 + 2 * 8 = 70 bytes; most cases below change one thing in it, so the reason
  // reported belongs to that change.
  std::vector<uint8_t> good = Bmp(24, 2, {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 255, 255, 255}}, false);
  std::vector<uint8_t> cut = good;
  cut.resize(cut.size() - 3);
  std::vector<uint8_t> four_bits = good;
  // Byte 28 is the low byte of the bits per pixel.
  four_bits[28] = 4;
  std::vector<uint8_t> compressed = good;
  // Byte 30 starts the compression field, where 1 means run-length coding.
  compressed[30] = 1;
  std::vector<uint8_t> huge = good;
  // Bytes 18 to 21 hold the width, lowest byte first: 0x0FFFFFFF, or 268435455 pixels, still
  // positive as a signed number.
  huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x0F;
  std::vector<uint8_t> short_table = Bmp(8, 2, {{0, 1}, {2, 3}}, false, {0, 0, 255, 0});
  // Keeps only half of the single four-byte entry.
  short_table.resize(54 + 2);
  short_table[46] = 0;  // no count: 256 entries, which the file does not hold
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;
  };
  const Case cases[] = {
      {"pixels cut short", cut, "corrupt BMP (pixel data cut short)"},
      {"4 bits a pixel", four_bits, "unsupported BMP (only 8, 24 and 32 bits a pixel)"},
      {"run-length coded", compressed, "unsupported BMP (compressed)"},
      {"absurd width", huge, "BMP of an impossible size"},
      {"colour table cut short", short_table, "corrupt BMP (colour table)"},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), "corrupt BMP (short header)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zfxenc::Image image;
    std::string error;
    EXPECT_FALSE(zfxenc::DecodeBmp(c.file, &image, &error));
    EXPECT_EQ(error, c.reason);
  }
}

std::vector<uint8_t> Wav(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<uint8_t>& data,
                         bool with_data = true) {
  // The body is built first because the RIFF header in front of it must state its length.
  ByteWriter body;
  body.Text("WAVE").Text("fmt ").U32Le(16).U16Le(tag).U16Le(channels).U32Le(rate);
  body.U32Le(rate * channels * bits / 8).U16Le(uint16_t(channels * bits / 8)).U16Le(bits);
  // The size field says 3 but the chunk takes 4 bytes, so a reader that skips the pad byte's rule
  // would miss the data chunk after it.
  body.Text("LIST").U32Le(3).Bytes({1, 2, 3, 0});  // an odd-sized chunk, padded
  if (with_data) body.Text("data").U32Le(uint32_t(data.size())).Bytes(data);
  ByteWriter w;
  w.Text("RIFF").U32Le(uint32_t(body.size())).Bytes(body.bytes());
  return w.Take();
}

TEST(WavReader, TakesPcmAndRefusesTheRest) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason;  // empty: read
  };
  const std::vector<uint8_t> pcm = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The float case also has 32 bits, so its reason shows that the format tag is judged before the
  // sample size.
  const Case cases[] = {
      {"16-bit stereo", Wav(1, 2, 22050, 16, pcm), ""},
      {"8-bit mono", Wav(1, 1, 11025, 8, pcm), ""},
      {"float", Wav(3, 1, 22050, 32, pcm), "unsupported WAV (not PCM)"},
      {"24-bit", Wav(1, 1, 22050, 24, pcm), "unsupported WAV (only 8 or 16 bits)"},
      {"six channels", Wav(1, 6, 22050, 16, pcm), "unsupported WAV (only mono or stereo)"},
      {"96 kHz", Wav(1, 1, 96000, 16, pcm), "unsupported WAV (rate 96000 Hz; 1 to 65535 Hz)"},
      {"no data", Wav(1, 1, 22050, 16, pcm, false), "corrupt WAV (no sound data)"},
      {"not RIFF", std::vector<uint8_t>(40, 'x'), "not a WAV file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zfxenc::Sound sound;
    std::string error;
    // Success is expected exactly when no reason is given, and the error text must then stay
    // empty.
    EXPECT_EQ(zfxenc::DecodeWav(c.file, &sound, &error), std::string(c.reason).empty());
    EXPECT_EQ(error, c.reason);
  }
  zfxenc::Sound sound;
  std::string error;
  ASSERT_TRUE(zfxenc::DecodeWav(Wav(1, 2, 22050, 16, pcm), &sound, &error));
  // Whole sample frames only: 9 bytes of 4-byte frames keep 8.
  EXPECT_EQ(sound.bytes, std::vector<uint8_t>(pcm.begin(), pcm.begin() + 8));
  EXPECT_EQ(sound.Frames(), 2u);
}

}  // namespace

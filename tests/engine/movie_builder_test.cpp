// The movie builder writes exactly the bytes of the format.
#include <gtest/gtest.h>

#include <cmath>

#include "base/le_bytes.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tools/moviebuilder/sound_payload.h"

namespace {

using namespace moviebuilder;
using Bytes = std::vector<uint8_t>;

// The magic is 20 bytes with its closing 0x1A and 0. Three 16-bit words follow in the file, which
// gives the header size 20 + 6 = 26 = 0x1A.
Bytes Magic() {
  return {'V', 'a', 'n', 't', 'o', 'r', 'i', 'n', 'e', ' ', 'Z', 'F', 'X', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x00};
}

// The records of a builder, without the trailing chunk header Build() adds.
Bytes RecordsOf(MovieBuilder b) {
  Bytes v = b.Build();
  // This fits builders without Header or Chunk only; their bytes would otherwise stay in front of
  // the records.
  v.resize(v.size() - 4);
  return v;
}

TEST(MovieBuilder, FileLayout) {
  Bytes want = Magic();
  want.insert(want.end(), {0x1A, 0x00, 0x00, 0x01, 0x33, 0x11});  // header size, version, check
  // The 14 bytes are the timer record, 4 of header and 6 of data, plus the 4-byte end record. The
  // chunk's own header is not counted.
  want.insert(want.end(), {0x0E, 0x00, 0x03, 0x00});  // chunk: 14 bytes of records, kind 3
  want.insert(want.end(), {0x06, 0x00, 0x02, 0x00, 0x95, 0x20, 0x00, 0x00, 0x08, 0x00});  // timer 8341 x 8
  want.insert(want.end(), {0x00, 0x00, 0x00, 0x00});  // opEndMovie
  want.insert(want.end(), {0x00, 0x00, 0x00, 0x00});  // the trailing chunk header
  EXPECT_EQ(MovieBuilder().Header().Chunk(3).Timer(8341, 8).EndMovie().Build(), want);

  want.resize(want.size() - 4);
  EXPECT_EQ(MovieBuilder().Header().Chunk(3).Timer(8341, 8).EndMovie().WithoutTrailer().Build(), want);
  // The forced length replaces the true one of 4, the single end-of-chunk record, so tests can
  // build chunks that promise more than they hold.
  const Bytes lying = MovieBuilder().Chunk(7).ChunkLength(0xFFFF).EndChunk().Build();
  EXPECT_EQ(lying, (Bytes{0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0, 0, 0, 0}));
}

TEST(MovieBuilder, Records) {
  struct Case {
    const char* name;
    Bytes got, want;
  };
  const uint8_t payload[] = {9, 8};
  // Each record starts with a 16-bit data length, an opcode byte and a version byte; the length
  // leaves out these four. Numbers are little-endian. Version 0 of opInitSound keeps only the low
  // 16 bits of the buffer size, so 0x12345 becomes 0x2345, while version 1 writes all 32.
  const Case cases[] = {
      {"opInitSound version 0", RecordsOf(MovieBuilder().InitSound(0x12345, 22050, 5, 0)),
       {8, 0, 3, 0, 0, 0, 5, 0, 0x22, 0x56, 0x45, 0x23}},
      {"opInitSound version 1", RecordsOf(MovieBuilder().InitSound(0x12345, 22050, 5, 1)),
       {10, 0, 3, 1, 0, 0, 5, 0, 0x22, 0x56, 0x45, 0x23, 0x01, 0x00}},
      {"opInitVideo version 0", RecordsOf(MovieBuilder().InitVideo(40, 25, 2, 1, 0)), {4, 0, 5, 0, 40, 0, 25, 0}},
      {"opInitVideo version 1", RecordsOf(MovieBuilder().InitVideo(40, 25, 2, 1, 1)),
       {6, 0, 5, 1, 40, 0, 25, 0, 2, 0}},
      {"opInitVideo version 2", RecordsOf(MovieBuilder().InitVideo(40, 25, 2, 1)),
       {8, 0, 5, 2, 40, 0, 25, 0, 2, 0, 1, 0}},
      {"opVideo17", RecordsOf(MovieBuilder().Video17({1, 2, 4, 3}, 1, payload)),
       {16, 0, 17, 3, 0, 0, 0, 0, 1, 0, 2, 0, 4, 0, 3, 0, 1, 0, 9, 8}},
      {"opShowFrame version 0", RecordsOf(MovieBuilder().ShowFrame(3, 4, 5, 0)), {4, 0, 7, 0, 3, 0, 4, 0}},
      {"opShowFrame version 1", RecordsOf(MovieBuilder().ShowFrame(3, 4, 5)), {6, 0, 7, 1, 3, 0, 4, 0, 5, 0}},
      {"opSoundData", RecordsOf(MovieBuilder().SoundData(2, 300, payload)), {8, 0, 8, 0, 0, 0, 2, 0, 0x2C, 1, 9, 8}},
      {"opSoundSilence", RecordsOf(MovieBuilder().SoundSilence(1, 4)), {6, 0, 9, 0, 0, 0, 1, 0, 4, 0}},
      {"opSetMode", RecordsOf(MovieBuilder().SetMode(0x13)), {2, 0, 10, 0, 0x13, 0}},
      {"opPaletteGradient", RecordsOf(MovieBuilder().PaletteGradient(1, 2, 3, 4, 5, 6)), {6, 0, 11, 0, 1, 2, 3, 4, 5, 6}},
      {"opSetPalette", RecordsOf(MovieBuilder().SetPalette(300, {{1, 2, 3}})), {7, 0, 12, 0, 0x2C, 1, 1, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  const Bytes compressed = CompressedPalettePayload(std::vector<std::pair<uint8_t, Rgb>>{{0, {1, 2, 3}}, {255, {4, 5, 6}}});
  // One mask byte for each 8 entries makes 32, plus 3 bytes for each colour present. Entry 0 is
  // bit 0 of the first mask, with its colour at bytes 1 to 3; entry 255 is bit 7 of the last mask,
  // which 30 empty masks push to byte 34.
  ASSERT_EQ(compressed.size(), 32u + 6u);
  EXPECT_EQ(compressed[0], 0x01);
  EXPECT_EQ(compressed[4], 0x00);
  EXPECT_EQ(compressed[34], 0x80);
  EXPECT_EQ(Bytes(compressed.begin() + 35, compressed.end()), (Bytes{4, 5, 6}));
}

TEST(BlockData, MapNibblesAndData) {
  BlockData b;
  b.Fill(5).CopyPrevious().SkipRun(15).CopyPreviousNear(-8, 7).CopyPreviousFar(-16, 5).Dither(1, 2);
  // Two nibbles a byte, low one first: E, 0, 6, F, 4, 5, F, 1. The run takes two of them, 6 and
  // its length 15, and puts nothing in the data.
  EXPECT_EQ(b.Map(), (Bytes{0x0E, 0xF6, 0x54, 0x1F}));  // the last block closed with Unchanged
  // The near vector packs x + 8 in the low and y + 8 in the high nibble: (-8, 7) gives 0 and 15,
  // so 0xF0. The far vector (-16, 5) takes two signed bytes, 0xF0 and 0x05.
  EXPECT_EQ(b.Data(), (Bytes{5, 0xF0, 0xF0, 0x05, 1, 2}));
  BlockData squares;
  squares.TwoColourSquares(20, 10, 0x0001).FourSquares(1, 2, 3, 4);
  EXPECT_EQ(squares.Map(), (Bytes{0xD7}));
  EXPECT_EQ(squares.Data(), (Bytes{20, 10, 0x01, 0x00, 1, 2, 3, 4}));
}

TEST(BlockData16, StreamsAndMap) {
  BlockData16 b;
  b.Fill(0x1234).CopyAhead(9).CopyFar(-1, 2).CopyPreviousNear(-8, 7).Type15();
  EXPECT_EQ(b.Map(), (Bytes{0x2E, 0x46, 0x1F}));  // the last block closed with Unchanged
  // Vector-stream offset 2 + 4 main-stream bytes, main stream, vector stream.
  EXPECT_EQ(b.Data(), (Bytes{6, 0, 0x34, 0x12, 0xFF, 0x02, 9, 0xF0}));
  // An explicit offset changes only the first word; both streams stay where they are, which lets
  // tests point a decoder at the wrong place.
  EXPECT_EQ(b.Data(3), (Bytes{3, 0, 0x34, 0x12, 0xFF, 0x02, 9, 0xF0}));
  BlockData16 squares;
  squares.TwoColourSquares(0x801F, 0x03E0, 0x0001).FourSquares(1, 2, 3, 0x8004);
  EXPECT_EQ(squares.Map(), (Bytes{0xD7}));
  // 2 bytes of offset, 4 of colours, 2 of pattern and 8 of colours make 16, the end of the data,
  // as no block here uses the vector stream.
  EXPECT_EQ(squares.Data(), (Bytes{16, 0, 0x1F, 0x80, 0xE0, 0x03, 0x01, 0x00, 1, 0, 2, 0, 3, 0, 0x04, 0x80}));
}

TEST(OlderVideo, WordsMaskAndPixels) {
  OlderVideo v;
  v.Raw(Bytes(64, 7)).Unchanged().CopyFront(-8).CopyBack(3);
  // The words are 0x0000 for raw, 0xC000 for unchanged, 0x4000 - 8 = 0x3FF8 for the front copy and
  // 0xC000 + 3 = 0xC003 for the back copy.
  Bytes video6 = {0x00, 0x00, 0x00, 0xC0, 0xF8, 0x3F, 0x03, 0xC0};
  video6.insert(video6.end(), 64, 7);
  EXPECT_EQ(v.Video6Data(), video6);
  // Change bits 1, 0, 1, 1 from bit 15 down, then the terminator.
  EXPECT_EQ(v.ChangeMask(), (Bytes{0x00, 0xB8}));
  // The unchanged block has no word here, since its 0 in the change mask already tells it.
  EXPECT_EQ(v.Words(), (Bytes{0x00, 0x00, 0xF8, 0x3F, 0x03, 0xC0}));
  EXPECT_EQ(v.Pixels(), Bytes(64, 7));
  // 15 bits a word: the 16th slot starts a second word; hi-colour raw
  // blocks take 128 bytes.
  OlderVideo wide(2);
  for (int i = 0; i < 16; ++i) wide.RawFill(1);
  // The first word holds 15 change bits and a set bit below them, so 0xFFFF; the second holds the
  // 16th change bit and the terminator, so 0xC000.
  EXPECT_EQ(wide.ChangeMask(), (Bytes{0xFF, 0xFF, 0x00, 0xC0}));
  EXPECT_EQ(wide.Pixels(), Bytes(16 * 128, 1));
}

TEST(MovieBuilder, FrameRecords) {
  OlderVideo v;
  v.RawFill(1).Unchanged();
  BlockData16 blocks;
  blocks.Fill(0x0102).Unchanged();
  Bytes header = {0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 1, 0};  // rectangle (1, 2) 3 x 4, flags 1
  Bytes video6 = {static_cast<uint8_t>(14 + 4 + 64), 0, 6, 0};
  video6.insert(video6.end(), header.begin(), header.end());
  video6.insert(video6.end(), {0x00, 0x00, 0x00, 0xC0});
  video6.insert(video6.end(), 64, 1);
  EXPECT_EQ(RecordsOf(MovieBuilder().Frame6({1, 2, 3, 4}, 1, v)), video6);
  // The same two blocks as three records: the mask 1, 0 and terminator 1 give 0xA000, the single
  // word 0x0000 is the raw block, and the pixels follow the rectangle header.
  Bytes video16 = {2, 0, 14, 0, 0x00, 0xA0, 2, 0, 15, 0, 0x00, 0x00, static_cast<uint8_t>(14 + 64), 0, 16, 0};
  video16.insert(video16.end(), header.begin(), header.end());
  video16.insert(video16.end(), 64, 1);
  EXPECT_EQ(RecordsOf(MovieBuilder().Frame16({1, 2, 3, 4}, 1, v)), video16);
  Bytes video17 = {1, 0, 15, 0, 0x1E, 14 + 4, 0, 17, 3};
  video17.insert(video17.end(), header.begin(), header.end());
  // The vector-stream offset is 2 + 2 = 4, the end of the data, because the fill colour is all
  // there is.
  video17.insert(video17.end(), {4, 0, 0x02, 0x01});
  EXPECT_EQ(RecordsOf(MovieBuilder().Frame17({1, 2, 3, 4}, 1, blocks)), video17);
}

TEST(SoundPayload, DeltaTable) {
  const auto& t = SoundDeltaTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[43], 43);
  EXPECT_EQ(t[44], 47);
  EXPECT_EQ(t[127], 65535);
  EXPECT_EQ(t[128], 1);
  EXPECT_EQ(t[129], 1);
  // The upper half mirrors the lower modulo 65536: entry 212 = 256 - 44 is minus entry 44, and
  // entry 129 is minus 65535, which wraps to 1.
  EXPECT_EQ(t[212], 65536 - 47);
  EXPECT_EQ(t[255], 65535);
}

TEST(SoundPayload, EncodedSoundDecodesBack) {
  // Steps the table holds exactly come back exactly: +1 is code 1, -1 the
  // first code of 65535.
  const int16_t exact[] = {0x1000, 0x1001, 0x1000, 0x1001};
  EXPECT_EQ(EncodeCompressedSound(exact, 1), (Bytes{0x00, 0x10, 0x01, 0x7F, 0x01}));
  std::vector<int16_t> wave;
  for (int i = 0; i < 200; ++i) wave.push_back(static_cast<int16_t>(8000 * std::sin(i * 0.13)));
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const Bytes payload = EncodeCompressedSound(wave, channels);
    // The first sample of each channel is stored whole in two bytes, the others as one code each:
    // 2 + 199 = 201 bytes for mono, 4 + 198 = 202 for stereo.
    ASSERT_EQ(payload.size(), 2u * channels + wave.size() - channels);
    uint16_t predictor[2] = {};
    for (int c = 0; c < channels; ++c) predictor[c] = base::LoadU16Le(&payload[2 * c]);
    for (size_t i = channels; i < wave.size(); ++i) {
      const int c = static_cast<int>(i % channels);
      predictor[c] = static_cast<uint16_t>(predictor[c] + SoundDeltaTable()[payload[2 * channels + i - channels]]);
      // Each code adds to the value decoded so far, so rounding errors would pile up if the
      // encoder did not follow the decoder's value; the limit is checked at every sample for that
      // reason.
      EXPECT_NEAR(static_cast<int16_t>(predictor[c]), wave[i], 100) << i;
    }
  }
}

}  // namespace

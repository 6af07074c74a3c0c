// opVideo17 in the decoders other than the 8-bit full-height one: hi-colour
// movies through the hi-colour decoder, and display modes 1 and 2 through the
// half-height variant; the checks before the call, and block data that breaks
// the format.
#include "tests/engine/engine_test_support.h"
#include "tests/engine/fake_ddraw.h"
#include "tests/engine/picture.h"

namespace enginetest {
namespace {

class BlockVideoTest : public EngineTest {
 protected:
  // Puts a new fake in place of the old one, so surfaces and options of an earlier case do not
  // carry over. The pitch is 640 pixels of 2 bytes, 1280, and the last argument turns hi-colour
  // on, where DefaultScreen passes 0. A movie that still uses the old fake's surfaces has to be
  // released first.
  void UseHiColourDisplay() {
    fake_ = FakeDirectDraw{};
    fake_.bytes_per_pixel = 2;
    SetMovieDraw(&fake_);
    SetMovieScreen(640, 480, 1280, 0, nullptr, 0, 0, nullptr, 1);
  }
  FakeDirectDraw fake_;
};

// 64 pixel words as 128 bytes, little-endian.
std::vector<uint8_t> WordBlock(const std::function<uint16_t(int)>& word) {
  // word gets the pixel index row by row: column i % 8, row i / 8. A word of 0x1234 goes out as
  // 0x34, 0x12.
  ByteWriter w;
  for (int i = 0; i < 64; ++i) w.U16Le(word(i));
  return w.Take();
}
std::vector<uint8_t> FillWords(uint16_t colour) {
  return WordBlock([=](int) { return colour; });
}

TEST_F(BlockVideoTest, HiColourFramesThroughStepMovie) {
  UseHiColourDisplay();
  std::array<uint16_t, 64> raw{};
  for (int i = 0; i < 64; ++i) raw[static_cast<size_t>(i)] = static_cast<uint16_t>(0x0400 + 37 * i);
  BlockData16 first;
  first.Fill(0x1234).Raw(raw).Type15().FourSquares(0x001F, 0x03E0, 0x7C00, 0x8001);
  // CopyFar (0, -8) repeats the block above from the buffer being decoded, and CopyBehind(0) the
  // block just to the left. CopyPrevious reads the other buffer, which is still black, so the last
  // two blocks of this frame stay zero.
  first.CopyFar(0, -8).CopyBehind(0).CopyPrevious().Unchanged();
  BlockData16 second;  // into the other buffer
  // Vectors are in pixels from the block's own place. CopyPreviousNear (-8, 0) in block 1 reads
  // block 0 of the first frame; CopyPreviousFar (-16, 8) in block 2, at pixel (16, 0), reads from
  // (0, 8), the first block of the lower row.
  second.CopyPrevious().CopyPreviousNear(-8, 0).CopyPreviousFar(-16, 8).Fill(0x7FFF);
  second.Unchanged().Unchanged().Unchanged().Unchanged();
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(4, 2, 1, 1).EndChunk()
                     .Chunk(4).Frame17({0, 0, 4, 2}, 0, first).ShowFrame().EndChunk()
                     .Chunk(4).Frame17({0, 0, 4, 2}, 1, second).ShowFrame().EndMovie()
                     .Build()),
            kMovieContinue);

  // All in bytes: a row is 4 blocks of 8 pixels of 2 bytes, 64; a block is 16 across; the second
  // block row begins 8 * 64 = 512 into the picture.
  const uint32_t rb = 64, block = 16, row = 8 * rb;
  Picture a(rb, 16);
  a.Put(0, FillWords(0x1234), block, rb);
  a.Put(block, WordBlock([&](int i) { return raw[static_cast<size_t>(i)]; }), block, rb);
  // Type 15 leaves block 2 as it was.
  a.Put(3 * block, WordBlock([](int i) {
          const bool right = i % 8 >= 4, bottom = i / 8 >= 4;
          return bottom ? (right ? 0x8001 : 0x7C00) : (right ? 0x03E0 : 0x001F);
        }),
        block, rb);
  a.Put(row, a.Get(0, block, rb), block, rb);
  a.Put(row + block, a.Get(row, block, rb), block, rb);
  Picture b(rb, 16);
  b.Put(0, a.Get(0, block, rb), block, rb);
  b.Put(block, a.Get(0, block, rb), block, rb);
  b.Put(2 * block, a.Get(row, block, rb), block, rb);
  b.Put(3 * block, FillWords(0x7FFF), block, rb);

  Host().capture_pixels = true;
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, kMovieEnd}));
  ASSERT_EQ(Host().shows.size(), 2u);
  EXPECT_EQ(Host().shows[0].pixels, a.bytes);
  EXPECT_EQ(Host().shows[1].pixels, b.bytes);
  EXPECT_NE(Host().shows[0].surface, Host().shows[1].surface);
  // x and width in bytes.
  EXPECT_EQ(Host().shows[1].width, 64u);
  EXPECT_EQ(Host().shows[1].height, 16u);
  // No palette calls on a hi-colour screen.
  EXPECT_TRUE(Host().palettes.empty());
}

// Each movie shows a black frame first and brings the block record in its second chunk. A refused
// record makes that step fail, after the exchange, and the movie is then no longer prepared.
TEST_F(BlockVideoTest, HiColourChecksBeforeTheDecoder) {
  struct Case {
    const char* name;
    uint32_t display_mode;
    uint16_t row_multiplier;
    BlockRect rect;
    // Left empty, the offset is the builder's own, 4: 2 bytes for the offset word and 2 for the
    // Fill. Offsets 0 and 1 would point into the offset word itself; 5 leaves an empty vector
    // stream, which is accepted.
    std::optional<uint16_t> vector_offset;  // of the two-block frame below
    FakeSurfaceOptions front;
    int32_t want;
  };
  // Two blocks: a Fill (2 main-stream bytes) and a CopyAhead (1 vector byte):
  // 5 bytes of block data, the vector stream from offset 4.
  const Case cases[] = {
      {"valid", 0, 1, {0, 0, 2, 1}, {}, {}, kMovieContinue},
      {"display mode 1", 1, 1, {0, 0, 2, 1}, {}, {}, kMovieInvalid},
      {"display mode 4", 4, 1, {0, 0, 2, 1}, {}, {}, kMovieInvalid},
      {"display mode 0x100", 0x100, 1, {0, 0, 2, 1}, {}, {}, kMovieInvalid},
      {"vector-stream offset 0", 0, 1, {0, 0, 2, 1}, 0, {}, kMovieInvalid},
      {"vector-stream offset 1", 0, 1, {0, 0, 2, 1}, 1, {}, kMovieInvalid},
      {"vector-stream offset at the end of the data", 0, 1, {0, 0, 2, 1}, 5, {}, kMovieContinue},
      {"vector-stream offset past the data", 0, 1, {0, 0, 2, 1}, 6, {}, kMovieInvalid},
      {"odd width", 0, 1, {0, 0, 1, 1}, {}, {}, kMovieInvalid},
      {"past the grid", 0, 1, {3, 0, 2, 1}, {}, {}, kMovieInvalid},
      {"row multiplier 2", 0, 2, {0, 0, 2, 1}, {}, {}, kMovieInvalid},
      {"lock failure", 0, 1, {0, 0, 2, 1}, {}, {.fail_lock = true}, kMovieSurfaceLost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseMovie();
    UseHiColourDisplay();
    fake_.surface_options = {{}, c.front};  // the second surface is the front after the exchange
    SetMovieDisplayMode(c.display_mode);
    BlockData16 blocks;
    blocks.Fill(0x0123).CopyAhead(0);
    ASSERT_EQ(Prep(MovieBuilder()
                       .Header()
                       .Chunk(3).InitVideo(4, 2, c.row_multiplier, 1, 2).ShowFrame().EndChunk()
                       .Chunk(4).DecodingMap(blocks.Map()).Video17(c.rect, 1, blocks.Data(c.vector_offset))
                       .ShowFrame().EndMovie()
                       .Build()),
              kMovieContinue);
    // Succeeds in the bad cases too, row multiplier included, so the result of the next step comes
    // from the block record.
    ASSERT_EQ(StepMovie(), kMovieContinue);
    // Noted before the exchange: the back buffer of this moment must be the front one after the
    // step, whether the record is decoded or refused.
    IDirectDrawSurface* back = engine::state.movie.video.back;
    EXPECT_EQ(StepMovie(), c.want);
    EXPECT_EQ(engine::state.movie.video.front, back);  // exchanged first in every case
    for (FakeSurface* s : fake_.surfaces) EXPECT_FALSE(s->locked());
    if (c.want == kMovieContinue) {
      ASSERT_EQ(StepMovie(), kMovieEnd);
      // A buffer of 64 bytes by 16 rows with the Fill in block 0. Block 1 stays black both ways:
      // with offset 4 CopyAhead brings in black pixels, with offset 5 its vector byte is absent
      // and the frame ends there.
      std::vector<uint8_t> want(64 * 16, 0);
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          want[static_cast<size_t>(y * 64 + 2 * x)] = 0x23;
          want[static_cast<size_t>(y * 64 + 2 * x + 1)] = 0x01;
        }
      }
      EXPECT_EQ(FrontPixels(), want);
    } else {
      EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    }
  }
}

// Display-mode words 1 and 2 decode each block as 8 x 4 into the halved
// buffers, block rows 4 rows apart, and a rectangle at block row Y starts at
// buffer row 4 * Y.
TEST_F(BlockVideoTest, HalfHeightVariant) {
  struct Case {
    const char* name;
    uint32_t display_mode;
    uint16_t movie_width, movie_height;
    BlockRect rect;
  };
  const Case cases[] = {
      {"display mode 1, whole frame", 1, 4, 4, {0, 0, 4, 4}},
      {"display mode 2, whole frame", 2, 4, 4, {0, 0, 4, 4}},
      {"display mode 2, rectangle at block row 2", 2, 4, 4, {2, 2, 2, 2}},
      {"display mode 1, 40 x 25 movie, rectangle at block row 20", 1, 40, 25, {0, 20, 2, 5}},
      {"display mode 0x101 (low bits 1)", 0x101, 4, 4, {0, 1, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host() = HostLog{};
    Host().capture_pixels = true;
    SetMovieDisplayMode(c.display_mode);
    BlockData blocks;
    for (uint32_t r = 0; r < c.rect.height; ++r) {
      // The rectangles are at most 4 blocks wide, so 10 * r + col + 1 gives each block its own
      // non-zero colour: 1 for the first, 34 for the last of a 4 x 4 frame.
      for (uint32_t col = 0; col < c.rect.width; ++col) blocks.Fill(static_cast<uint8_t>(10 * r + col + 1));
    }
    ASSERT_EQ(Prep(MovieBuilder()
                       .Header()
                       .Chunk(3).InitVideo(c.movie_width, c.movie_height).Frame17(c.rect, 0, blocks).ShowFrame()
                       .EndMovie()
                       .Build()),
              kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    const uint32_t rb = 8u * c.movie_width, rows = 4u * c.movie_height;
    Picture want(rb, rows);
    for (uint32_t r = 0; r < c.rect.height; ++r) {
      for (uint32_t col = 0; col < c.rect.width; ++col) {
        const auto colour = static_cast<uint8_t>(10 * r + col + 1);
        for (uint32_t y = 0; y < 4; ++y) {
          for (uint32_t x = 0; x < 8; ++x) {
            // For the rectangle at block row 20, r = 1 and y = 3 land in buffer row 4 * 21 + 3 =
            // 87.
            want.bytes[want.Offset(8 * (c.rect.x + col) + x, 4 * (c.rect.y + r) + y)] = colour;
          }
        }
      }
    }
    ASSERT_EQ(Host().shows.size(), 1u);
    const ShowFrameCall& call = Host().shows[0];
    EXPECT_EQ(call.buffer_height, rows);
    EXPECT_EQ(call.pixels, want.bytes);
    EXPECT_EQ(call.source_x, 8u * c.rect.x);
    EXPECT_EQ(call.source_y, 4u * c.rect.y);
    EXPECT_EQ(call.width, 8u * c.rect.width);
    EXPECT_EQ(call.height, 4u * c.rect.height);
  }
}

// Maps and block data that break the format: the frame ends where a stream
// runs out, a copy from outside its buffer leaves the block, and nothing past
// the records or the buffers is read (the I/O buffer holds exactly the chunk,
// the surfaces exactly their pixels). A first frame fills the front with 0x77.
TEST_F(BlockVideoTest, BrokenBlockData) {
  struct Case {
    const char* name;
    bool hi_colour;
    uint32_t display_mode;
    std::function<void(MovieBuilder&)> video;  // a 40 x 25 block frame
    // Gets a picture with 0x77 in every byte and paints the blocks that the broken frame still
    // decodes. The frames pass 0 for the exchange, so they draw over the first one and an
    // untouched block keeps its 0x77.
    std::function<void(Picture&)> expect;
  };
  const uint32_t rb8 = 320;
  const Case cases[] = {
      {"1-byte decoding map for a 40 x 25 frame", false, 0,
       [](MovieBuilder& b) {
         // One map byte covers two blocks. The data would do for all 1000, but the map ends after
         // the first pair, so blocks 0 and 1 alone change.
         b.DecodingMap(std::vector<uint8_t>{0xEE}).Video17({0, 0, 40, 25}, 0, std::vector<uint8_t>(1000, 3));
       },
       [](Picture& p) {
         p.Fill(0, 3, 8, rb8);
         p.Fill(8, 3, 8, rb8);
       }},
      {"block data runs out in a Raw block", false, 0,
       [](MovieBuilder& b) {
         BlockData blocks;
         blocks.Fill(4).Raw({});
         // Fill takes 1 byte and Raw 64; after the cut 63 are left for it, and no part of the Raw
         // block is written.
         std::vector<uint8_t> data = blocks.Data();
         data.pop_back();  // one byte short
         b.DecodingMap(blocks.Map()).Video17({0, 0, 40, 25}, 0, data);
       },
       [](Picture& p) { p.Fill(0, 4, 8, rb8); }},
      {"CopyPreviousFar (-128, -128) in block 0", false, 0,
       [](MovieBuilder& b) {
         BlockData blocks;
         // The source is outside the buffer, so block 0 is left alone. The Fill behind it still
         // reads its own byte, 5: the refused copy uses up its data and decoding goes on.
         blocks.CopyPreviousFar(-128, -128).Fill(5);
         b.Frame17({0, 0, 2, 1}, 0, blocks);
       },
       [](Picture& p) { p.Fill(8, 5, 8, rb8); }},
      {"skip run past the rectangle", false, 0,
       [](MovieBuilder& b) {
         BlockData blocks;
         // After two fills 6 of the 8 blocks remain. The run goes past them, so the two fills of 7
         // must not appear anywhere.
         blocks.Fill(6).Fill(6).SkipRun(15).Fill(7).Fill(7);
         b.Frame17({0, 0, 4, 2}, 0, blocks);
       },
       [](Picture& p) {
         p.Fill(0, 6, 8, rb8);
         p.Fill(8, 6, 8, rb8);
       }},
      {"half height: CopyPreviousFar (0, -128) in block 0", false, 1,
       [](MovieBuilder& b) {
         BlockData blocks;
         blocks.CopyPreviousFar(0, -128).Fill(5);
         b.Frame17({0, 0, 2, 1}, 0, blocks);
       },
       [](Picture& p) {
         for (uint32_t y = 0; y < 4; ++y) std::fill_n(p.bytes.begin() + p.Offset(8, y), 8, 5);
       }},
      {"half height: 1-byte decoding map", false, 2,
       [](MovieBuilder& b) {
         b.DecodingMap(std::vector<uint8_t>{0xEE}).Video17({0, 0, 40, 25}, 0, std::vector<uint8_t>(1000, 3));
       },
       [](Picture& p) {
         for (uint32_t y = 0; y < 4; ++y) std::fill_n(p.bytes.begin() + p.Offset(0, y), 16, 3);
       }},
      {"hi-colour: main stream runs out in a Raw block", true, 0,
       [](MovieBuilder& b) {
         BlockData16 blocks;
         blocks.Fill(0x0102).Raw({});
         // The main stream ends where the vector stream starts: 1 byte short.
         std::vector<uint8_t> data = blocks.Data(2 + 2 + 128 - 1);
         // The full data is 2 + 2 + 128 = 132 bytes. Cut to 131, the vector offset 131 lies
         // exactly at the end, which the checks accept; the main stream then holds 129 bytes, 2
         // for the Fill and 127 of the 128 that Raw needs.
         data.pop_back();  // one byte short
         b.DecodingMap(blocks.Map()).Video17({0, 0, 40, 25}, 0, data);
       },
       [](Picture& p) { p.Put(0, FillWords(0x0102), 16, 640); }},
      {"hi-colour: vector stream runs out", true, 0,
       [](MovieBuilder& b) {
         BlockData16 blocks;
         blocks.Fill(0x0102).CopyBehind(0).CopyBehind(0).Fill(0x0304);
         std::vector<uint8_t> data = blocks.Data();
         // Of the two vector bytes one is left: the first CopyBehind repeats block 0, the second
         // finds nothing and ends the frame, so the last Fill is not decoded although its word is
         // there.
         data.pop_back();  // one byte short
         b.DecodingMap(blocks.Map()).Video17({0, 0, 4, 1}, 0, data);
       },
       [](Picture& p) {
         p.Put(0, FillWords(0x0102), 16, 640);
         p.Put(16, FillWords(0x0102), 16, 640);
       }},
      {"hi-colour: CopyFar (-128, -128) in block 0", true, 0,
       [](MovieBuilder& b) {
         BlockData16 blocks;
         blocks.CopyFar(-128, -128).Fill(0x0506);
         b.Frame17({0, 0, 2, 1}, 0, blocks);
       },
       [](Picture& p) { p.Put(16, FillWords(0x0506), 16, 640); }},
      {"hi-colour: 1-byte decoding map", true, 0,
       [](MovieBuilder& b) {
         BlockData16 blocks;
         for (int i = 0; i < 1000; ++i) blocks.Fill(0x0708);
         b.DecodingMap(std::vector<uint8_t>{0xEE}).Video17({0, 0, 40, 25}, 0, blocks.Data());
       },
       [](Picture& p) {
         p.Put(0, FillWords(0x0708), 16, 640);
         p.Put(16, FillWords(0x0708), 16, 640);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseMovie();
    if (c.hi_colour) {
      UseHiColourDisplay();
    } else {
      SetMovieDraw(draw_);
      DefaultScreen();
    }
    SetMovieDisplayMode(c.display_mode);
    MovieBuilder b;
    b.Header().Chunk(3).InitVideo(40, 25, 1, c.hi_colour);
    if (c.hi_colour) {
      BlockData16 fill;
      // Both bytes of 0x7777 are 0x77, so ExpectSecondFrame can compare the first picture byte by
      // byte in either depth.
      for (int i = 0; i < 1000; ++i) fill.Fill(0x7777);
      b.Frame17({0, 0, 40, 25}, 0, fill);
    } else {
      b.Frame17({0, 0, 40, 25}, 0, FillBlocks(40, 25, 0x77));
    }
    // An ASSERT inside the helper returns from the helper alone; this wrapper makes it end the
    // loop as well.
    ASSERT_NO_FATAL_FAILURE(ExpectSecondFrame(b, c.video, c.expect));
  }
}

}  // namespace
}  // namespace enginetest

// Frames decoded through StepMovie: the right buffers, exchanges, rectangles
// and records reach the decoder, and the shown pixels are the expected ones.
#include "tests/engine/engine_test_support.h"

namespace enginetest {
namespace {

class DecodeTest : public EngineTest {};

// A 32 x 16 picture (4 x 2 blocks) painted block by block.
struct Picture {
  static constexpr int kWidth = 32, kHeight = 16;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight, 0);

  uint8_t& At(int x, int y) { return pixels[static_cast<size_t>(y * kWidth + x)]; }
  template <typename F>
  void Block(int bx, int by, F colour_of) {
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) At(bx * 8 + x, by * 8 + y) = colour_of(x, y);
    }
  }
  void CopyBlock(int bx, int by, const Picture& from, int from_bx, int from_by) {
    Block(bx, by, [&](int x, int y) { return from.pixels[static_cast<size_t>((from_by * 8 + y) * kWidth + from_bx * 8 + x)]; });
  }
};

std::array<uint8_t, 64> RawPixels() {
  std::array<uint8_t, 64> raw{};
  for (int i = 0; i < 64; ++i) raw[static_cast<size_t>(i)] = static_cast<uint8_t>(100 + i);
  return raw;
}

TEST_F(DecodeTest, FramesThroughStepMovie) {
  const std::array<uint8_t, 8> diagonal = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
  BlockData frame1;
  frame1.Fill(1).Raw(RawPixels()).Dither(3, 4).FourSquares(5, 6, 7, 8);
  frame1.TwoColour(9, 10, diagonal).Fill(11).CopyBehind(0).Unchanged();
  BlockData frame2;  // decoded into the other buffer
  frame2.CopyPrevious().Unchanged().CopyPreviousNear(-8, 0).Fill(20).SkipRun(0);
  BlockData frame3;  // back into the first buffer, two blocks only
  frame3.CopyPrevious().CopyPreviousFar(-24, -8);

  Host().capture_pixels = true;
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(4, 2).EndChunk()
                     .Chunk(4).Frame17({0, 0, 4, 2}, 0, frame1).ShowFrame().EndChunk()
                     .Chunk(4).Frame17({0, 0, 4, 2}, 1, frame2).ShowFrame().EndChunk()
                     .Chunk(4).Frame17({2, 1, 2, 1}, 1, frame3).ShowFrame().EndMovie()
                     .Build()),
            kMovieContinue);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, 0, kMovieEnd}));

  Picture a;  // the first buffer after frame 1
  a.Block(0, 0, [](int, int) { return 1; });
  a.Block(1, 0, [](int x, int y) { return 100 + y * 8 + x; });
  a.Block(2, 0, [](int x, int y) { return (x + y) % 2 == 0 ? 3 : 4; });
  a.Block(3, 0, [](int x, int y) { return y < 4 ? (x < 4 ? 5 : 6) : (x < 4 ? 7 : 8); });
  a.Block(0, 1, [](int x, int y) { return x == y ? 10 : 9; });
  a.Block(1, 1, [](int, int) { return 11; });
  a.Block(2, 1, [](int, int) { return 11; });  // copied from the block decoded just before
  Picture b;  // the second buffer after frame 2; it started black
  b.CopyBlock(0, 0, a, 0, 0);
  b.CopyBlock(2, 0, a, 1, 0);
  b.Block(3, 0, [](int, int) { return 20; });
  Picture c = a;  // frame 3 rewrites two blocks of the first buffer
  c.CopyBlock(2, 1, b, 2, 1);
  c.CopyBlock(3, 1, b, 0, 0);

  const std::vector<ShowFrameCall>& shows = Host().shows;
  ASSERT_EQ(shows.size(), 3u);
  EXPECT_EQ(shows[0].pixels, a.pixels);
  EXPECT_EQ(shows[1].pixels, b.pixels);
  EXPECT_EQ(shows[2].pixels, c.pixels);
  EXPECT_NE(shows[1].surface, shows[0].surface);
  EXPECT_EQ(shows[2].surface, shows[0].surface);
  // The last frame shows only its rectangle.
  EXPECT_EQ(shows[2].source_x, 16u);
  EXPECT_EQ(shows[2].source_y, 8u);
  EXPECT_EQ(shows[2].width, 16u);
  EXPECT_EQ(shows[2].height, 8u);
  EXPECT_EQ(shows[0].width, 32u);
  EXPECT_EQ(shows[0].height, 16u);
}

// A map or block data that runs out ends the frame: the rest stays as it was.
TEST_F(DecodeTest, ShortStreamsEndTheFrame) {
  Host().capture_pixels = true;
  BlockData full = FillBlocks(4, 2, 6);
  std::vector<uint8_t> short_map = {full.Map()[0]};  // the first pair only
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(4, 2)
                     .DecodingMap(short_map).Video17({0, 0, 4, 2}, 0, full.Data()).ShowFrame().EndChunk()
                     .Chunk(4).DecodingMap(full.Map()).Video17({0, 0, 4, 2}, 0, std::vector<uint8_t>{7, 7, 7})
                     .ShowFrame().EndMovie()
                     .Build()),
            kMovieContinue);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, kMovieEnd}));
  ASSERT_EQ(Host().shows.size(), 2u);
  Picture first;
  first.Block(0, 0, [](int, int) { return 6; });
  first.Block(1, 0, [](int, int) { return 6; });
  EXPECT_EQ(Host().shows[0].pixels, first.pixels);
  Picture second = first;
  for (int bx = 0; bx < 3; ++bx) second.Block(bx, 0, [](int, int) { return 7; });
  EXPECT_EQ(Host().shows[1].pixels, second.pixels);
}

}  // namespace
}  // namespace enginetest

// The video buffers: creation and geometry, the fit check, locking and
// exchanging, the checks on video records, and presentation.
#include "tests/engine/engine_test_support.h"
#include "tests/engine/fake_ddraw.h"

namespace enginetest {
namespace {

// Each test gets its own fake DirectDraw, which takes effect only once the test hands it to
// SetMovieDraw. Tests that never do so run on the draw object of the base fixture.
class VideoTest : public EngineTest {
 protected:
  FakeDirectDraw fake_;
};

struct InitCase {
  const char* name;
  uint8_t version;
  std::vector<uint8_t> data;  // opInitVideo fields as stored
  uint32_t display_mode;
  // Result of the step that runs the record. The geometry is checked whatever this is, because the
  // buffers are set up even when the fit check refuses the movie.
  int32_t want;
  // Worked for 40 x 25 blocks of 8 x 8 pixels: row_bytes is 40 * 8 = 320, buffer_height 25 * 8 =
  // 200, block_stride 8 * 320 = 2560, last_row_offset 7 * 320 = 2240, and block_row_advance 320 -
  // 8 = 312, the step from the end of one row of a block to the start of the next.
  uint32_t row_bytes, buffer_height, block_stride, last_row_offset, block_row_advance;
};

// Writes all four words whatever the record version, so the version 0 and version 1 cases also
// prove that the surplus fields are ignored.
std::vector<uint8_t> Fields(uint16_t w, uint16_t h, uint16_t mult, uint16_t hi) {
  return ByteWriter().U16Le(w).U16Le(h).U16Le(mult).U16Le(hi).Take();
}

TEST_F(VideoTest, InitVideoGeometry) {
  // Multiplier 2 doubles the height and the step between rows: 8 * 640 = 5120, 7 * 640 = 4480, 640
  // - 8 = 632. Hi-colour doubles the bytes per pixel instead, so a row takes 640 bytes, the height
  // stays 200 and the advance is 640 - 16 = 624. Display modes 1 and 4 change the height alone. In
  // the last case 296, 537 and 257 keep 40, 25 and 1 in their low bytes.
  const InitCase cases[] = {
      {"40 x 25", 2, Fields(40, 25, 1, 0), 0, kMovieContinue, 320, 200, 2560, 2240, 312},
      {"row multiplier 2", 2, Fields(40, 25, 2, 0), 0, kMovieContinue, 320, 400, 5120, 4480, 632},
      {"hi-colour on an 8-bit screen", 2, Fields(40, 25, 1, 1), 0, kMovieScreenTooSmall, 640, 200, 5120, 4480, 624},
      {"display mode 1 halves the height", 2, Fields(40, 25, 1, 0), 1, kMovieContinue, 320, 100, 2560, 2240, 312},
      {"display mode 4 halves the height", 2, Fields(40, 25, 1, 0), 4, kMovieContinue, 320, 100, 2560, 2240, 312},
      {"version 0 reads width and height only", 0, Fields(40, 25, 2, 1), 0, kMovieContinue, 320, 200, 2560, 2240, 312},
      {"version 1 has no hi-colour field", 1, Fields(40, 25, 2, 1), 0, kMovieContinue, 320, 400, 5120, 4480, 632},
      {"sizes keep their low 8 bits", 2, Fields(256 + 40, 512 + 25, 256 + 1, 0), 0, kMovieContinue, 320, 200, 2560,
       2240, 312},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMovieDisplayMode(c.display_mode);
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).Record(kOpInitVideo, c.version, c.data).ShowFrame().EndMovie().Build()),
              kMovieContinue);
    EXPECT_EQ(StepMovie(), c.want);
    const engine::VideoState& v = engine::state.movie.video;
    EXPECT_NE(v.front, nullptr);
    EXPECT_NE(v.back, nullptr);
    EXPECT_EQ(v.row_bytes, c.row_bytes);
    EXPECT_EQ(v.buffer_height, c.buffer_height);
    EXPECT_EQ(v.block_stride, c.block_stride);
    EXPECT_EQ(v.last_row_offset, c.last_row_offset);
    EXPECT_EQ(v.block_row_advance, c.block_row_advance);
    // The surfaces are as tall as the buffer and as wide as the movie's pixels.
    DDSURFACEDESC desc{};
    // DirectDraw wants dwSize filled in before the structure is passed to Lock.
    desc.dwSize = kDdSurfaceDescSize;
    ASSERT_EQ(v.front->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    // The surface width counts pixels, so it stays 320 in the hi-colour case too, although
    // row_bytes is 640 there.
    EXPECT_EQ(desc.dwWidth, 320u);
    EXPECT_EQ(desc.dwHeight, c.buffer_height);
    v.front->Unlock(nullptr);
  }
}

// Uses the fake to see what the engine asks for: two equal off-screen surfaces in system memory,
// 40 * 8 by 25 * 8 pixels. The count of live surfaces then shows that a second movie replaces the
// pair instead of adding to it.
TEST_F(VideoTest, SurfaceRequest) {
  SetMovieDraw(&fake_);
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).InitVideo(40, 25).ShowFrame().EndMovie().Build()), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  ASSERT_EQ(fake_.requests.size(), 2u);
  for (const DDSURFACEDESC& d : fake_.requests) {
    EXPECT_EQ(d.dwSize, 108u);
    EXPECT_EQ(d.dwFlags, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH);
    EXPECT_EQ(d.dwWidth, 320u);
    EXPECT_EQ(d.dwHeight, 200u);
    EXPECT_EQ(d.ddsCaps.dwCaps, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY);
  }
  EXPECT_EQ(fake_.live_surfaces, 2);
  // A new opInitVideo releases the old pair first; ReleaseMovie the last one.
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).InitVideo(20, 10).ShowFrame().EndMovie().Build()), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(fake_.live_surfaces, 2);
  ReleaseMovie();
  EXPECT_EQ(fake_.live_surfaces, 0);
}

// A dimension whose low byte is 0 counts as 0: widths 0 and 256, heights 0 and 256, multipliers 0
// and 512. The refusal has to come before any surface is requested, so the fake must have seen no
// request and front must still be null.
TEST_F(VideoTest, EmptyGeometryIsRefusedBeforeCreation) {
  SetMovieDraw(&fake_);
  const std::vector<uint8_t> cases[] = {Fields(0, 25, 1, 0), Fields(256, 25, 1, 0), Fields(40, 0, 1, 0),
                                        Fields(40, 256, 1, 0), Fields(40, 25, 0, 0), Fields(40, 25, 512, 0)};
  for (const std::vector<uint8_t>& fields : cases) {
    // Puts each 16-bit field together again from its low and high byte, so the trace shows the
    // stored value, such as 256, and not the 0 that is left of it.
    SCOPED_TRACE(testing::Message() << fields[0] + 256 * fields[1] << " x " << fields[2] + 256 * fields[3] << " x "
                                    << fields[4] + 256 * fields[5]);
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).Record(kOpInitVideo, 2, fields).ShowFrame().EndMovie().Build()),
              kMovieContinue);
    EXPECT_EQ(StepMovie(), kMovieVideoBufferError);
    EXPECT_TRUE(fake_.requests.empty());
    EXPECT_EQ(engine::state.movie.video.front, nullptr);
  }
}

// The table is indexed by an unsigned byte but stands for a signed row count. Entries 0 to 127 are
// the index times 320, so 127 gives 40640. Entries from 128 up stand for the index minus 256, so
// 128 gives -128 * 320 = -40960 and 255 gives -320.
TEST_F(VideoTest, RowOffsetTable) {
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).InitVideo(40, 25).ShowFrame().EndMovie().Build()), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  const int32_t* t = engine::state.row_offsets;
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 320);
  EXPECT_EQ(t[127], 40640);
  EXPECT_EQ(t[128], -40960);
  EXPECT_EQ(t[255], -320);
}

// The check uses the width in pixels, rounded down to a multiple of 16, plus the placement,
// against a 640 x 480 screen. 81 blocks are 648 pixels and count as 640, which fits; 82 blocks are
// 656, already a multiple of 16, and do not.
TEST_F(VideoTest, FitCheck) {
  struct Case {
    const char* name;
    uint16_t width, height;
    int32_t x, y;
    int32_t scale;
    bool hi_colour;
    int32_t want;
  };
  // Scale 3 widens by 4/3 before rounding: 648 becomes 864, too wide even at x 0, while 320
  // becomes 426, rounded to 416, and 200 + 416 = 616 fits. Heights are not rounded: 60 blocks are
  // exactly 480 rows, so a y of 1 is already too much.
  const Case cases[] = {
      {"82 blocks (656 pixels) at x 0", 82, 25, 0, 0, 4, false, kMovieScreenTooSmall},
      {"81 blocks (648 pixels) rounds down to 640", 81, 25, 0, 0, 4, false, kMovieContinue},
      {"80 blocks at x 1", 80, 25, 1, 0, 4, false, kMovieScreenTooSmall},
      {"negative placement counts as 0", 81, 25, -1, -1, 4, false, kMovieContinue},
      {"480 rows", 40, 60, 0, 0, 4, false, kMovieContinue},
      {"480 rows at y 1", 40, 60, 0, 1, 4, false, kMovieScreenTooSmall},
      {"488 rows", 40, 61, 0, 0, 4, false, kMovieScreenTooSmall},
      {"scale 3 widens 648 pixels to 864", 81, 25, 0, 0, 3, false, kMovieScreenTooSmall},
      {"scale 3 widens 320 pixels to 416", 40, 25, 200, 0, 3, false, kMovieContinue},
      {"hi-colour 80 blocks", 80, 25, 0, 0, 4, true, kMovieContinue},
      {"hi-colour 82 blocks", 82, 25, 0, 0, 4, true, kMovieScreenTooSmall},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMovieScale(c.scale);
    // The screen pitch follows the colour depth, 1280 bytes for 640 two-byte pixels, so the
    // hi-colour cases have the same width limit in blocks as the 8-bit ones.
    SetMovieScreen(640, 480, c.hi_colour ? 1280 : 640, 0, nullptr, 0, 0, nullptr, c.hi_colour ? 1 : 0);
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).InitVideo(c.width, c.height, 1, c.hi_colour).ShowFrame()
                       .EndMovie().Build(),
                   c.x, c.y),
              kMovieContinue);
    EXPECT_EQ(StepMovie(), c.want);
    // The buffers exist either way.
    EXPECT_NE(engine::state.movie.video.front, nullptr);
  }
}

// Surfaces are created front first, so failing creation 0 leaves both pointers null, while failing
// creation 1 leaves a front buffer without a back one. ReleaseMovie must cope with such a
// half-made pair, and the live count proves that the front buffer is not leaked.
TEST_F(VideoTest, CreationFailures) {
  for (int failing : {0, 1}) {
    SCOPED_TRACE(failing == 0 ? "front buffer" : "back buffer");
    fake_ = FakeDirectDraw{};
    fake_.fail_creation_at = failing;
    SetMovieDraw(&fake_);
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).InitVideo(40, 25).ShowFrame().EndMovie().Build()),
              kMovieContinue);
    EXPECT_EQ(StepMovie(), kMovieVideoBufferError);
    EXPECT_EQ(engine::state.movie.video.front != nullptr, failing == 1);
    EXPECT_EQ(engine::state.movie.video.back, nullptr);
    ReleaseMovie();
    EXPECT_EQ(fake_.live_surfaces, 0);
  }
  // The software platform refusing a surface gives the same result.
  SetMovieDraw(draw_);
  cinerun::testing::FailCalls(cinerun::testing::FaultPoint::CreateSurface, 1);
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).InitVideo(40, 25).ShowFrame().EndMovie().Build()), kMovieContinue);
  EXPECT_EQ(StepMovie(), kMovieVideoBufferError);
}

// A locked buffer is accepted only if its pitch equals the row bytes exactly, here 4 * 8 = 32, and
// it has at least the 2 * 8 = 16 rows needed. A pitch off by one either way is refused, as is a
// single missing row; extra rows do no harm.
TEST_F(VideoTest, LockFailuresAndSurfaceChecks) {
  struct Case {
    const char* name;
    FakeSurfaceOptions front, back;
    int32_t want;
  };
  const Case cases[] = {
      {"both lock", {}, {}, kMovieContinue},
      {"front lock fails", {.fail_lock = true}, {}, kMovieSurfaceLost},
      {"back lock fails", {}, {.fail_lock = true}, kMovieSurfaceLost},
      {"front pitch one more than the row bytes", {.pitch_delta = 1}, {}, kMovieSurfaceLost},
      {"back pitch one less", {}, {.pitch_delta = -1}, kMovieSurfaceLost},
      {"front one row short", {.height_delta = -1}, {}, kMovieSurfaceLost},
      {"back one row short", {}, {.height_delta = -1}, kMovieSurfaceLost},
      {"a taller surface is fine", {.height_delta = 8}, {}, kMovieContinue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The old movie's surfaces have to be released before the fake is replaced, otherwise the next
    // case would start with surfaces that the new fake knows nothing about.
    ReleaseMovie();
    fake_ = FakeDirectDraw{};
    // The options go to the surfaces in creation order, front first. The frame below is stored
    // with 0 as its second argument, so the buffers are not exchanged and the options stay with
    // the roles the case names.
    fake_.surface_options = {c.front, c.back};
    SetMovieDraw(&fake_);
    ASSERT_EQ(Prep(SmallMovie([](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 3)); })),
              kMovieContinue);
    // The first step only creates the buffers. Bad pitches and short surfaces go unnoticed until
    // the video record of the second step locks them.
    ASSERT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(StepMovie(), c.want);
    ASSERT_EQ(fake_.surfaces.size(), 2u);
    // Holds for the failing cases as well: when the back buffer cannot be locked or is refused, a
    // front buffer locked before it must be unlocked again.
    for (FakeSurface* s : fake_.surfaces) {
      EXPECT_FALSE(s->locked()) << "a buffer was left locked";
      EXPECT_LE(s->locks, 1);
    }
  }
}

// The 1 passed to Frame17 asks for the exchange. Both locks fail, so nothing can be decoded, yet
// front and back have changed places: an error does not undo the exchange.
TEST_F(VideoTest, ExchangeHappensBeforeTheLockEvenWhenItFails) {
  fake_.surface_options = {{.fail_lock = true}, {.fail_lock = true}};
  SetMovieDraw(&fake_);
  ASSERT_EQ(Prep(SmallMovie([](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 1, FillBlocks(4, 2, 3)); })),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  IDirectDrawSurface* front = engine::state.movie.video.front;
  IDirectDrawSurface* back = engine::state.movie.video.back;
  EXPECT_EQ(StepMovie(), kMovieSurfaceLost);
  EXPECT_EQ(engine::state.movie.video.front, back);
  EXPECT_EQ(engine::state.movie.video.back, front);
}

// Runs single video records against a grid of 4 x 2 blocks. The rectangle is x, y, width and
// height in blocks. Buffers are created in the first step, so the result of the second belongs to
// the record alone.
TEST_F(VideoTest, VideoRecordChecks) {
  struct Case {
    const char* name;
    std::function<void(MovieBuilder&)> video;  // records after the 4 x 2 opInitVideo
    uint32_t display_mode;
    int32_t want;
  };
  // The lambdas below capture this by reference, so it must be declared before the cases and
  // outlive them.
  const BlockData two_by_one = FillBlocks(2, 1, 5);
  // The limits are on sums: 3 + 2 = 5 exceeds 4 columns and 1 + 2 = 3 exceeds 2 rows, while 2 + 2
  // and 1 + 1 just fit. With x 0xFFFF the sum is 65537, which would wrap to 1 in 16 bits and seem
  // to fit, so it must be formed in a wider type. Widths must be even and neither side may be 0.
  const Case cases[] = {
      {"the whole grid", [](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 5)); }, 0,
       kMovieContinue},
      {"the last pair", [&](MovieBuilder& b) { b.Frame17({2, 1, 2, 1}, 0, two_by_one); }, 0, kMovieContinue},
      {"x + w past the grid", [&](MovieBuilder& b) { b.Frame17({3, 0, 2, 1}, 0, two_by_one); }, 0, kMovieInvalid},
      {"y + h past the grid", [&](MovieBuilder& b) { b.Frame17({0, 1, 2, 2}, 0, two_by_one); }, 0, kMovieInvalid},
      {"x far past the grid", [&](MovieBuilder& b) { b.Frame17({0xFFFF, 0, 2, 1}, 0, two_by_one); }, 0,
       kMovieInvalid},
      {"odd width", [&](MovieBuilder& b) { b.Frame17({0, 0, 3, 1}, 0, FillBlocks(3, 1, 5)); }, 0, kMovieInvalid},
      {"width 0", [&](MovieBuilder& b) { b.Frame17({0, 0, 0, 1}, 0, two_by_one); }, 0, kMovieInvalid},
      {"height 0", [&](MovieBuilder& b) { b.Frame17({0, 0, 2, 0}, 0, two_by_one); }, 0, kMovieInvalid},
      {"version 2", [&](MovieBuilder& b) { b.DecodingMap(two_by_one.Map()).Video17({0, 0, 2, 1}, 0, two_by_one.Data(), 2); },
       0, kMovieInvalid},
      {"no decoding map", [&](MovieBuilder& b) { b.Video17({0, 0, 2, 1}, 0, two_by_one.Data()); }, 0, kMovieInvalid},
      {"the map of the chunk before",
       [&](MovieBuilder& b) {
         // The map is stored but a chunk boundary follows it, so the record in chunk 4 finds no
         // map and is refused just as if none had been sent.
         b.DecodingMap(two_by_one.Map()).EndChunk().Chunk(4).Video17({0, 0, 2, 1}, 0, two_by_one.Data());
       },
       0, kMovieInvalid},
      {"display mode 1 decodes at half height",
       [](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 5)); }, 1, kMovieContinue},
      {"display mode 2 decodes at half height",
       [](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 5)); }, 2, kMovieContinue},
      {"display mode 3 decodes at full height, clipped",
       [](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 5)); }, 3, kMovieContinue},
      {"display mode 4 decodes at full height, clipped",
       [](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 5)); }, 4, kMovieContinue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMovieDisplayMode(c.display_mode);
    ASSERT_EQ(Prep(SmallMovie(c.video)), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(StepMovie(), c.want);
    // An invalid record ends the movie: a further step does not retry or skip the record but
    // reports that nothing is prepared.
    if (c.want != kMovieContinue) {
      EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    }
  }
}

// The map and the video record are in the same chunk with only a shown frame between them. The
// second step fails, so a map lasts for one frame and each frame with block video has to bring its
// own.
TEST_F(VideoTest, MapIsForgottenAtTheShownFrame) {
  const BlockData blocks = FillBlocks(2, 1, 5);
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(4, 2).DecodingMap(blocks.Map()).ShowFrame()
                     .Video17({0, 0, 2, 1}, 0, blocks.Data()).ShowFrame().EndMovie()
                     .Build()),
            kMovieContinue);
  EXPECT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(StepMovie(), kMovieInvalid);
}

// Multiplier 2 is accepted by opInitVideo itself, as InitVideoGeometry shows, so the error comes
// from the block video record that follows in the same frame.
TEST_F(VideoTest, RowMultiplierOtherThanOneIsInvalidForBlockVideo) {
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(4, 2, 2, 0, 1).Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 5)).ShowFrame()
                     .EndMovie()
                     .Build()),
            kMovieContinue);
  EXPECT_EQ(StepMovie(), kMovieInvalid);
}

// Display mode 4 halves a 40 x 25 movie's buffers to 100 rows; a full frame is
// decoded into them, clipped at the last row.
TEST_F(VideoTest, HalvedBuffersTakeAClippedFullFrame) {
  SetMovieDisplayMode(4);
  DefaultScreen();
  Host().capture_pixels = true;
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(40, 25).Frame17({0, 0, 40, 25}, 0, FillBlocks(40, 25, 9)).ShowFrame()
                     .EndMovie()
                     .Build()),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  ASSERT_EQ(Host().shows.size(), 1u);
  const ShowFrameCall& call = Host().shows[0];
  EXPECT_EQ(call.buffer_height, 100u);
  // 100 rows hold 12 whole block rows and the upper 4 pixel rows of the 13th, so clipping has to
  // work inside a block and not just between block rows. All 32000 bytes must have been written.
  EXPECT_EQ(call.pixels, std::vector<uint8_t>(320 * 100, 9));
}

// Only the decoded rectangle is presented. Blocks 2, 1, 4, 3 turn into pixels 16, 8, 32, 24 when
// multiplied by 8, while row_bytes and buffer_height still describe the whole buffer and x and y
// are the placement given to Prep.
TEST_F(VideoTest, ShowFrameArguments) {
  Host().capture_pixels = true;
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(40, 25).Frame17({2, 1, 4, 3}, 0, FillBlocks(4, 3, 7)).ShowFrame()
                     .EndMovie()
                     .Build(),
                 100, 50),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  ASSERT_EQ(Host().shows.size(), 1u);
  const ShowFrameCall& call = Host().shows[0];
  EXPECT_EQ(call.surface, engine::state.movie.video.front);
  EXPECT_EQ(call.row_bytes, 320u);
  EXPECT_EQ(call.buffer_height, 200u);
  EXPECT_EQ(call.source_x, 16u);
  EXPECT_EQ(call.source_y, 8u);
  EXPECT_EQ(call.width, 32u);
  EXPECT_EQ(call.height, 24u);
  EXPECT_EQ(call.x, 100);
  EXPECT_EQ(call.y, 50);
  ASSERT_EQ(call.pixels.size(), 320u * 200u);
  for (uint32_t y = 0; y < 200; ++y) {
    for (uint32_t x = 0; x < 320; ++x) {
      const bool inside = x >= 16 && x < 48 && y >= 8 && y < 32;
      // An ASSERT, so that a wrong decode stops at the first bad pixel instead of reporting up to
      // 64000 of them.
      ASSERT_EQ(call.pixels[y * 320 + x], inside ? 7 : 0) << x << ", " << y;
    }
  }
}

// A negative coordinate means centred on that axis: (640 - 320) / 2 = 160 and (480 - 200) / 2 =
// 140. The axes are independent, so -7 with 10 gives 160 and 10.
TEST_F(VideoTest, Placement) {
  struct Case {
    const char* name;
    uint16_t width, height;
    bool hi_colour;
    int32_t scale;
    uint32_t display_mode;
    int32_t x, y;
    int32_t want_x, want_y;
    uint32_t want_source_x, want_width;  // for scale 3 only
  };
  // x is rounded down to a multiple of 4 after hi-colour doubles it: 10 becomes 20 and stays,
  // where rounding first would give 16. Scale 3 centres the widened 416 pixels: (640 - 416) / 2 =
  // 112. Display mode 4 centres the full height and then halves y: 50 blocks are 400 rows, (480 -
  // 400) / 2 = 40, giving 20.
  const Case cases[] = {
      {"placed", 40, 25, false, 4, 0, 100, 50, 100, 50, 0, 0},
      {"centred", 40, 25, false, 4, 0, -1, -1, 160, 140, 0, 0},
      {"x rounded down to a multiple of 4", 40, 25, false, 4, 0, 103, 51, 100, 51, 0, 0},
      {"centred on one axis", 40, 25, false, 4, 0, -7, 10, 160, 10, 0, 0},
      {"hi-colour centred, x in bytes", 40, 25, true, 4, 0, -1, -1, 320, 140, 0, 0},
      {"hi-colour placed, x doubled", 40, 25, true, 4, 0, 10, 0, 20, 0, 0, 0},
      {"scale 3 centred", 40, 25, false, 3, 0, -1, -1, 112, 140, 0, 412},
      {"display mode 4, 40 x 50 blocks centred", 40, 50, false, 4, 4, -1, -1, 160, 20, 0, 0},
      {"display mode 4, 40 x 25 blocks centred", 40, 25, false, 4, 4, -1, -1, 160, 70, 0, 0},
      {"display mode 4 halves a given y", 40, 25, false, 4, 4, 100, 51, 100, 25, 0, 0},
      // 400 rows, doubled to 800 on 480: the centred y would be negative.
      {"display mode 4, a centred y that does not fit starts at 0", 40, 100, false, 4, 4, -1, -1, 160, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the log of the case before, so that the single show expected below is this one's.
    Host() = HostLog{};
    SetMovieDisplayMode(c.display_mode);
    SetMovieScale(c.scale);
    SetMovieScreen(640, 480, 640, 0, nullptr, 0, 0, nullptr, c.hi_colour ? 1 : 0);
    MovieBuilder b;
    b.Header().Chunk(3).InitVideo(c.width, c.height, 1, c.hi_colour);
    // Hi-colour cases carry no block video and check placement alone; the frame is still presented
    // once.
    if (!c.hi_colour) b.Frame17({0, 1, 2, 1}, 0, FillBlocks(2, 1, 1));
    b.ShowFrame().EndMovie();
    ASSERT_EQ(Prep(b.Build(), c.x, c.y), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    ASSERT_EQ(Host().shows.size(), 1u);
    const ShowFrameCall& call = Host().shows[0];
    EXPECT_EQ(call.x, c.want_x);
    EXPECT_EQ(call.y, c.want_y);
    // At scale 3 the presented width is not that of the changed rectangle, which is only 16 pixels
    // wide. The vertical range still is: block row 1 gives source_y 8 and height 8.
    if (c.scale == 3) {
      EXPECT_EQ(call.source_x, c.want_source_x);
      EXPECT_EQ(call.width, c.want_width);
      EXPECT_EQ(call.source_y, 8u);
      EXPECT_EQ(call.height, 8u);
    }
  }
}

// A movie without opInitVideo has nothing to present, so the host is not called, but the frame
// still counts as played.
TEST_F(VideoTest, ShowFrameWithoutVideoBuffersCountsTheFrameOnly) {
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).ShowFrame().EndMovie().Build()), kMovieContinue);
  EXPECT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(framesPlayed, 1u);
  EXPECT_TRUE(Host().shows.empty());
}

}  // namespace
}  // namespace enginetest

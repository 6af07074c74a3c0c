// The player with hi-colour movies, in process over the platform's own
// display: the colour mode read from the movie before the display is set up,
// the 16-bit screen it then gets, and movies that change mode on the way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/movie_colour_mode.h"
#include "engine/engine_state.h"
#include "engine/movie.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tests/player/movies.h"
#include "player/player.h"
#include "player/player_internal.h"
#include "tests/player/run_cinerun.h"
#include "tests/support/headless_test.h"

namespace {

namespace headless = cinerun::testing;
using base::DetectMovieColourMode;
using base::kColourModeReadLimit;
using base::MovieColourMode;
using moviebuilder::MovieBuilder;

// The movie opens with a timer chunk; `video` adds the rest.
std::vector<uint8_t> Movie(void (*video)(MovieBuilder&)) {
  MovieBuilder m;
  m.Header().Chunk(3).Timer(8341, 8).EndChunk();
  video(m);
  return m.Build();
}

void Select(const std::filesystem::path& path) {
  std::memset(movieFileName, 0, sizeof movieFileName);
  std::snprintf(movieFileName, sizeof movieFileName, "%s", path.c_str());
}

int RunPlayer() {
  ResetMovieEngine();
  return PlayerWinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}

struct ModeCase {
  const char* name;
  std::vector<uint8_t> bytes;
  MovieColourMode want;
};

TEST(PlayerColourMode, ComesFromTheFirstVideoRecord) {
  const std::vector<uint8_t> hi = Movie([](MovieBuilder& m) { m.Chunk(2).InitVideo(4, 2, 1, 1).EndMovie(); });
  std::vector<uint8_t> filler(60000, 0x55);
  const ModeCase cases[] = {
      {"8-bit", Movie([](MovieBuilder& m) { m.Chunk(2).InitVideo(4, 2, 1, 0).EndMovie(); }),
       MovieColourMode::kIndexed8},
      {"hi-colour", hi, MovieColourMode::kHiColour},
      {"hi-colour in the first chunk, after sound",
       MovieBuilder().Header().Chunk(3).Timer(8341, 8).InitSound(4000, 22050, 3).SoundSilence(1, 100)
           .InitVideo(4, 2, 1, 7).EndMovie().Build(),
       MovieColourMode::kHiColour},
      {"the flag of a version 1 record is not read",
       Movie([](MovieBuilder& m) { m.Chunk(2).Record(kOpInitVideo, 1, {4, 0, 2, 0, 1, 0, 1, 0}).EndMovie(); }),
       MovieColourMode::kIndexed8},
      {"a version 2 record too short for its flag",
       Movie([](MovieBuilder& m) { m.Chunk(2).Record(kOpInitVideo, 2, {4, 0, 2, 0, 1, 0}).EndMovie(); }),
       MovieColourMode::kIndexed8},
      {"8-bit first, hi-colour later",
       Movie([](MovieBuilder& m) { m.Chunk(2).InitVideo(4, 2).EndChunk().Chunk(2).InitVideo(4, 2, 1, 1).EndMovie(); }),
       MovieColourMode::kIndexed8},
      {"hi-colour first, 8-bit later",
       Movie([](MovieBuilder& m) { m.Chunk(2).InitVideo(4, 2, 1, 1).EndChunk().Chunk(2).InitVideo(4, 2).EndMovie(); }),
       MovieColourMode::kHiColour},
      {"the movie ends first",
       Movie([](MovieBuilder& m) { m.Chunk(2).EndMovie().InitVideo(4, 2, 1, 1); }), MovieColourMode::kIndexed8},
      {"a record reaching past its chunk",
       Movie([](MovieBuilder& m) { m.Chunk(2).RecordHeader(200, 9, 0).InitVideo(4, 2, 1, 1).EndMovie(); }),
       MovieColourMode::kIndexed8},
      {"a chunk without its closing record",
       Movie([](MovieBuilder& m) { m.Chunk(2).SyncFrame().Chunk(2).InitVideo(4, 2, 1, 1).EndMovie(); }),
       MovieColourMode::kIndexed8},
      {"cut short before the record", std::vector<uint8_t>(hi.begin(), hi.end() - 20), MovieColourMode::kIndexed8},
      {"not even a header", std::vector<uint8_t>(hi.begin(), hi.begin() + 20), MovieColourMode::kIndexed8},
      {"skipped records before it",
       MovieBuilder().Header().Chunk(3).Record(200, 0, filler).Record(18, 0, {1}).InitVideo(4, 2, 1, 1).EndMovie()
           .Build(),
       MovieColourMode::kHiColour},
  };
  cinetest::TempDir dir;
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    cinetest::WriteFileBytes(dir / "m.zfx", c.bytes);
    EXPECT_EQ(DetectMovieColourMode((dir / "m.zfx").c_str()), c.want);
  }
  EXPECT_EQ(DetectMovieColourMode((dir / "missing.zfx").c_str()), MovieColourMode::kIndexed8);
  EXPECT_EQ(DetectMovieColourMode(nullptr), MovieColourMode::kIndexed8);
}

// The walk reads whole chunks up to its limit: a first opInitVideo in the
// chunk that crosses it is not seen.
TEST(PlayerColourMode, ReadsNoFurtherThanItsLimit) {
  const std::vector<uint8_t> filler(65000, 0x55);
  for (const bool within : {true, false}) {
    SCOPED_TRACE(within ? "within" : "beyond");
    MovieBuilder m;
    m.Header();
    const size_t chunks = (kColourModeReadLimit - 26) / (filler.size() + 12) - (within ? 1 : 0);
    for (size_t i = 0; i < chunks; ++i) m.Chunk(2).Record(200, 0, filler).EndChunk();
    m.Chunk(2).Record(200, 0, filler).InitVideo(4, 2, 1, 1).EndMovie();
    cinetest::TempDir dir;
    cinetest::WriteFileBytes(dir / "m.zfx", m.Build());
    EXPECT_EQ(DetectMovieColourMode((dir / "m.zfx").c_str()),
              within ? MovieColourMode::kHiColour : MovieColourMode::kIndexed8);
  }
}

// A hi-colour movie gets a 16-bit screen and no palette (palette faults armed
// change nothing); every shown frame is the front buffer, centred.
TEST(PlayerHiColour, PlaysOnASixteenBitScreen) {
  const cinetest::TestMovie& movie = cinetest::HiColourMovie(cinetest::SmallHiColourOptions());
  ASSERT_EQ(movie.play.last_result, kMovieEnd);
  // Two of the 24 frames are opVideo16 steps, which show nothing.
  ASSERT_EQ(movie.play.frames.size(), 22u);
  cinetest::TempDir dir;
  cinetest::WriteMovie(dir / "hi.zfx", movie);
  headless::HeadlessPlatform platform;
  headless::FailAlways(headless::FaultPoint::kCreatePalette);
  headless::FailAlways(headless::FaultPoint::kSetPalette);
  Select(dir / "hi.zfx");
  framesPlayed = 0;
  ASSERT_EQ(RunPlayer(), 0);
  EXPECT_EQ(framesPlayed, 24u);
  EXPECT_EQ(framesDropped, 0u);
  EXPECT_EQ(headless::FramesShown(), 22u);
  EXPECT_TRUE(headless::MessageBoxes().empty());
  EXPECT_EQ(headless::ScreenBitsPerPixel(), 16u);
  // 128 pixels wide: shown width 252 bytes, x = (640 - 126) / 2 = 257 pixels,
  // 514 bytes rounded down to 512: pixel 256. y = (480 - 64) / 2.
  const cinetest::ShownFrame& last = movie.play.frames.back();
  ASSERT_EQ(last.width, 128u);
  ASSERT_EQ(last.bytes_per_pixel, 2u);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const bool inside = x >= 256 && x < 256 + 128 && y >= 208 && y < 208 + 64;
      const size_t at = (size_t(y - 208) * 128 + size_t(x - 256)) * 2;
      const uint16_t want = inside ? static_cast<uint16_t>(last.pixels[at] | last.pixels[at + 1] << 8) : 0;
      ASSERT_EQ(headless::ScreenPixel16(x, y), want) << x << ", " << y;
    }
  }
}

// Two frames in the given colour mode, after their own opInitVideo.
void TwoFrames(MovieBuilder& m, bool hi_colour) {
  m.Chunk(2).InitVideo(2, 2, 1, hi_colour ? 1 : 0).EndChunk();
  for (int i = 0; i < 2; ++i) {
    m.Chunk(2).SyncFrame();
    if (hi_colour) {
      m.Frame17({0, 0, 2, 2}, 0, moviebuilder::BlockData16().Fill(0x1234).Fill(0x4321).Fill(1).Fill(2));
    } else {
      m.Frame17({0, 0, 2, 2}, 0, moviebuilder::BlockData().Fill(1).Fill(2).Fill(3).Fill(4));
    }
    m.ShowFrame().EndChunk();
  }
}

struct SwitchCase {
  const char* name;
  bool first_hi_colour, then_hi_colour;
  int exit_code;
  uint32_t frames_played;
};

// A movie that changes colour mode in a later opInitVideo ends there with the
// engine's result: 8-bit video in hi-colour buffers cannot be locked (-12),
// hi-colour video does not fit an 8-bit screen (-6). Both exit with 1.
TEST(PlayerHiColour, AChangeOfColourModeEndsTheMovie) {
  const SwitchCase cases[] = {
      {"hi-colour throughout", true, true, 0, 4},
      {"8-bit throughout", false, false, 0, 4},
      {"hi-colour, then 8-bit", true, false, 1, 2},
      {"8-bit, then hi-colour", false, true, 1, 2},
  };
  cinetest::TempDir dir;
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder m;
    m.Header().Chunk(3).Timer(8341, 8).EndChunk();
    TwoFrames(m, c.first_hi_colour);
    TwoFrames(m, c.then_hi_colour);
    cinetest::WriteFileBytes(dir / "m.zfx", m.Chunk(2).EndMovie().Build());
    headless::HeadlessPlatform platform;
    Select(dir / "m.zfx");
    framesPlayed = 0;
    EXPECT_EQ(RunPlayer(), c.exit_code);
    EXPECT_EQ(framesPlayed, c.frames_played);
    EXPECT_EQ(headless::FramesShown(), c.frames_played);
  }
}

}  // namespace

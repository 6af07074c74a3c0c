// The real program's heap allocations while it captures, counted by a
// preloaded hook (allocation_counter.cpp) and charged to the frame being
// played: once the first frame is written, a steady capture allocates
// nothing per frame in any output mode, 8-bit or hi-colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zfxsample/hicolour_movie.h"
#include "tests/player/run_cinerun.h"
#include "tools/zfxsample/sample_movie.h"

namespace cinetest {
namespace {

namespace fs = std::filesystem;

// 128 x 64 with sound, a fade to black and back from frame 500 (each fade
// step a palette change), 1,003 frames. Frame 1 is shown blanked, so the
// first AVI frame is written at frame 2; frames 3 to 1,002 are the steady
// thousand, before the last frame and the shutdown.
constexpr uint32_t kFrames = 1003;
constexpr uint32_t kFirstSteady = 3;

std::vector<uint8_t> SteadyMovie() {
  zfxsample::SampleMovieOptions options;
  options.width_blocks = 16;
  options.height_blocks = 8;
  options.frames = kFrames;
  options.fade_start = 500;
  return zfxsample::BuildSampleMovie(options);
}

// The same size and length in hi-colour: 16-bit frames, no palette, and
// every tenth frame from 6 on decoded but not shown.
std::vector<uint8_t> SteadyHiColourMovie() {
  zfxsample::HiColourMovieOptions options;
  options.width_blocks = 16;
  options.height_blocks = 8;
  options.frames = kFrames;
  return zfxsample::BuildHiColourMovie(options);
}

// Frame number to allocations while it was the last frame played.
std::map<uint32_t, uint64_t> ReadCounts(const fs::path& report) {
  std::map<uint32_t, uint64_t> counts;
  std::istringstream lines(ReadFileText(report));
  uint32_t frame = 0;
  uint64_t count = 0;
  while (lines >> frame >> count) counts[frame] = count;
  return counts;
}

TEST(CinerunAllocations, NonePerFrameOnceCapturing) {
#ifdef CINERUN_SANITIZED
  GTEST_SKIP() << "the sanitizer's allocator cannot be preloaded over";
#endif
  enum Expect {
    kNone,
    // A new part is a new file with its writer; no other frame allocates.
    kOnlyNewParts,
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    Expect expect;
    bool hi_colour = false;
  };
  const Case cases[] = {
      {"AVI", {"m.zfx"}, kNone},
      {"AVI with -split", {"-split", "m.zfx"}, kOnlyNewParts},
      {"AVI with -fades", {"-fades", "m.zfx"}, kNone},
      {"BMP", {"-bmp", "m.zfx"}, kNone},
      {"PNG", {"-png", "m.zfx"}, kNone},
      {"GIF", {"-gif", "m.zfx"}, kNone},
      {"hi-colour AVI", {"m.zfx"}, kNone, true},
      {"hi-colour AVI with -split", {"-split", "m.zfx"}, kNone, true},
      {"hi-colour BMP", {"-bmp", "m.zfx"}, kNone, true},
      {"hi-colour PNG", {"-png", "m.zfx"}, kNone, true},
  };
  const std::vector<uint8_t> movie = SteadyMovie();
  const std::vector<uint8_t> hi_colour_movie = SteadyHiColourMovie();
  ASSERT_FALSE(movie.empty());
  ASSERT_FALSE(hi_colour_movie.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFileBytes(dir / "m.zfx", c.hi_colour ? hi_colour_movie : movie);
    const RunResult run = RunCinerun({.args = c.args,
                                      .cwd = dir.path(),
                                      .env = {{"LD_PRELOAD", CINERUN_ALLOCATION_COUNTER},
                                              {"CINERUN_TEST_ALLOCATIONS", (dir / "allocations.txt").string()}}});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::map<uint32_t, uint64_t> counts = ReadCounts(dir / "allocations.txt");
    // The hook ran: the start-up allocates before any frame.
    ASSERT_GT(counts.count(0), 0u);

    std::map<uint32_t, uint64_t> steady;
    for (const auto& [frame, count] : counts) {
      if (frame >= kFirstSteady && frame < kFrames) steady[frame] = count;
    }
    std::string where;
    for (const auto& [frame, count] : steady) {
      if (where.size() < 200) where += " " + std::to_string(frame) + ":" + std::to_string(count);
    }
    switch (c.expect) {
      case kNone:
        EXPECT_TRUE(steady.empty()) << "frame:allocations" << where;
        break;
      case kOnlyNewParts: {
        size_t parts = 0;
        for (const std::string& name : ListDirectory(dir.path())) parts += name.rfind("m_", 0) == 0;
        ASSERT_GT(parts, 2u);
        EXPECT_LE(steady.size(), parts - 1) << "frame:allocations" << where;
        break;
      }
    }
  }
}

}  // namespace
}  // namespace cinetest

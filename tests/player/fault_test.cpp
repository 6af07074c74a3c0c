// The real program on a disk that fills up (a preloaded shim fails every
// write past a budget), in each output mode: one line names the file and the
// reason, the exit code is 1, what was written reads back, and no image or
// split part is left empty or cut short.
#include <fnmatch.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "tests/player/e2e_checks.h"
#include "tests/player/media_readers.h"
#include "tests/player/movies.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {
namespace {

namespace fs = std::filesystem;

// A sanitizer runtime must otherwise come first among preloaded libraries.
std::pair<std::string, std::string> AnyLinkOrder() {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"};
}

std::vector<std::pair<std::string, std::string>> FullDisk(long long bytes, bool io_error) {
  return {{"LD_PRELOAD", FULL_DISK_SHIM},
          {"CINERUN_TEST_DISK_BYTES", std::to_string(bytes)},
          {"CINERUN_TEST_DISK_ERROR", io_error ? "EIO" : "ENOSPC"},
          AnyLinkOrder()};
}

struct FaultCase {
  const char* name;
  std::vector<std::string> args;
  long long budget;
  bool hi_colour = false;  // 16-bit frames: 16-bit BMP, RGB PNG
  bool io_error = false;   // the disk breaks (EIO) with room to spare, so writes go behind first
};

TEST(CinerunFullDisk, TheFirstRefusedWriteIsSaidAndEveryFileLeftIsWhole) {
  const FaultCase cases[] = {
      {"avi", {"m.zfx"}, 120000},
      {"avi, full from the start", {"m.zfx"}, 100},
      {"split", {"-split", "m.zfx"}, 150000},
      {"bmp", {"-bmp", "m.zfx"}, 100000},
      {"gif", {"-gif", "-nodirs", "m.zfx"}, 60000},
      {"png", {"-png", "m.zfx"}, 60000},
      {"hi-colour avi", {"m.zfx"}, 200000, true},
      {"hi-colour bmp", {"-bmp", "m.zfx"}, 100000, true},
      {"hi-colour png", {"-png", "m.zfx"}, 100000, true},
      {"avi, I/O error behind the capture", {"m.zfx"}, 120000, false, true},
      // Room for the sound and some images, whichever reaches the disk first.
      {"bmp, I/O error behind the capture", {"-bmp", "m.zfx"}, 450000, false, true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TestMovie& movie = c.hi_colour ? HiColourMovie(SmallHiColourOptions()) : Movie(SmallOptions());
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path(), .env = FullDisk(c.budget, c.io_error)});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 1);
    // A write refused, or (full from the start) the file not even created.
    const char* text = run.standard_error.c_str();
    // One cinerun: line (after the box when the file could not even be made).
    size_t lines = 0;
    for (size_t at = run.standard_error.find("cinerun: "); at != std::string::npos;
         at = run.standard_error.find("cinerun: ", at + 1)) {
      ++lines;
    }
    EXPECT_EQ(lines, 1u) << run.standard_error;
    if (c.io_error) {
      EXPECT_EQ(fnmatch("cinerun: *: Input/output error\n", text, 0), 0) << run.standard_error;
    } else {
      EXPECT_TRUE(fnmatch("cinerun: *: No space left on device\n", text, 0) == 0 ||
                  fnmatch("Error: Cannot create output file:\r\n*\ncinerun: cannot create *: No space left on device\n",
                          text, 0) == 0)
          << run.standard_error;
    }
    EXPECT_TRUE(ReadFileBytes(dir / "m.zfx") == movie.bytes);
    size_t images = 0;
    for (const std::string& file : FilesBelow(dir.path())) {
      if (file == "m.zfx") continue;
      SCOPED_TRACE(file);
      const fs::path path = dir / file;
      EXPECT_GT(fs::file_size(path), 0u);
      if (file.ends_with(".avi") || file.ends_with(".wav")) {
        // Finished: a reader takes it whole.
        EXPECT_TRUE(CaptureCommand({"ffprobe", "-v", "error", "-show_format", path.string()}));
        if (file.ends_with(".avi")) {
          EXPECT_TRUE(DecodeVideoRgb(path).has_value());
        }
        if (c.args.front() == "-split" && file.ends_with(".avi")) {
          EXPECT_FALSE(ProbePackets(path, "v").empty());
        }
      } else if (file.ends_with(".bmp")) {
        ++images;
        EXPECT_EQ(fs::file_size(path), c.hi_colour ? 54u + 128u * 64u * 2u : 1078u + 128u * 64u);
        EXPECT_TRUE(DecodeImagesRgb({path}).has_value());
      } else if (file.ends_with(".gif") || file.ends_with(".png")) {
        ++images;
        EXPECT_TRUE(DecodeImagesRgb({path}).has_value());
      } else {
        ADD_FAILURE() << "unexpected file";
      }
    }
    // Some images fit before the disk filled, not all of them.
    if (c.args.front() == "-bmp" || c.args.front() == "-gif" || c.args.front() == "-png") {
      EXPECT_GT(images, 0u);
      EXPECT_LT(images, movie.play.frames.size());
    }
  }
}

TEST(CinerunSignals, AtEachStageOfStartUpTheRunEndsInOrder) {
  struct Stage {
    const char* name;
    const char* function;
  };
  const Stage stages[] = {
      {"the library is ready, no output yet", "AVIFileInit"},
      {"the output was just created", "AVIFileOpenA"},
      {"before the window is created", "RegisterClassA"},
      {"the window was just created", "ShowWindow"},
      {"at the first frame", "AVIStreamWrite"},
  };
  const TestMovie& movie = Movie(SmallOptions());
  for (const Stage& stage : stages) {
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(stage.name) + (signal == SIGINT ? ", SIGINT" : ", SIGTERM"));
      TempDir dir;
      WriteMovie(dir / "m.zfx", movie);
      const RunResult run =
          RunCinerun({.args = {"-log", "m.zfx"},
                      .cwd = dir.path(),
                      .env = {{"LD_PRELOAD", SIGNAL_SHIM},
                              {"CINERUN_TEST_SIGNAL_AT", stage.function},
                              {"CINERUN_TEST_SIGNAL", std::to_string(signal)},
                              AnyLinkOrder()}});
      ASSERT_FALSE(run.timed_out);
      EXPECT_EQ(run.term_signal, 0);
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.standard_error, "");
      const std::vector<std::string> log = LogLines(dir / "clipnab.log");
      ASSERT_GE(log.size(), 5u);
      EXPECT_EQ(log.back(), "Library Unloaded");
      EXPECT_TRUE(log[log.size() - 5].starts_with("Frame played: ")) << log[log.size() - 5];
      // Ended early, and finished: every reader takes the AVI.
      EXPECT_LT(ProbePackets(dir / "m.avi", "v").size(), movie.play.frames.size());
      EXPECT_TRUE(CaptureCommand({"ffprobe", "-v", "error", "-show_format", (dir / "m.avi").string()}));
      EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"clipnab.log", "m.avi", "m.zfx"}));
    }
  }
}

TEST(CinerunSignals, ABatchEndsItsRunningMovieInOrderAndStartsNoOther) {
  TempDir dir;
  const TestMovie& movie = Movie(SmallOptions());
  const std::vector<std::string> names = {"a.zfx", "b.zfx", "c.zfx", "d.zfx"};
  for (const std::string& name : names) WriteMovie(dir / name, movie);
  std::vector<std::string> args = {"--batch", "--jobs", "1"};
  args.insert(args.end(), names.begin(), names.end());
  // Each run takes seconds (every write is slowed down); the signal comes
  // while the first one plays.
  const RunResult run = RunCinerun({.args = args,
                                    .cwd = dir.path(),
                                    .env = {{"LD_PRELOAD", SIGNAL_SHIM},
                                            {"CINERUN_TEST_WRITE_DELAY_MS", "20"},
                                            AnyLinkOrder()},
                                    .signal = SIGINT,
                                    .signal_after_ms = 700});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.term_signal, 0);
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_error, "cinerun: --batch: ended by a signal, 3 movies not started\n");
  const std::string out = run.standard_output;
  EXPECT_TRUE(out.starts_with("a.zfx: ")) << out;
  EXPECT_NE(out.find(", ok\nb.zfx: not started\nc.zfx: not started\nd.zfx: not started\n"
                     "4 movies: 1 converted, 0 failed, 3 not started, "),
            std::string::npos)
      << out;
  // The interrupted run finished its AVI; nothing else was made.
  EXPECT_LT(ProbePackets(dir / "a.avi", "v").size(), movie.play.frames.size());
  EXPECT_TRUE(CaptureCommand({"ffprobe", "-v", "error", "-show_format", (dir / "a.avi").string()}));
  EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"a.avi", "a.zfx", "b.zfx", "c.zfx", "d.zfx"}));
}

}  // namespace
}  // namespace cinetest

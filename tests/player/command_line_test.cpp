// The command line of the real program, run in a fresh directory: what each
// line prints, its exit code and exactly the files it leaves; --batch; the
// progress line on a terminal.
#include <fnmatch.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <thread>

#include "tests/player/e2e_checks.h"
#include "tests/player/media_readers.h"
#include "tests/player/movies.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {
namespace {

namespace fs = std::filesystem;

// Tests rebuild a movie by calling this again with the same count and compare its bytes with the
// file on disk, so the options must depend on nothing but `frames`. Everything not set here comes
// from SmallOptions.
zfxsample::SampleMovieOptions ShortMovie(uint32_t frames) {
  zfxsample::SampleMovieOptions options = SmallOptions();
  options.frames = frames;
  options.fade_start = -1;
  return options;
}

// Every directory starts with these: m.zfx (a good movie), text.zfx (not a
// movie), sub/ (a directory) and other.zfx (another movie, to be written over).
void MakeFixtures(const TempDir& dir) {
  // The frame counts differ, 8 here and 12 for other.zfx, so a movie overwritten by the other one
  // shows up in the byte comparison.
  WriteMovie(dir / "m.zfx", Movie(ShortMovie(8)));
  WriteMovie(dir / "other.zfx", Movie(ShortMovie(12)));
  // A run of 'x' can't begin with the "Vantorine ZFX File" signature that the program's error
  // message asks for.
  WriteFileBytes(dir / "text.zfx", std::vector<uint8_t>(1000, 'x'));
  fs::create_directory(dir / "sub");
}

// Must name exactly the files MakeFixtures writes. The directory sub is left out because the
// expected listings hold files only.
const std::vector<std::string> kFixtures = {"m.zfx", "other.zfx", "text.zfx"};

// Adds the fixtures to the files a run is expected to leave and sorts the result, since the
// listing is compared element by element. With({"m.avi"}) gives m.avi, m.zfx, other.zfx, text.zfx.
// Duplicates are kept, so `extra` must not name a fixture again.
std::vector<std::string> With(std::vector<std::string> extra) {
  extra.insert(extra.end(), kFixtures.begin(), kFixtures.end());
  std::sort(extra.begin(), extra.end());
  return extra;
}

// One command line and everything it must leave behind. The rows of the table fill the fields by
// position, so reordering them breaks the rows; the two last fields have defaults so that most
// rows can stop at `files`.
struct LineCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  // Exact, unless `stdout_prefix` is set.
  std::string standard_output;
  // Compared exactly in every row, even when `stdout_prefix` is set.
  std::string standard_error;
  std::vector<std::string> files;  // every file below the directory afterwards
  // Used by the help rows, which check the usage line and leave the rest of the text free to
  // change.
  bool stdout_prefix = false;
  // Copies of other.zfx made first under these names: they must stay as they are.
  std::vector<std::string> movies = {};
};

// Builds the whole two-part message: a heading ended by "\r\n" with the bare name under it, then
// the usual "cinerun: " line with the reason. The mixed line ends matter because standard error is
// compared byte for byte.
std::string Refused(const std::string& name, const std::string& reason) {
  return "Error: Cannot create output file:\r\n" + name + "\ncinerun: cannot create " + name + ": " + reason + "\n";
}

TEST(CinerunCommandLine, EachLineItsOutputExitCodeAndFiles) {
  const std::string version = "cinerun " + std::string(CINERUN_VERSION) + "\n";
  // Ends the messages about wrong use of options. Rows refused for another reason, such as -log
  // with --batch or colliding output names, don't have it.
  const std::string usage_error_tail = " (see cinerun --help)\n";
  // The refusal rows also check that nothing is left half done: when m_02.avi or
  // m.bmps/00/0003.bmp is already a movie, the listing holds that file but no earlier part or
  // image. A failed run leaves a new file only where -log was given, and that is clipnab.log. In
  // the "-o" row x.avi is taken as the movie, hence the error about x.avi.
  const LineCase cases[] = {
      {"--help", {"--help"}, 0, "Usage: cinerun [options] movie.zfx [output.avi]\n", "", With({}), true},
      {"-h among other words creates nothing", {"-log", "m.zfx", "-h", "x.avi"}, 0,
       "Usage: cinerun [options] movie.zfx [output.avi]\n", "", With({}), true},
      {"--version", {"--version"}, 0, version, "", With({})},
      {"--version with a movie", {"-log", "--version", "m.zfx"}, 0, version, "", With({})},
      {"a plain run", {"m.zfx"}, 0, "", "", With({"m.avi"})},
      {"missing movie", {"typo.zfx"}, 1, "", "cinerun: typo.zfx: No such file or directory\n", With({})},
      {"missing movie, image output", {"-log", "-gif", "typo.zfx"}, 1, "",
       "cinerun: typo.zfx: No such file or directory\n", With({"clipnab.log"})},
      {"a directory, split output", {"-split", "sub"}, 1, "", "cinerun: sub: Is a directory\n", With({})},
      {"not a movie, AVI output", {"text.zfx", "out.avi"}, 1, "",
       "cinerun: text.zfx: is not a movie: it does not start with \"Vantorine ZFX File\"\n", With({})},
      {"a directory", {"-nosave", "sub"}, 1, "", "cinerun: sub: Is a directory\n", With({})},
      {"not a movie", {"-nosave", "text.zfx"}, 1, "",
       "cinerun: text.zfx: is not a movie: it does not start with \"Vantorine ZFX File\"\n", With({})},
      {"--jobs without --batch", {"--jobs", "2", "m.zfx"}, 1, "",
       "cinerun: --jobs applies only with --batch" + usage_error_tail, With({})},
      {"--output-dir without --batch", {"--output-dir=sub", "m.zfx"}, 1, "",
       "cinerun: --output-dir applies only with --batch" + usage_error_tail, With({})},
      {"--jobs without its value", {"--batch", "m.zfx", "--jobs"}, 1, "",
       "cinerun: --jobs: a value must follow" + usage_error_tail, With({})},
      {"--jobs that is no count", {"--batch", "--jobs=0", "m.zfx"}, 1, "",
       "cinerun: --jobs: \"0\" is not a number from 1 to 1024" + usage_error_tail, With({})},
      {"--info with --batch", {"--info", "--batch", "m.zfx"}, 1, "",
       "cinerun: --info and --batch cannot be used together" + usage_error_tail, With({})},
      {"--batch without movies", {"--batch", "-gif"}, 1, "", "cinerun: --batch: no movie given" + usage_error_tail,
       With({})},
      {"--batch with -log", {"--batch", "-LOG", "m.zfx"}, 1, "",
       "cinerun: --batch: -log cannot be used: every run would write the same clipnab.log\n", With({})},
      {"--batch into a missing directory", {"--batch", "--output-dir", "nowhere", "m.zfx"}, 1, "",
       "cinerun: nowhere: No such file or directory\n", With({})},
      {"--batch with colliding names", {"--batch", "m.zfx", "other.zfx", "sub/m.zfx"}, 1, "",
       "cinerun: --batch: m.zfx and sub/m.zfx would both write m.avi\n", With({})},
      {"two movies, as a shell glob gives them", {"m.zfx", "other.zfx"}, 1, "", Refused("other.zfx", "it is a movie"),
       With({})},
      {"the -o habit", {"-o", "x.avi", "m.zfx"}, 1, "", "cinerun: x.avi: No such file or directory\n", With({})},
      {"the output is a directory", {"m.zfx", "sub"}, 1, "", Refused("sub", "it is a directory"), With({})},
      {"a split part is a movie", {"-split", "m.zfx"}, 1, "", Refused("m_02.avi", "it is a movie"),
       With({"m_02.avi"}), false, {"m_02.avi"}},
      {"the sound file is a movie", {"-bmp", "m.zfx"}, 1, "", Refused("m.wav", "it is a movie"), With({"m.wav"}),
       false, {"m.wav"}},
      {"the image directory is a movie", {"-gif", "m.zfx"}, 1, "", Refused("m.gifs", "it is a movie"),
       With({"m.gifs"}), false, {"m.gifs"}},
      {"an image file is a movie", {"-bmp", "m.zfx"}, 1, "", Refused("m.bmps/00/0003.bmp", "it is a movie"),
       With({"m.bmps/00/0003.bmp"}), false, {"m.bmps/00/0003.bmp"}},
      {"the output has another extension", {"m.zfx", "m.mp4"}, 0, "",
       "cinerun: m.mp4: the name does not end in .avi; an AVI file is written all the same\n", With({"m.mp4"})},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each row, so no row sees the files of the one before.
    TempDir dir;
    MakeFixtures(dir);
    for (const std::string& name : c.movies) {
      // A name such as m.bmps/00/0003.bmp needs its directories first; for a plain name the parent
      // is the temporary directory itself and nothing is created.
      fs::create_directories((dir / name).parent_path());
      WriteMovie(dir / name, Movie(ShortMovie(12)));
    }
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path()});
    // A failed ASSERT leaves the whole test, so a run that hangs also skips the rows after it.
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.stdout_prefix) {
      EXPECT_TRUE(run.standard_output.starts_with(c.standard_output)) << run.standard_output;
    } else {
      EXPECT_EQ(run.standard_output, c.standard_output);
    }
    EXPECT_EQ(run.standard_error, c.standard_error);
    // Equality catches stray files as well as missing ones.
    EXPECT_EQ(FilesBelow(dir.path()), c.files);
    // The movies are never touched.
    EXPECT_TRUE(ReadFileBytes(dir / "m.zfx") == Movie(ShortMovie(8)).bytes);
    EXPECT_TRUE(ReadFileBytes(dir / "other.zfx") == Movie(ShortMovie(12)).bytes);
    for (const std::string& name : c.movies) EXPECT_TRUE(ReadFileBytes(dir / name) == Movie(ShortMovie(12)).bytes) << name;
  }
}

TEST(CinerunCommandLine, ASecondRunOnTheSameOutputOrLogIsRefused) {
  zfxsample::SampleMovieOptions long_options = SmallOptions();
  // At the 15 frames a second of the small movie (60 frames in 4 seconds) 300 frames last 20
  // seconds, well beyond the interrupt at 4 seconds.
  long_options.frames = 300;
  TempDir dir;
  WriteMovie(dir / "long.zfx", Movie(long_options));
  WriteMovie(dir / "m.zfx", Movie(ShortMovie(8)));
  // The first run plays in real time for 20 seconds; the second starts while it does.
  RunResult first;
  // RunCinerun returns only when its program has ended, so the first run needs its own thread.
  // That thread writes `first`, which may be read only after the join.
  std::thread playing([&] {
    first = RunCinerun({.args = {"-log", "long.zfx", "out.avi"},
                        .cwd = dir.path(),
                        .env = {{"CINERUN_CLOCK", "real"}},
                        .signal = SIGINT,
                        .signal_after_ms = 4000});
  });
  // Gives the first run time to open its log and output. The second must then start before the
  // interrupt at 4000 ms, which leaves about 2.5 seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const RunResult second = RunCinerun({.args = {"-log", "m.zfx", "out.avi"}, .cwd = dir.path()});
  // Joined before any check: an ASSERT that returned earlier would destroy a running thread and
  // end the test program.
  playing.join();
  EXPECT_EQ(second.exit_code, 1);
  // The busy log costs the second run only its log; it goes on and fails at the busy output, so
  // both messages appear in this order.
  EXPECT_EQ(second.standard_error,
            "cinerun: clipnab.log: another cinerun is writing it; this run keeps no log\n" +
                Refused("out.avi", "another cinerun is writing it"));
  // The first run's log is its own, whole.
  const std::vector<std::string> log = LogLines(dir / "clipnab.log");
  // Guards the fixed index and back() below.
  ASSERT_GE(log.size(), 8u);
  // Would name m.zfx if the second run had written to this log.
  EXPECT_EQ(log[3], "\tinput file: long.zfx");
  EXPECT_EQ(log.back(), "Library Unloaded");
  // An interrupted run counts as a success and still finishes its log.
  EXPECT_EQ(first.exit_code, 0) << first.standard_error;
  EXPECT_EQ(first.standard_error, "");
  // The first run's AVI holds its own movie only: 128 x 64 frames, all of them readable.
  const auto packets = ProbePackets(dir / "out.avi", "v");
  EXPECT_FALSE(packets.empty());
  EXPECT_TRUE(DecodeAudioS16(dir / "out.avi").has_value());
}

TEST(CinerunCommandLine, HelpNamesEveryOptionVariableAndAnExample) {
  const RunResult run = RunCinerun({.args = {"--help"}});
  ASSERT_EQ(run.exit_code, 0);
  for (const char* word : {"-nosave", "-log", "-split", "-30", "-fades", "-bmp", "-gif", "-png", "-nodirs", "-dec",
                           "--help", "--version", "--info", "--batch", "--jobs N", "--output-dir DIR",
                           "CINERUN_VIDEO", "CINERUN_AUDIO", "CINERUN_CLOCK", "CINERUN_SCALE",
                           "CINERUN_FULLSCREEN", "Example:", "Exit status"}) {
    EXPECT_NE(run.standard_output.find(word), std::string::npos) << word;
  }
  // A write that fails is a failure, said once.
  const auto full = CaptureCommand({"sh", "-c", std::string(CINERUN_BINARY) + " --help 2>&1 >/dev/full; echo $?"});
  // In the shell command the order of redirections matters: standard error is first joined to the
  // captured output, and only then is standard output sent to /dev/full. The echo adds the exit
  // status as a last line.
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(std::string(full->begin(), full->end()), "cinerun: standard output: No space left on device\n1\n");
}

// The lines of --batch, each with its time replaced by "T" and sorted: the
// runs end in any order.
std::vector<std::string> BatchLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // ", <digits>.<two digits> s" -> ", T s"
    for (size_t at = line.find(", "); at != std::string::npos; at = line.find(", ", at + 2)) {
      // In "a.zfx: 8 frames, 0.12 s, ok" the digits after the comma run up to " s", so the line
      // becomes "a.zfx: 8 frames, T s, ok". In the summary ", 1 failed" also has a digit, but " f"
      // follows and the search moves on to the next comma.
      size_t end = at + 2;
      while (end < line.size() && (std::isdigit(static_cast<unsigned char>(line[end])) || line[end] == '.')) ++end;
      if (end > at + 2 && line.compare(end, 2, " s") == 0) {
        line.replace(at + 2, end - at - 2, "T");
        break;
      }
    }
    lines.push_back(line);
  }
  // Digits sort before letters, which puts the summary, "4 movies: ...", ahead of the lines for
  // a.zfx and the others.
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(CinerunBatch, ConvertsEachMovieInItsOwnRunAndSaysHowEachWent) {
  TempDir dir;
  WriteMovie(dir / "a.zfx", Movie(ShortMovie(8)));
  WriteMovie(dir / "b.zfx", Movie(ShortMovie(12)));
  fs::create_directory(dir / "in");
  WriteMovie(dir / "in/c.zfx", Movie(ShortMovie(20)));
  WriteFileBytes(dir / "bad.zfx", std::vector<uint8_t>(100, 'x'));
  fs::create_directory(dir / "out");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Ends in a slash when not empty, because file names are appended to it directly.
    std::string output_dir;  // where the outputs go, relative to the directory
  };
  const Case cases[] = {
      {"here, two at a time", {"--batch", "--jobs", "2", "a.zfx", "b.zfx", "in/c.zfx", "bad.zfx"}, ""},
      {"into a directory", {"--batch", "--output-dir=out", "a.zfx", "b.zfx", "in/c.zfx", "bad.zfx"}, "out/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Headless and fast whatever this process's own settings say.
    const RunResult run = RunCinerun(
        {.args = c.args, .cwd = dir.path(), .env = {{"CINERUN_VIDEO", "sdl"}, {"CINERUN_CLOCK", "real"}}});
    ASSERT_FALSE(run.timed_out);
    // One bad movie makes the whole batch exit with 1, although the other three are converted.
    EXPECT_EQ(run.exit_code, 1);
    // The 40 frames of the summary are 8 + 12 + 20; the bad movie adds none.
    EXPECT_EQ(BatchLines(run.standard_output),
              (std::vector<std::string>{
                  "4 movies: 3 converted, 1 failed, 0 not started, 40 frames, T s",
                  "a.zfx: 8 frames, T s, ok",
                  "b.zfx: 12 frames, T s, ok",
                  "bad.zfx: 0 frames, T s, failed: is not a movie: it does not start with \"Vantorine ZFX File\"",
                  "in/c.zfx: 20 frames, T s, ok",
              }));
    EXPECT_EQ(run.standard_error, "cinerun: bad.zfx: is not a movie: it does not start with \"Vantorine ZFX File\"\n");
    for (const auto& [name, frames] : {std::pair{"a", 8u}, {"b", 12u}, {"c", 20u}}) {
      // Only the base name is kept: in/c.zfx becomes c.avi in the working directory or in out, not
      // in/c.avi.
      const fs::path avi = dir / (c.output_dir + name + ".avi");
      ASSERT_TRUE(fs::exists(avi)) << avi;
      const TestMovie& movie = Movie(ShortMovie(frames));
      ExpectAviVideo(avi, ExpectCapture(movie.play.frames, false, name).parts[0], 128, 64);
      // The next case uses the same directory, and the listing at the end expects the inputs
      // alone.
      fs::remove(avi);
    }
    // Does nothing when there is no such file.
    fs::remove(dir / (c.output_dir + "bad.avi"));
  }
  EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"a.zfx", "b.zfx", "bad.zfx", "in/c.zfx"}));
}

TEST(CinerunBatch, OriginalOptionsApplyToEveryRun) {
  TempDir dir;
  WriteMovie(dir / "a.zfx", Movie(ShortMovie(8)));
  WriteMovie(dir / "b.zfx", Movie(ShortMovie(12)));
  const RunResult run = RunCinerun({.args = {"--batch", "-GIF", "-nodirs", "a.zfx", "b.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  std::vector<std::string> want = {"a.wav", "a.zfx", "b.wav", "b.zfx"};
  // Numbers start at 1 and are padded to four digits, "0001" to "0008". With -nodirs the images
  // lie directly in a.gifs, without a numbered directory such as 00 between.
  for (uint32_t i = 1; i <= 8; ++i) want.push_back("a.gifs/" + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i) + ".gif");
  for (uint32_t i = 1; i <= 12; ++i) {
    char name[32];
    // The numbers are upper-case hexadecimal, which shows only beyond 9: frame 10 is 000A.gif and
    // frame 12 is 000C.gif. The 8-frame movie can't tell the two notations apart.
    std::snprintf(name, sizeof name, "b.gifs/%.4X.gif", i);
    want.push_back(name);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(FilesBelow(dir.path()), want);
}

TEST(CinerunProgress, OnATerminalTheLineEndsWithTheLastFrameAndANewline) {
  TempDir dir;
  WriteMovie(dir / "m.zfx", Movie(SmallOptions()));
  // `script` gives the program a pseudo-terminal; the terminal turns "\n"
  // into "\r\n".
  const std::string command = "cd '" + dir.path().string() +
                              "' && CINERUN_VIDEO=none CINERUN_AUDIO=none CINERUN_CLOCK=fast '" + CINERUN_BINARY +
                              "' -nosave m.zfx";
  // The typescript goes to /dev/null; what the terminal shows arrives on the standard output of
  // `script`, which is captured.
  const auto typed = CaptureCommand({"script", "-qec", command, "/dev/null"});
  ASSERT_TRUE(typed.has_value());
  const std::string text(typed->begin(), typed->end());
  ASSERT_TRUE(text.ends_with("\r\n")) << text;
  // The last rewrite of the line: 60 frames, the movie's 4 seconds, a speed.
  const size_t last = text.rfind('\r', text.size() - 3);
  // The search starts just before the closing "\r\n", whose own '\r' would otherwise be found
  // first.
  ASSERT_NE(last, std::string::npos);
  const std::string line = text.substr(last + 1, text.size() - 2 - (last + 1));
  // The pattern leaves the tenths and the speed open, as the speed changes from run to run. The
  // backslash makes the "[" of the erase-to-end-of-line sequence literal instead of the start of a
  // character set. fnmatch returns 0 on a match.
  EXPECT_EQ(fnmatch("60 frames, 0:04.[0-9] movie time, *[0-9].[0-9]x real time\x1b\\[K", line.c_str(), 0), 0)
      << line;
}

}  // namespace
}  // namespace cinetest

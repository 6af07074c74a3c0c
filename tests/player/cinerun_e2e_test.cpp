// End-to-end runs of the real cinerun program, headless with the fast clock
// unless a case says otherwise: its log, every option, the files it writes
// (read back by ffmpeg and giflib and compared with a reference play of the
// same movie through the engine), its exit codes and failure paths.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/player/e2e_checks.h"
#include "tests/player/media_readers.h"
#include "tests/player/movies.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kSmallWidth = 128, kSmallHeight = 64;
constexpr int kSoundBufferBytes = 66148;  // (44100 + 22050) rounded down to 4

// The summary lines a run writes at unload.
std::vector<std::string> Summary(uint32_t played, int64_t counter, size_t sound_bytes, int objects) {
  // The dropped count is fixed at 0, so a single dropped frame fails the callers. These are the
  // last five lines of a log, which is why the tests compare them with Tail(log, 5).
  return {"Frame played: " + std::to_string(played) + " frames dropped: 0",
          "Dump Files or Frames created: " + std::to_string(counter),
          "Sound length: " + std::to_string(sound_bytes) + " bytes",
          std::to_string(objects) + " objects were created", "Library Unloaded"};
}

std::vector<std::string> Tail(const std::vector<std::string>& lines, size_t n) {
  // The min keeps the start inside the vector: asked for 5 of 3 lines it returns the 3, and the
  // comparison then fails with a readable difference instead of reading before the beginning.
  return std::vector<std::string>(lines.end() - static_cast<ptrdiff_t>(std::min(n, lines.size())), lines.end());
}

// The names and sizes are an interface: a preloaded library finds such variables by name in the
// program's dynamic symbols, so a renamed, resized or hidden one would break it without a build
// error.
TEST(CinerunProgram, ExportsExactlyTheSharedVariablesAndNeedsNoPlatformDisplay) {
  const auto symbols = CaptureCommand({"nm", "-D", "--defined-only", "-S", CINERUN_BINARY});
  ASSERT_TRUE(symbols.has_value());
  std::map<std::string, std::string> sizes;  // name -> size in hexadecimal
  std::istringstream lines(std::string(symbols->begin(), symbols->end()));
  // With -S a line of nm has four fields, address, size, type and name, and this loop depends on
  // all four being there.
  std::string address, size, kind, name;
  while (lines >> address >> size >> kind >> name) sizes[name] = size;
  // Sizes are hexadecimal: 100 is the 256 bytes of movieFileName. The maps are compared whole, so
  // an extra exported symbol fails as much as a missing one.
  const std::map<std::string, std::string> want = {{"movieFileName", "0000000000000100"},
                                                   {"frameDroppedFlag", "0000000000000004"},
                                                   {"currentSoundData", "0000000000000008"},
                                                   {"framesPlayed", "0000000000000004"},
                                                   {"framesDropped", "0000000000000004"}};
  EXPECT_EQ(sizes, want);

  const auto dynamic = CaptureCommand({"readelf", "-d", CINERUN_BINARY});
  ASSERT_TRUE(dynamic.has_value());
  const std::string text(dynamic->begin(), dynamic->end());
  // readelf prints a needed library's name in brackets, so the first search wants that exact name.
  // The second leaves the brackets and the ending out, so it rejects any name that begins with
  // libcinedx.
  EXPECT_NE(text.find("[libvcapture.so]"), std::string::npos);
  EXPECT_EQ(text.find("libcinedx"), std::string::npos);
}

// This is the strictest check of a run: the whole log, line for line, with the AVI's rate,
// pictures and sound. The other tests compare only the parts of the log that their options change.
TEST(CinerunAvi, LogFramesAndSoundMatchTheReference) {
  const TestMovie& movie = Movie(SmallOptions());
  ASSERT_EQ(movie.play.last_result, -1);
  // The rest of the test relies on this length: 60 in the summary and 59 exchanges of the video
  // buffers in the order of the destroy lines.
  ASSERT_EQ(movie.play.frames.size(), 60u);
  TempDir dir;
  WriteMovie(dir / "m.zfx", movie);

  const RunResult run = RunCinerun({.args = {"-log", "m.zfx"}, .cwd = dir.path()});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"clipnab.log", "m.avi", "m.zfx"}));

  // The false asks for a capture without -split. The result holds the AVI parts with their frames,
  // the palette lines of the log and the value of the created counter, all worked out from the
  // reference frames and not from the run.
  const ExpectedCapture want = ExpectCapture(movie.play.frames, false, "m");
  // The number in brackets is given in order of creation across all kinds of object, from 1 to 7.
  // An object made earlier, later or twice changes the numbers after it, and with them the 7 in
  // the summary.
  std::vector<std::string> expected_log = {
      "Clipnab package, version 2.3",
      "Log started",
      "Parsing parameters:",
      "\tinput file: m.zfx",
      "\tsaving to AVI file m",
      "\tFPS autodetection: 14,98 frames per second",
      "Library is ready",
      "User has requested the DirectSound object",
      " result=0: No error",
      "MyIDirectSound(1): Stub object created",
      "User has requested the DirectDraw object",
      " result=0: No error",
      "MyIDirectDraw(2): Stub object created",
      "MyIDirectDrawSurface(3): Stub object created (primary surface)",
      "MyIDirectDrawPalette(4): Stub object created",
      "MyIDirectSound(1).CreateSoundBuffer called. " + std::to_string(kSoundBufferBytes) + " bytes requested",
      "MyIDirectSoundBuffer(5): Stub object created (secondary buffer)",
      "MyIDirectSoundBuffer(5).GetCaps: Buff Size=" + std::to_string(kSoundBufferBytes) + " bytes",
      "MyIDirectDrawSurface(6): Stub object created ",
      "MyIDirectDrawSurface(7): Stub object created ",
  };
  // Palette changes are logged while the movie plays, so their lines belong between the last
  // creation and the first destruction.
  expected_log.insert(expected_log.end(), want.palette_log.begin(), want.palette_log.end());
  // The video buffers go front first; every frame after the first exchanged
  // them, so after 59 exchanges the front one is the second made.
  for (const char* line : {"MyIDirectSoundBuffer(5): Stub destroyed", "MyIDirectDrawSurface(7): Stub Destroyed",
                           "MyIDirectDrawSurface(6): Stub Destroyed", "MyIDirectDrawSurface(3): Stub Destroyed",
                           "MyIDirectDrawPalette(4): Stub Destroyed", "MyIDirectDraw(2): Stub Destroyed",
                           "MyIDirectSound(1): Stub destroyed"}) {
    // An even number of exchanges would leave surface 6 in front and swap the lines of 7 and 6, so
    // a change to the movie's length can change this order.
    expected_log.push_back(line);
  }
  // The created counter comes from the expected capture, because in the default AVI it need not
  // equal the 60 frames played. With images or -nosave it does.
  for (const std::string& line : Summary(60, want.frame_counter, movie.sound.size(), 7)) {
    expected_log.push_back(line);
  }
  EXPECT_EQ(LogLines(dir / "clipnab.log"), expected_log);

  const auto video = ProbeStream(dir / "m.avi", "v:0");
  ASSERT_FALSE(video.empty());
  // A frame lasts 8341 times 8, or 66728, microseconds; dividing both numbers by 8 gives the
  // fraction ffprobe reports.
  EXPECT_EQ(video.at("r_frame_rate"), "125000/8341");  // 1000000 / 66728
  // The parts are indexed below, and without -split there must be exactly one whatever the palette
  // does.
  ASSERT_EQ(want.parts.size(), 1u);
  ExpectAviVideo(dir / "m.avi", want.parts[0], kSmallWidth, kSmallHeight);
  ExpectSound(dir / "m.avi", movie.sound, 2, 22050);
}

// Four kinds of output are repeated on the same movie, so anything that varies between runs, such
// as a time or uninitialised bytes, would show as a difference between the files.
TEST(CinerunAvi, SameRunTwiceWritesIdenticalFiles) {
  const TestMovie& movie = Movie(SmallOptions());
  ExpectSameRunTwiceWritesIdenticalFiles(
      movie, {{"-log", "m.zfx"}, {"-split", "m.zfx"}, {"-gif", "m.zfx"}, {"-bmp", "m.zfx"}});
}

TEST(CinerunSplit, EachPaletteStartsAPartAndTheSoundGoesToTheWav) {
  const TestMovie& movie = Movie(SmallOptions());
  TempDir dir;
  WriteMovie(dir / "m.zfx", movie);
  const RunResult run = RunCinerun({.args = {"-log", "-split", "m.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;

  // The true makes a new part begin at each palette change, so the number of files follows from
  // the reference and is not written down here.
  const ExpectedCapture want = ExpectCapture(movie.play.frames, true, "m");
  ASSERT_GE(want.parts.size(), 10u);  // the first palette and every fade step
  std::vector<std::string> files = {"clipnab.log", "m.wav", "m.zfx"};
  for (size_t i = 0; i < want.parts.size(); ++i) {
    char name[32];
    // Parts are numbered from 1 with at least two digits: index 0 is m_01.avi and index 9 is
    // m_10.avi.
    std::snprintf(name, sizeof name, "m_%.2d.avi", static_cast<int>(i + 1));
    files.push_back(name);
    ExpectAviVideo(dir / name, want.parts[i], kSmallWidth, kSmallHeight);
  }
  // The parts were added after m.zfx, and the directory listing is compared in sorted order.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(FilesBelow(dir.path()), files);
  ExpectSound(dir / "m.wav", movie.sound, 2, 22050);

  const std::vector<std::string> log = LogLines(dir / "clipnab.log");
  EXPECT_EQ(StartupLines(log), (std::vector<std::string>{"Clipnab package, version 2.3", "Log started",
                                                         "Parsing parameters:", "\tinput file: m.zfx",
                                                         "\tsaving to AVI file m", "\tspliting on palette change",
                                                         "\tsaving audio-track to m.wav",
                                                         "\tFPS autodetection: 14,98 frames per second",
                                                         "Library is ready"}));
  std::vector<std::string> palette_log;
  for (const std::string& line : log) {
    // The prefix "Frame " also matches the summary's "Frame played" line, which is not about the
    // palette, so the inner test takes it out again.
    if (line.starts_with("Palette changed") || line.starts_with("Starting ") || line.starts_with("Frame ")) {
      if (!line.starts_with("Frame played")) palette_log.push_back(line);
    }
  }
  EXPECT_EQ(palette_log, want.palette_log);
  EXPECT_EQ(Tail(log, 5), Summary(60, want.frame_counter, movie.sound.size(), 7));
}

// One row drives the whole check: gif chooses the directory, the extension and the reader, while
// hex and subdirs go to ImageName to build the expected names.
struct ImageCase {
  const char* name;
  std::vector<std::string> args;
  bool gif, hex, subdirs;
  const char* saving_line;
};

TEST(CinerunImages, EveryShownFrameBecomesAnImageWithItsPalette) {
  // The rows also cover how options combine: capitals are accepted, and when both -gif and -bmp
  // are given the later one decides.
  const ImageCase cases[] = {
      {"gif", {"-log", "-gif", "m.zfx"}, true, true, true, "\tsaving to GIFs, frame numeration: hex"},
      {"bmp", {"-log", "-bmp", "m.zfx"}, false, true, true, "\tsaving to BitMaPs, frame numeration: hex"},
      {"gif decimal flat",
       {"-log", "-GIF", "-Dec", "-NODIRS", "m.zfx"},
       true,
       false,
       false,
       "\tsaving to GIFs, frame numeration: decimal, subdirs are not created"},
      {"bmp decimal", {"-log", "-gif", "-bmp", "-dec", "m.zfx"}, false, false, true,
       "\tsaving to BitMaPs, frame numeration: decimal"},
  };
  const TestMovie& movie = Movie(SmallOptions());
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;

    const std::string image_dir = c.gif ? "m.gifs" : "m.bmps";
    std::vector<std::string> want_files = {"clipnab.log", "m.wav", "m.zfx"};
    std::vector<fs::path> images;
    // Image numbers start at 1, while the reference frames are indexed from 0. The paths in images
    // keep the play order, so the image at index i belongs to frame i.
    for (uint32_t i = 1; i <= movie.play.frames.size(); ++i) {
      const std::string name = image_dir + "/" + ImageName(i, c.hex, c.subdirs) + (c.gif ? ".gif" : ".bmp");
      want_files.push_back(name);
      images.push_back(dir / name);
    }
    std::sort(want_files.begin(), want_files.end());
    ASSERT_EQ(FilesBelow(dir.path()), want_files);
    ExpectImages(images, movie.play.frames, ImagePalettes(movie.play.frames), c.gif);
    if (!c.gif) {
      // An 8-bit BMP has a 14-byte file header, a 40-byte info header and 256 palette entries of 4
      // bytes, 1078 in all. Rows of 128 pixels need no padding, so the pixels take 8192 bytes and
      // the file 9270.
      EXPECT_EQ(fs::file_size(images[0]), 1078u + kSmallWidth * kSmallHeight);
    }
    ExpectSound(dir / "m.wav", movie.sound, 2, 22050);

    const std::vector<std::string> log = LogLines(dir / "clipnab.log");
    EXPECT_EQ(StartupLines(log),
              (std::vector<std::string>{"Clipnab package, version 2.3", "Log started", "Parsing parameters:",
                                        "\tinput file: m.zfx", c.saving_line, "Library is ready"}));
    // Each shown frame makes one image, so both counters are 60.
    EXPECT_EQ(Tail(log, 5), Summary(60, 60, movie.sound.size(), 7));
  }
}

// Start-up lines and files for option combinations; the movie is always m.zfx
// unless the arguments name another file.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> startup;  // empty: no log file is written
  std::vector<std::string> outputs;  // every file the run leaves besides m.zfx and the log
  const char* frame_rate = nullptr;  // of the AVI, when there is one
};

TEST(CinerunOptions, StartupLinesAndOutputFiles) {
  const std::vector<std::string> head = {"Clipnab package, version 2.3", "Log started", "Parsing parameters:"};
  // Puts a case's own lines between the three that open a log and the one that ends the start-up,
  // so the rows hold just what their options change.
  auto lines = [&](std::initializer_list<std::string> rest) {
    std::vector<std::string> v = head;
    v.insert(v.end(), rest);
    v.push_back("Library is ready");
    return v;
  };
  // Some rows fix less obvious rules. A second -log cancels the first, so no log is written. -30
  // changes the rate of the AVI but not the detected rate in the log. An unknown option is passed
  // over without a line. Of several output names the last counts, and b.avi is not made. An input
  // in a directory still puts its output in the current one, and the dot in sub.dir is not taken
  // for the start of an extension.
  const OptionCase cases[] = {
      {"plain", {"-log", "m.zfx"},
       lines({"\tinput file: m.zfx", "\tsaving to AVI file m", "\tFPS autodetection: 14,98 frames per second"}),
       {"m.avi"}, "125000/8341"},
      {"nosave", {"-log", "-nosave", "m.zfx"}, lines({"\tinput file: m.zfx", "\tjust show, do not save"}), {}},
      {"thirty", {"-30", "-log", "m.zfx"},
       lines({"\tinput file: m.zfx", "\tsaving to AVI file m", "\tFPS autodetection: 14,98 frames per second"}),
       {"m.avi"}, "12500/417"},  // 1000000 / 33360
      {"log twice", {"-log", "-log", "m.zfx"}, {}, {"m.avi"}, "125000/8341"},
      {"unknown option", {"-xyz", "-LOG", "m.zfx"},
       lines({"\tinput file: m.zfx", "\tsaving to AVI file m", "\tFPS autodetection: 14,98 frames per second"}),
       {"m.avi"}},
      {"last output wins", {"-log", "m.zfx", "b.avi", "c.avi"},
       lines({"\tinput file: m.zfx", "\tsaving to AVI file c", "\tFPS autodetection: 14,98 frames per second"}),
       {"c.avi"}},
      {"input in a directory", {"-log", "sub.dir/m.zfx"},
       lines({"\tinput file: sub.dir/m.zfx", "\tsaving to AVI file m",
              "\tFPS autodetection: 14,98 frames per second"}),
       {"m.avi"}},
      {"input without extension", {"-log", "-gif", "sub.dir/movie"},
       lines({"\tinput file: sub.dir/movie", "\tsaving to GIFs, frame numeration: hex"}), {"movie.wav"}},
  };
  const TestMovie& movie = Movie(SmallOptions());
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    // The movie is laid down under all three names the rows use, so a row can be added without its
    // own set-up.
    fs::create_directory(dir / "sub.dir");
    WriteMovie(dir / "sub.dir/m.zfx", movie);
    WriteMovie(dir / "sub.dir/movie", movie);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;

    // An empty list stands for a run that must leave no log at all, not for an empty log.
    if (c.startup.empty()) {
      EXPECT_FALSE(fs::exists(dir / "clipnab.log"));
    } else {
      const std::vector<std::string> log = LogLines(dir / "clipnab.log");
      EXPECT_EQ(StartupLines(log), c.startup);
      EXPECT_EQ(Tail(log, 1), std::vector<std::string>{"Library Unloaded"});
    }
    // The images of the GIF case are checked elsewhere; here only where they go.
    std::vector<std::string> files = FilesBelow(dir.path());
    // The inputs, the log and the images are taken out so that what remains can be compared with
    // the row's outputs. An unexpected file, such as b.avi, stays in the list and fails the row.
    std::erase_if(files, [](const std::string& f) {
      return f == "m.zfx" || f == "clipnab.log" || f.starts_with("sub.dir/") || f.starts_with("movie.gifs/");
    });
    // The GIF row is recognised by its outputs. One image is enough here: the first, number 1, in
    // subdirectory 00.
    if (c.outputs == std::vector<std::string>{"movie.wav"}) {
      EXPECT_TRUE(fs::is_regular_file(dir / "movie.gifs/00/0001.gif"));
    }
    std::vector<std::string> want = c.outputs;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(files, want);
    // The rate is read from the first output, so a row that gives a rate has to name its AVI
    // first.
    if (c.frame_rate != nullptr) {
      EXPECT_EQ(ProbeStream(dir / c.outputs.front(), "v:0")["r_frame_rate"], c.frame_rate);
    }
  }
}

TEST(CinerunOptions, NosaveCountsEveryFrameAndRecordsNothing) {
  const TestMovie& movie = Movie(SmallOptions());
  TempDir dir;
  WriteMovie(dir / "m.zfx", movie);
  const RunResult run = RunCinerun({.args = {"-nosave", "-log", "m.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"clipnab.log", "m.zfx"}));
  const std::vector<std::string> log = LogLines(dir / "clipnab.log");
  // With -nosave the frames still go through the counter, 60 played and 60 counted, but no sound
  // is recorded although the movie has some.
  EXPECT_EQ(Tail(log, 5), Summary(60, 60, 0, 7));
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.ends_with("palette changed"); }),
            0);
}

// The input is an absolute path whose only dot is in a directory name. Taking that dot for the
// extension would cut the name in the wrong place, and keeping the directory would put the files
// in a.b instead of the current one.
TEST(CinerunOptions, ImagesOfAnInputWithoutExtensionGoBesideTheCurrentDirectory) {
  const TestMovie& movie = Movie(SmallOptions());
  TempDir dir;
  fs::create_directory(dir / "a.b");
  WriteMovie(dir / "a.b/movie", movie);
  const RunResult run = RunCinerun({.args = {"-gif", (dir / "a.b/movie").string()}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_TRUE(fs::is_regular_file(dir / "movie.gifs/00/0001.gif"));
  EXPECT_TRUE(fs::is_regular_file(dir / "movie.wav"));
}

struct RateCase {
  const char* name;
  uint32_t rate;
  bool force_thirty;
  const char* detection;  // the rest of the "\tFPS autodetection: " line
  const char* frame_rate;
};

TEST(CinerunOptions, FrameRateDetection) {
  // A recognised rate sets the rate of the AVI, and an unrecognised one falls back to the 14.98
  // value. With -30 the AVI gets 12500/417, which is 1000000 / 33360, even when the detection
  // failed; the detection line itself stays the same with and without the option.
  const RateCase cases[] = {
      {"14.98", 8341, false, "14,98 frames per second", "125000/8341"},
      {"29.97", 4170, false, "29,97 frames per second", "12500/417"},
      {"29.97 with -30", 4170, true, "29,97 frames per second", "12500/417"},
      {"unknown rate", 10000, false, "failed (cannot locate/recognize 'set_delay' chunk)", "125000/8341"},
      {"unknown rate with -30", 10000, true, "failed (cannot locate/recognize 'set_delay' chunk)", "12500/417"},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    zfxsample::SampleMovieOptions options = SmallOptions();
    // Eight frames without a fade are enough, since only the log and the rate of the AVI are
    // looked at.
    options.frames = 8;
    options.fade_start = -1;
    options.timer_rate = c.rate;
    TempDir dir;
    WriteMovie(dir / "m.zfx", Movie(options));
    std::vector<std::string> args = {"-log", "m.zfx"};
    // The option goes in front of the others, which shows that it need not follow the input name.
    if (c.force_thirty) args.insert(args.begin(), "-30");
    const RunResult run = RunCinerun({.args = args, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<std::string> startup = StartupLines(LogLines(dir / "clipnab.log"));
    // Three opening lines, the input file, the AVI name, the detection and "Library is ready" make
    // seven, which puts the detection at index 5.
    ASSERT_EQ(startup.size(), 7u);
    EXPECT_EQ(startup[5], std::string("\tFPS autodetection: ") + c.detection);
    EXPECT_EQ(ProbeStream(dir / "m.avi", "v:0")["r_frame_rate"], c.frame_rate);
  }
}

// The rate is detected before the player opens the movie, so the log has its full start-up part
// even though the run then fails with exit code 1.
TEST(CinerunOptions, DetectionOfAMovieThatCannotBePlayed) {
  struct Case {
    const char* name;
    const char* file;  // created empty when `exists`
    bool exists;
    const char* detection;
  };
  const Case cases[] = {
      {"missing", "typo.zfx", false, "failed (file does not exist)"},
      {"empty", "empty.zfx", true, "failed (file cannot be read)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The missing file must really be absent and the empty one present with no bytes, as the two
    // give different detection messages.
    if (c.exists) WriteFileBytes(dir / c.file, {});
    const RunResult run = RunCinerun({.args = {"-log", c.file}, .cwd = dir.path()});
    EXPECT_EQ(run.exit_code, 1);
    const std::vector<std::string> startup = StartupLines(LogLines(dir / "clipnab.log"));
    ASSERT_EQ(startup.size(), 7u);
    EXPECT_EQ(startup[5], std::string("\tFPS autodetection: ") + c.detection);
  }
}

TEST(CinerunOptions, NoArgumentsShowsTheUsageAndPlaysKestraWithoutCapture) {
  // The text is compared byte for byte: its lines end in a carriage return and a newline, apart
  // from the last, which ends in a newline alone.
  const std::string usage =
      "Clipnab version 2.3: Clipnab package, version 2.3\r\n\r\n"
      "Usage: cinerun.exe [options] input_file.zfx [output_file.avi]\r\n"
      "Available options:\r\n\r\n"
      " -nosave\tdo not capture anything, just play movie\r\n"
      " -log\tsave debug messages into clipnab.log file\r\n\r\n"
      " -split\tstart new AVI file, when palette changes\r\n"
      " -30\tforce 30 frames per second AVI (default is autodetection)\r\n\r\n"
      " -bmp\tsave frames into BMP files\r\n"
      " -gif\tsave frames into GIF images\r\n"
      " -nodirs\tdo not create subdirectories when saving to BMPs or GIFs\r\n"
      " -dec\tmake decimal enumeration of frames (default is hexadecimal)\n";
  // The same command line is run with and without the default movie. The usage comes first both
  // times; without the file the error follows it and the exit code becomes 1.
  for (const bool with_kestra : {false, true}) {
    SCOPED_TRACE(with_kestra ? "kestra.zfx present" : "no kestra.zfx");
    TempDir dir;
    if (with_kestra) WriteMovie(dir / "kestra.zfx", Movie(SmallOptions()));
    const RunResult run = RunCinerun({.args = {}, .cwd = dir.path()});
    EXPECT_EQ(run.standard_error, with_kestra ? usage : usage + "cinerun: kestra.zfx: No such file or directory\n");
    EXPECT_EQ(run.exit_code, with_kestra ? 0 : 1);
    // Without arguments neither a log nor an AVI appears, so playing the default movie leaves the
    // directory as it was.
    EXPECT_EQ(FilesBelow(dir.path()),
              with_kestra ? std::vector<std::string>{"kestra.zfx"} : std::vector<std::string>{});
  }
}

struct FailureCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  int exit_code;
  // Null when the text is not compared whole; the test then looks for one fixed line in it.
  const char* standard_error;
  std::vector<std::string> files;  // every file the run leaves besides the movies
};

TEST(CinerunExit, CodesAndFailurePaths) {
  // The movie cut short fails in the middle of playing, so it leaves an AVI of what came before,
  // while the other failures leave nothing. For the device failure the sdl video is chosen with
  // both display variables empty, so that there is no display to open.
  const FailureCase cases[] = {
      {"end of movie", {"m.zfx"}, {}, 0, "", {"m.avi"}},
      {"movie does not exist", {"typo.zfx"}, {}, 1, "cinerun: typo.zfx: No such file or directory\n", {}},
      {"not a movie", {"text.zfx"}, {}, 1,
       "cinerun: text.zfx: is not a movie: it does not start with \"Vantorine ZFX File\"\n", {}},
      {"movie cut short", {"cut.zfx"}, {}, 1,
       "cinerun: cut.zfx: failed at frame 29: File I/O error or Unable to allocate I/O buffers\n", {"cut.avi"}},
      {"device failure", {"-nosave", "m.zfx"}, {{"CINERUN_VIDEO", "sdl"}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
       1, nullptr, {}},
      {"output cannot be created", {"m.zfx", "no/such/dir/x.avi"}, {}, 1,
       "Error: Cannot create output file:\r\nno/such/dir/x.avi\n"
       "cinerun: cannot create no/such/dir/x.avi: No such file or directory\n",
       {}},
  };
  const TestMovie& movie = Movie(SmallOptions());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    // The file has contents but not the signature, which keeps this case apart from a file that is
    // missing or empty.
    WriteFileBytes(dir / "text.zfx", std::vector<uint8_t>(1000, 'x'));
    // Half of the bytes still hold a valid beginning, so playing starts and breaks off at frame 29
    // of 60. That number depends on how the sample movie's bytes are spread over its frames.
    std::vector<uint8_t> cut(movie.bytes.begin(), movie.bytes.begin() + static_cast<ptrdiff_t>(movie.bytes.size() / 2));
    WriteFileBytes(dir / "cut.zfx", cut);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path(), .env = c.env});
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, c.exit_code);
    if (c.standard_error != nullptr) {
      EXPECT_EQ(run.standard_error, c.standard_error);
    } else {
      // The full text may hold the platform's own wording for the failed display, so only the
      // player's line is searched for.
      EXPECT_NE(run.standard_error.find("Win95 Vantorine ZFX File Player: DirectDraw Init FAILED\n"),
                std::string::npos)
          << run.standard_error;
    }
    std::vector<std::string> want = c.files;
    // The three movies are written for every row, used or not, so they belong in every listing.
    for (const char* movie : {"cut.zfx", "m.zfx", "text.zfx"}) want.push_back(movie);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FilesBelow(dir.path()), want);
    // What a failed run wrote is finished: every reader takes it.
    for (const std::string& file : c.files) {
      // An output left by a failure needs its headers and index completed as after a normal end;
      // ffprobe returning nothing means it was left half written.
      EXPECT_TRUE(CaptureCommand({"ffprobe", "-v", "error", "-show_format", (dir / file).string()}))
          << file << " is not a valid file";
    }
  }
}

TEST(CinerunExit, OutputsThatMustNotBeWrittenAreRefusedAndThePlayGoesOn) {
  // 304 characters, more than the 255 bytes a file name may have on common Linux file systems.
  const std::string long_name = std::string(300, 'o') + ".avi";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string refused;  // the name in the error box
    std::string line;     // the line after it
  };
  // In the first row the input m.avi is the only argument, so the output name derived from it is
  // m.avi again. In the third the output is a different file, refused because of what it contains
  // and not because of its name.
  const Case cases[] = {
      {"the output would be the input", {"m.avi"}, "m.avi", "cinerun: cannot create m.avi: it is the movie being played\n"},
      {"the output is named as the input", {"m.zfx", "m.zfx"}, "m.zfx",
       "cinerun: cannot create m.zfx: it is the movie being played\n"},
      {"the output is another movie", {"m.zfx", "m.avi"}, "m.avi", "cinerun: cannot create m.avi: it is a movie\n"},
      {"an output name too long", {"m.zfx", long_name}, long_name,
       "cinerun: cannot create " + long_name + ": File name too long\n"},
      // A refused input leaves the player nothing to open.
      {"an input name too long", {long_name + ".zfx"}, long_name + ".zfx", "cinerun: no movie to play\n"},
  };
  const TestMovie& movie = Movie(SmallOptions());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    // The same bytes under the name of an AVI serve as the input of one row and as the movie in
    // danger of being overwritten in others.
    WriteMovie(dir / "m.avi", movie);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path()});
    EXPECT_EQ(run.exit_code, 1);
    // The error text holds at most 255 characters.
    const std::string text = ("Cannot create output file:\r\n" + c.refused).substr(0, 255);
    // The cut applies to the text inside the box and not to "Error: " before it. The heading takes
    // 28 characters, so of the 304-character output name 227 are left, while the line after the
    // box gives the name in full.
    EXPECT_EQ(run.standard_error, "Error: " + text + "\n" + c.line);
    // Nothing was written, and the movies are untouched.
    EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"m.avi", "m.zfx"}));
    // The listing alone would miss a movie that was opened for writing and emptied, so the bytes
    // are compared too.
    EXPECT_TRUE(ReadFileBytes(dir / "m.avi") == movie.bytes);
    EXPECT_TRUE(ReadFileBytes(dir / "m.zfx") == movie.bytes);
  }
}

TEST(CinerunExit, SignalsFinishTheFilesAndExitWithZero) {
  // A long movie on the real clock, so that the signal comes while it plays.
  zfxsample::SampleMovieOptions options = SmallOptions();
  // 300 frames of 66728 microseconds take about 20 seconds, so a signal after 1.5 seconds comes
  // when some 20 frames have been played, far from either end.
  options.frames = 300;
  const TestMovie& movie = Movie(options);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    const RunResult run = RunCinerun({.args = {"-log", "m.zfx"},
                                      .cwd = dir.path(),
                                      .env = {{"CINERUN_CLOCK", "real"}},
                                      .signal = signal,
                                      .signal_after_ms = 1500});
    ASSERT_FALSE(run.timed_out);
    // Zero means that the program left by itself; a signal without a handler would have ended it
    // and be reported here.
    EXPECT_EQ(run.term_signal, 0);
    EXPECT_EQ(run.exit_code, 0) << run.standard_error;
    const std::vector<std::string> log = LogLines(dir / "clipnab.log");
    // The summary's first line is read five from the end, and a shorter log would make that index
    // wrap.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log.back(), "Library Unloaded");
    const std::string played = log[log.size() - 5];
    EXPECT_TRUE(played.starts_with("Frame played: ")) << played;
    EXPECT_TRUE(played.ends_with(" frames dropped: 0")) << played;
    // "Frame played: " is 14 characters long, and stoul stops at the space after the digits.
    const uint32_t frames = static_cast<uint32_t>(std::stoul(played.substr(14)));
    EXPECT_GT(frames, 0u);
    // Fewer frames than the movie has shows that the signal really ended the play. If it came
    // after the end, the test would prove nothing.
    EXPECT_LT(frames, options.frames);
    // The AVI was finished: it reads back, frames and sound of what was played.
    std::vector<ShownFrame> shown(movie.play.frames.begin(), movie.play.frames.begin() + frames);
    // How far the run got varies, so the expectation is built from the same number of reference
    // frames, taken from the start.
    ExpectAviVideo(dir / "m.avi", ExpectCapture(shown, false, "m").parts[0], kSmallWidth, kSmallHeight);
    // The sound is only required to decode, because its exact length at the moment of the signal
    // is not fixed.
    EXPECT_TRUE(DecodeAudioS16(dir / "m.avi").has_value());
  }
}

// On the real clock a frame can fall behind its time, which the fast clock does not show. The
// summary demands 0 dropped, so slow writing must delay the play and not cost a frame. Twenty
// frames keep the run near 1.3 seconds.
TEST(CinerunCapture, NoFrameIsDroppedWhileSavingOnTheRealClock) {
  zfxsample::SampleMovieOptions options = SmallOptions();
  options.frames = 20;
  options.fade_start = -1;
  const TestMovie& movie = Movie(options);
  TempDir dir;
  WriteMovie(dir / "m.zfx", movie);
  const RunResult run = RunCinerun({.args = {"-log", "m.zfx"}, .cwd = dir.path(), .env = {{"CINERUN_CLOCK", "real"}}});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const ExpectedCapture want = ExpectCapture(movie.play.frames, false, "m");
  EXPECT_EQ(Tail(LogLines(dir / "clipnab.log"), 5), Summary(20, want.frame_counter, movie.sound.size(), 7));
  ExpectAviVideo(dir / "m.avi", want.parts[0], kSmallWidth, kSmallHeight);
}

struct VariantCase {
  const char* name;
  zfxsample::SampleMovieOptions options;
};

// Each variant starts from the small movie and changes a few options, so a failure points at them.
// The expected size, channels and sound rate are taken from the options themselves, so a new
// variant needs no numbers of its own in the checks.
TEST(CinerunCapture, MovieVariantsAreCapturedAsDecoded) {
  std::vector<VariantCase> cases;
  {
    VariantCase c{"frames for the screen blitters", SmallOptions()};
    c.options.show_flags = 1;
    cases.push_back(c);
  }
  {
    VariantCase c{"opening silence", SmallOptions()};
    c.options.silent_records = 8;
    cases.push_back(c);
  }
  {
    VariantCase c{"mono uncompressed sound", SmallOptions()};
    // One channel at 11025 changes both values given to ExpectSound below, while the other
    // variants keep the small movie's sound format.
    c.options.stereo = false;
    c.options.compressed = false;
    c.options.sound_rate = 11025;
    cases.push_back(c);
  }
  {
    VariantCase c{"320 x 200 at 29.97", SmallOptions()};
    // 40 x 25 blocks of 8 pixels make 320 x 200.
    c.options.width_blocks = 40;
    c.options.height_blocks = 25;
    c.options.timer_rate = 4170;
    c.options.frames = 30;
    cases.push_back(c);
  }
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TestMovie& movie = Movie(c.options);
    ASSERT_EQ(movie.play.last_result, -1);
    // A reference that stopped early would still match a capture that stopped at the same place,
    // so its length is checked against the options first.
    ASSERT_EQ(movie.play.frames.size(), c.options.frames);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    const RunResult run = RunCinerun({.args = {"-log", "m.zfx"}, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    const ExpectedCapture want = ExpectCapture(movie.play.frames, false, "m");
    ExpectAviVideo(dir / "m.avi", want.parts[0], c.options.width_blocks * 8u, c.options.height_blocks * 8u);
    ExpectSound(dir / "m.avi", movie.sound, c.options.stereo ? 2 : 1, c.options.sound_rate);
    // The count of 7 objects holds for all the variants: size, rate and sound format change what
    // the objects contain, not how many there are.
    EXPECT_EQ(Tail(LogLines(dir / "clipnab.log"), 5),
              Summary(c.options.frames, want.frame_counter, movie.sound.size(), 7));
  }
}

// The other tests play generated movies, so this one checks the same path on a ready-made file, at
// 640 x 480 and with mono sound.
TEST(CinerunSample, KestraConvertsWithEveryFrameAndItsSound) {
  TempDir dir;
  // The movie is copied so that the run finds it by its bare name and writes beside the copy, not
  // beside the original.
  fs::copy_file(CINERUN_KESTRA_ZFX, dir / "kestra.zfx");
  const std::vector<uint8_t> bytes = ReadFileBytes(dir / "kestra.zfx");
  const ReferencePlay play = PlayReference(bytes);
  ASSERT_EQ(play.last_result, -1);
  ASSERT_EQ(play.frames.size(), 150u);
  const RunResult run = RunCinerun({.args = {"-log", "kestra.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const std::vector<std::string> log = LogLines(dir / "clipnab.log");
  EXPECT_EQ(StartupLines(log),
            (std::vector<std::string>{"Clipnab package, version 2.3", "Log started", "Parsing parameters:",
                                      "\tinput file: kestra.zfx", "\tsaving to AVI file kestra",
                                      "\tFPS autodetection: 14,98 frames per second", "Library is ready"}));
  const ExpectedCapture want = ExpectCapture(play.frames, false, "kestra");
  const std::vector<uint8_t> sound = ReferenceSound(bytes);
  // 16-bit mono at 22050 takes 44100 bytes a second, and 150 frames last just over 10 seconds. The
  // bound makes sure that the reference itself has sound for the whole movie before it is
  // compared.
  EXPECT_GE(sound.size(), 10u * 44100u);
  EXPECT_EQ(Tail(log, 5), Summary(150, want.frame_counter, sound.size(), 7));
  ExpectAviVideo(dir / "kestra.avi", want.parts[0], 640, 480);
  ExpectSound(dir / "kestra.avi", sound, 1, 22050);
}

}  // namespace
}  // namespace cinetest

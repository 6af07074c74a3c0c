// The start-up called directly with argument vectors: options, derived
// names, the log's start-up lines, the outputs it opens, the usage box, the
// names it refuses, and the summary.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/General.h"
#include "capture/avi.h"
#include "capture/startup.h"
#include "engine/movie.h"
#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

using cinerun::testing::MessageBoxes;

// Calls the start-up inside the test process and compares the settings, the log, the message boxes
// and the files on disk with tables of expected results. MovieWithTimer builds the input for frame
// rate detection, with the timer value choosing which record it carries. A table test calls
// Restart, creates the files a case needs, calls Start and then checks; Restart is needed because
// a second Start in the same run changes nothing. LibraryShutdown comes last where the summary or
// the finished files matter, and it relies on the state that Start left in the globals.
enum Timer { kNoTimer, kTimerA, kTimerB };

// 200 bytes of a would-be movie; with a timer, a chunk of kind 3 starting
// with the timer record 8341 x 8 (A) or 4170 x 8 (B) at offset 40.
std::vector<uint8_t> MovieWithTimer(Timer timer) {
  std::vector<uint8_t> bytes(40, 0x11);
  if (timer != kNoTimer) {
    const bool a = timer == kTimerA;
    // The numbers are stored low byte first: 0x95 0x20 is 0x2095, or 8341, and 0x4A 0x10 is
    // 0x104A, or 4170. The 8 follows as 0x08 0x00.
    const std::vector<uint8_t> record = {0x03, 0x00, 0x06, 0x00, 0x02, 0x00, a ? uint8_t{0x95} : uint8_t{0x4A},
                                         a ? uint8_t{0x20} : uint8_t{0x10}, 0x00, 0x00, 0x08, 0x00};
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  // Fills up to 200 bytes after the record, or after the 40 leading bytes when there is none.
  // Neither filler value occurs in the records, so a movie without a timer holds nothing like one.
  bytes.resize(200, 0x22);
  return bytes;
}

// One row of the table below. The log is compared as a whole, so an extra, missing or moved line
// fails the row.
struct StartupCase {
  const char* name;
  std::vector<std::string> arguments;
  // The movie file to create first ("" for none) and its timer record.
  const char* movie;
  Timer timer;
  std::vector<std::string> log;  // the whole log after start-up
  // The output name as given or derived, then the base for further names: the name without its
  // extension, or the image directory with its closing slash. The sound file is the AVI file
  // itself in plain AVI mode, and a WAVE file with -split or image output.
  const char* output_name;
  const char* output_base;
  const char* sound_file;
  std::vector<std::string> created;      // files or directories that exist afterwards
  std::vector<std::string> not_created;  // that do not
};

// Without an output argument the names come from the movie's last path part, so
// /nonexistent/a/movie.zfx gives movie.avi in the current directory. With one, its own directory
// is kept: dir.v1/take has no dot after the slash, so the base is the whole name and the sound
// file adds .wav to it. Image output and -nosave write no line about frame rate detection. With
// -split no AVI file exists yet after start-up, only the WAVE file. A missing movie does not stop
// the start-up; it only makes the detection fail.
const std::vector<StartupCase> kStartupCases = {
    {"avi_in_current_directory",
     {"-log", "movie.zfx"},
     "movie.zfx",
     kTimerA,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: movie.zfx",
      "\tsaving to AVI file movie", "\tFPS autodetection: 14,98 frames per second", "Library is ready"},
     "movie.avi",
     "movie",
     "movie.avi",
     {"movie.avi"},
     {"movie.wav"}},
    {"gif_decimal_from_another_directory",
     {"-GIF", "-log", "-DEC", "/nonexistent/a/movie.zfx"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:",
      "\tinput file: /nonexistent/a/movie.zfx", "\tsaving to GIFs, frame numeration: decimal", "Library is ready"},
     "movie.avi",
     "movie.gifs/",
     "movie.wav",
     {"movie.gifs", "movie.wav"},
     {"movie.avi"}},
    {"bmp_hex_without_subdirectories",
     {"-log", "-bmp", "-nodirs", "x.zfx"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: x.zfx",
      "\tsaving to BitMaPs, frame numeration: hex, subdirs are not created", "Library is ready"},
     "x.avi",
     "x.bmps/",
     "x.wav",
     {"x.bmps", "x.wav"},
     {"x.avi"}},
    {"split_names_the_audio_track",
     {"-log", "-split", "x.zfx"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: x.zfx",
      "\tsaving to AVI file x", "\tspliting on palette change", "\tsaving audio-track to x.wav",
      "\tFPS autodetection: failed (file does not exist)", "Library is ready"},
     "x.avi",
     "x",
     "x.wav",
     {"x.wav"},
     {"x.avi", "x_01.avi"}},
    {"nosave_opens_nothing",
     {"-log", "-nosave", "x.zfx"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: x.zfx",
      "\tjust show, do not save", "Library is ready"},
     "x.avi",
     "x",
     "x.avi",
     {},
     {"x.avi", "x.wav"}},
    {"default_input",
     {"-log"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tdefault input file (kestra.zfx)",
      "\tsaving to AVI file kestra", "\tFPS autodetection: failed (file does not exist)", "Library is ready"},
     "kestra.avi",
     "kestra",
     "kestra.avi",
     {"kestra.avi"},
     {}},
    {"last_output_name_wins",
     {"-log", "a.zfx", "b.avi", "c.avi"},
     "a.zfx",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: a.zfx",
      "\tsaving to AVI file c", "\tFPS autodetection: failed (cannot locate/recognize 'set_delay' chunk)",
      "Library is ready"},
     "c.avi",
     "c",
     "c.avi",
     {"c.avi"},
     {"b.avi", "a.avi"}},
    {"unknown_option_ignored",
     {"-xyz", "-log", "x.zfx", "-"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: x.zfx",
      "\tsaving to AVI file x", "\tFPS autodetection: failed (file does not exist)", "Library is ready"},
     "x.avi",
     "x",
     "x.avi",
     {"x.avi"},
     {}},
    {"last_of_bmp_and_gif_wins",
     {"-bmp", "-log", "-gif", "x.zfx"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: x.zfx",
      "\tsaving to GIFs, frame numeration: hex", "Library is ready"},
     "x.avi",
     "x.gifs/",
     "x.wav",
     {"x.gifs", "x.wav"},
     {"x.bmps"}},
    {"extension_is_only_the_last_one",
     {"-log", "archive.tar.zfx"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: archive.tar.zfx",
      "\tsaving to AVI file archive.tar", "\tFPS autodetection: failed (file does not exist)", "Library is ready"},
     "archive.tar.avi",
     "archive.tar",
     "archive.tar.avi",
     {"archive.tar.avi"},
     {}},
    {"dot_before_the_last_slash_is_no_extension",
     {"-log", "-split", "in.zfx", "dir.v1/take"},
     "",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: in.zfx",
      "\tsaving to AVI file dir.v1/take", "\tspliting on palette change", "\tsaving audio-track to dir.v1/take.wav",
      "\tFPS autodetection: failed (file does not exist)", "Library is ready"},
     "dir.v1/take",
     "dir.v1/take",
     "dir.v1/take.wav",
     {"dir.v1/take.wav"},
     {"dir.v1/take"}},
    {"input_without_extension",
     {"-log", "-split", "noext"},
     "noext",
     kNoTimer,
     {"Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: noext",
      "\tsaving to AVI file noext", "\tspliting on palette change", "\tsaving audio-track to noext.wav",
      "\tFPS autodetection: failed (cannot locate/recognize 'set_delay' chunk)", "Library is ready"},
     "noext.avi",
     "noext",
     "noext.wav",
     {"noext.wav"},
     {"noext.avi"}},
};

class StartupTest : public CaptureTest {};

TEST_F(StartupTest, LogLinesNamesAndOutputs) {
  for (const StartupCase& c : kStartupCases) {
    SCOPED_TRACE(c.name);
    Restart();
    // Needed by the row that writes to dir.v1/take. It succeeds on each pass only because Restart
    // leaves no such directory from the pass before.
    ASSERT_EQ(mkdir("dir.v1", 0777), 0);
    if (c.movie[0] != '\0') WriteFile(c.movie, MovieWithTimer(c.timer));
    Start(c.arguments);
    EXPECT_EQ(LogLines(), c.log);
    EXPECT_STREQ(captureSettings.outputName, c.output_name);
    EXPECT_STREQ(captureSettings.outputBase, c.output_base);
    EXPECT_STREQ(captureSettings.soundFileName, c.sound_file);
    for (const std::string& path : c.created) EXPECT_TRUE(FileExists(path)) << path;
    for (const std::string& path : c.not_created) EXPECT_FALSE(FileExists(path)) << path;
    // True for -nosave too, where no output was opened: the flag means that start-up was
    // completed.
    EXPECT_TRUE(captureCounters.libraryReady);
    EXPECT_TRUE(MessageBoxes().empty());
  }
}

TEST_F(StartupTest, MovieNameIsTheFirstPositionalArgument) {
  // The letter case is kept, and the second name is used as the output just as it stands, without
  // an .avi ending. With -nosave it is not created.
  Start({"-nosave", "First.ZFX", "second.zfx"});
  EXPECT_STREQ(movieFileName, "First.ZFX");
  EXPECT_STREQ(captureSettings.inputName, "First.ZFX");
  EXPECT_FALSE(captureSettings.inputIsDefault);
  EXPECT_STREQ(captureSettings.outputName, "second.zfx");
}

// There is no field for GIF: it shows as avi and bmp both false.
struct OptionCase {
  std::vector<std::string> arguments;
  bool save, avi, bmp, split, subdirs, hex, log;
};

TEST_F(StartupTest, EveryOptionInAnyCase) {
  // The first row holds the defaults. -log switches the log over each time, so two cancel out and
  // three leave it on, while of -bmp and -gif the last one counts. Rows without a file name use
  // the default movie, and -nosave keeps them from creating outputs. In the last row near misses
  // such as -logs and -sp change nothing.
  const OptionCase cases[] = {
      {{"x.zfx"}, true, true, false, false, true, true, false},
      {{"-NOSAVE", "x.zfx"}, false, true, false, false, true, true, false},
      {{"-Bmp", "-nosave", "x.zfx"}, false, false, true, false, true, true, false},
      {{"-gif", "-nosave", "x.zfx"}, false, false, false, false, true, true, false},
      {{"-bmp", "-GIF", "-nosave"}, false, false, false, false, true, true, false},
      {{"-gif", "-bMp", "-nosave"}, false, false, true, false, true, true, false},
      {{"-NoDirs", "-nosave"}, false, true, false, false, false, true, false},
      {{"-DEC", "-nosave"}, false, true, false, false, true, false, false},
      {{"-Split", "-nosave"}, false, true, false, true, true, true, false},
      {{"-LOG", "-nosave"}, false, true, false, false, true, true, true},
      {{"-log", "-Log", "-nosave"}, false, true, false, false, true, true, false},
      {{"-log", "-log", "-log", "-nosave"}, false, true, false, false, true, true, true},
      // Whole words only.
      {{"-nosaves", "-logs", "-bmp2", "-sp", "-decimal", "-nodir", "x.zfx"}, true, true, false, false, true, true,
       false},
  };
  for (const OptionCase& c : cases) {
    std::string trace;
    for (const std::string& a : c.arguments) trace += a + " ";
    SCOPED_TRACE(trace);
    Restart();
    Start(c.arguments);
    EXPECT_EQ(captureSettings.saveEnabled, c.save);
    EXPECT_EQ(captureSettings.aviOutput, c.avi);
    EXPECT_EQ(captureSettings.bmpImages, c.bmp);
    EXPECT_EQ(captureSettings.splitOnPaletteChange, c.split);
    EXPECT_EQ(captureSettings.makeSubdirs, c.subdirs);
    EXPECT_EQ(captureSettings.hexNumbering, c.hex);
    EXPECT_EQ(captureSettings.logEnabled, c.log);
    // Follows the final setting: after "-log -Log" there must be no file, so the first of the two
    // may not leave one behind.
    EXPECT_EQ(FileExists("clipnab.log"), c.log);
  }
}

TEST_F(StartupTest, ThirtyFramesPerSecond) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool movie_exists;
    Timer timer;
    const char* detection;
    // Microseconds for one frame. Timer A gives 8341 x 8 = 66728, and 1000000 / 66728 is 14.98
    // frames per second; timer B gives 4170 x 8 = 33360, or 29.97.
    DWORD scale;
  };
  // Without a usable timer the slower rate, 66728, is the fallback. -30 sets 33360 whatever the
  // movie says, but the detection still runs and logs what it found, as the row with timer A
  // shows.
  const Case cases[] = {
      {"default", {"-log", "m.zfx"}, false, kNoTimer, "\tFPS autodetection: failed (file does not exist)", 66728},
      {"forced", {"-log", "-30", "m.zfx"}, false, kNoTimer, "\tFPS autodetection: failed (file does not exist)",
       33360},
      {"forced_with_timer_a", {"-30", "-log", "m.zfx"}, true, kTimerA, "\tFPS autodetection: 14,98 frames per second",
       33360},
      {"timer_a", {"-log", "m.zfx"}, true, kTimerA, "\tFPS autodetection: 14,98 frames per second", 66728},
      {"timer_b", {"-log", "m.zfx"}, true, kTimerB, "\tFPS autodetection: 29,97 frames per second", 33360},
      {"unknown_timer", {"-log", "m.zfx"}, true, kNoTimer,
       "\tFPS autodetection: failed (cannot locate/recognize 'set_delay' chunk)", 66728},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    if (c.movie_exists) WriteFile("m.zfx", MovieWithTimer(c.timer));
    Start(c.arguments);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    // The detection line comes right before "Library is ready", so it is second from the end.
    EXPECT_EQ(lines[lines.size() - 2], c.detection);
    EXPECT_EQ(videoStreamInfo.dwScale, c.scale);
  }
}

TEST_F(StartupTest, NoArgumentsShowsTheUsageOnly) {
  Start({});
  const std::vector<cinerun::testing::MessageBoxRecord> boxes = MessageBoxes();
  // Stops the test before boxes[0] is read from an empty list.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Clipnab version 2.3");
  EXPECT_EQ(boxes[0].text,
            "Clipnab package, version 2.3\r\n\r\n"
            "Usage: cinerun.exe [options] input_file.zfx [output_file.avi]\r\n"
            "Available options:\r\n\r\n"
            " -nosave\tdo not capture anything, just play movie\r\n"
            " -log\tsave debug messages into clipnab.log file\r\n\r\n"
            " -split\tstart new AVI file, when palette changes\r\n"
            " -30\tforce 30 frames per second AVI (default is autodetection)\r\n\r\n"
            " -bmp\tsave frames into BMP files\r\n"
            " -gif\tsave frames into GIF images\r\n"
            " -nodirs\tdo not create subdirectories when saving to BMPs or GIFs\r\n"
            " -dec\tmake decimal enumeration of frames (default is hexadecimal)");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_TASKMODAL);
  EXPECT_FALSE(boxes[0].had_owner);
  // The default movie name is set although start-up went no further, so the player still has a
  // name to open.
  EXPECT_STREQ(movieFileName, "kestra.zfx");
  EXPECT_FALSE(captureCounters.libraryReady);
  // The settings keep their defaults, so saveEnabled alone does not mean that an output is open;
  // libraryReady has to be looked at as well.
  EXPECT_TRUE(captureSettings.saveEnabled);
  EXPECT_TRUE(captureSettings.aviOutput);
  EXPECT_FALSE(FileExists("clipnab.log"));
  EXPECT_FALSE(FileExists("kestra.avi"));
  // The summary is not written, and nothing fails without a log.
  LibraryShutdown();
  EXPECT_FALSE(FileExists("clipnab.log"));
}

TEST_F(StartupTest, SecondRunDoesNothing) {
  Start({"-log", "-nosave", "first.zfx"});
  const std::vector<std::string> before = LogLines();
  Start({"-log", "-gif", "second.zfx"});
  EXPECT_STREQ(movieFileName, "first.zfx");
  // Would be false if the second call had read its -gif. The unchanged log shows that it was
  // neither started again nor added to.
  EXPECT_TRUE(captureSettings.aviOutput);
  EXPECT_EQ(LogLines(), before);
}

TEST_F(StartupTest, OutputThatCannotBeCreated) {
  // The directory does not exist, and the start-up does not create it for an output name. The
  // movie name is set all the same, so the player can go on.
  Start({"-log", "x.zfx", "missing_dir/out.avi"});
  const std::vector<cinerun::testing::MessageBoxRecord> boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Cannot create output file:\r\nmissing_dir/out.avi");
  EXPECT_EQ(boxes[0].type, MB_ICONERROR | MB_TASKMODAL);
  // The log says "Library is ready" even here, so that line does not prove that the output was
  // opened; this flag does. With the flag false the shutdown adds nothing, not even its unload
  // line.
  EXPECT_FALSE(captureCounters.libraryReady);
  EXPECT_STREQ(movieFileName, "x.zfx");
  LibraryShutdown();
  // No summary.
  EXPECT_EQ(LogLines().back(), "Library is ready");
}

TEST_F(StartupTest, LongNamesAreRefusedWhole) {
  // One character over the limit before an extension is added.
  const std::string long_name(kMaxArgumentName + 1, 'n');
  // With its four-character extension this is exactly kMaxArgumentName long, the longest name that
  // must still work.
  const std::string longest(kMaxArgumentName - 4, 'k');
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* movie;             // what the player is given
    std::string refused;           // "" when nothing is refused
    std::vector<std::string> files;  // every file the directory holds afterwards
  };
  // A refused input leaves the player an empty name, while a refused output leaves the movie name
  // alone. With -nosave a long input brings no box, since nothing would be written, but the name
  // is still emptied and not cut short.
  const Case cases[] = {
      {"long_input", {long_name + ".zfx"}, "", long_name + ".zfx", {}},
      {"long_output", {"in.zfx", long_name}, "in.zfx", long_name, {}},
      {"longest_output", {"in.zfx", longest + ".avi"}, "in.zfx", "", {longest + ".avi"}},
      {"long_input_not_saving", {"-nosave", long_name}, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    Start(c.arguments);
    EXPECT_STREQ(movieFileName, c.movie);
    const std::vector<cinerun::testing::MessageBoxRecord> boxes = MessageBoxes();
    if (c.refused.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Error");
      // The message is cut to the error text's room, never the name used.
      EXPECT_EQ(boxes[0].text, ("Cannot create output file:\r\n" + c.refused).substr(0, 255));
      EXPECT_FALSE(captureSettings.saveEnabled);
      EXPECT_FALSE(captureCounters.libraryReady);
    }
    std::vector<std::string> files;
    // Lists the whole directory because a name cut short would show up as a file under another
    // name. No row expects more than one file, so the order does not matter.
    for (const auto& entry : std::filesystem::directory_iterator(directory())) {
      files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, c.files);
  }
}

TEST_F(StartupTest, OutputNeverReplacesTheMovie) {
  const std::vector<uint8_t> movie = MovieWithTimer(kTimerA);
  struct Case {
    const char* name;
    const char* movie_file;
    const char* link;  // a second name of the movie ("" for none)
    std::vector<std::string> arguments;
    const char* refused;
  };
  // The derived names collide as well: intro.avi gives the output intro.avi, and x.wav with -split
  // gives the sound file x.wav. In the hard link row the names differ but the file is the same, so
  // comparing names is not enough to find it.
  const Case cases[] = {
      {"derived_avi", "intro.avi", "", {"intro.avi"}, "intro.avi"},
      {"explicit_same_name", "m.zfx", "", {"m.zfx", "m.zfx"}, "m.zfx"},
      {"hard_link", "m.zfx", "other.avi", {"m.zfx", "other.avi"}, "other.avi"},
      {"split_sound_track", "x.wav", "", {"-split", "x.wav"}, "x.wav"},
      {"image_sound_track", "clip.wav", "", {"-bmp", "clip.wav"}, "clip.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    WriteFile(c.movie_file, movie);
    if (c.link[0] != '\0') {
      // Both names now lead to the same data, so writing to other.avi would overwrite m.zfx.
      ASSERT_EQ(link(c.movie_file, c.link), 0);
    }
    Start(c.arguments);
    const std::vector<cinerun::testing::MessageBoxRecord> boxes = MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, std::string("Cannot create output file:\r\n") + c.refused);
    EXPECT_FALSE(captureCounters.libraryReady);
    // Opening a file for writing in the usual way empties it at once, so the refusal has to come
    // before the output is opened. The comparison covers the whole content.
    EXPECT_EQ(ReadFile(c.movie_file), std::string(movie.begin(), movie.end()));
    EXPECT_STREQ(movieFileName, c.movie_file);
  }
}

TEST_F(StartupTest, LogThatCannotBeCreatedDiscardsAndTheRunGoesOn) {
  // A directory under the log's name makes creating the file fail, whatever rights the test runs
  // with.
  ASSERT_EQ(mkdir("clipnab.log", 0777), 0);
  Start({"-log", "x.zfx"});
  EXPECT_TRUE(captureCounters.libraryReady);
  EXPECT_TRUE(FileExists("x.avi"));
  EXPECT_TRUE(MessageBoxes().empty());
  // Must also get through its summary with no log file open. The directory is still there
  // afterwards, neither removed nor replaced.
  LibraryShutdown();
  EXPECT_TRUE(IsDirectory("clipnab.log"));
}

TEST_F(StartupTest, SummaryAtUnload) {
  Start({"-log", "-nosave", "x.zfx"});
  // 4000000000 - 4294967296 = -294967296, the number the log shows for the same 32 bits read as
  // signed.
  framesPlayed = 4000000000u;  // unsigned; the log writes it signed
  framesDropped = 7;
  // No player runs here, so the counters are set by hand, each to a different value, so that two
  // swapped fields in the summary would show.
  captureCounters.frameCounter = 12;
  captureCounters.soundBytes = 88200;
  captureCounters.wrapperSerial = 6;
  LibraryShutdown();
  const std::vector<std::string> lines = LogLines();
  // The summary is the last five lines of the log, ending with the unload line.
  const std::vector<std::string> tail(lines.end() - 5, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"Frame played: -294967296 frames dropped: 7",
                                            "Dump Files or Frames created: 12", "Sound length: 88200 bytes",
                                            "6 objects were created", "Library Unloaded"}));
  // These are globals of the whole test program, and later tests would otherwise start with the
  // values set here.
  framesPlayed = 0;
  framesDropped = 0;
  // Unloading twice writes nothing more.
  LibraryShutdown();
  EXPECT_EQ(LogLines().size(), lines.size());
}

TEST_F(StartupTest, OutputsFinishedAtUnloadWhenThePlayerEndedEarly) {
  struct Case {
    std::vector<std::string> arguments;
    const char* file;
    int streams;
  };
  // The movies are never written, yet the start-up opens the outputs. Each holds one stream: the
  // AVI file the video, the WAVE files the sound.
  const Case cases[] = {
      {{"typo.zfx"}, "typo.avi", 1},
      {{"-split", "typo.zfx"}, "typo.wav", 1},
      {{"-gif", "typo.zfx"}, "typo.wav", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Restart();
    Start(c.arguments);
    // Without this the check after the shutdown would also pass if no file had been opened at all.
    ASSERT_TRUE(OutputFilesOpen());
    LibraryShutdown();
    EXPECT_FALSE(OutputFilesOpen());
    // Read after the shutdown, which finishes the files; ffprobe must find the stream although no
    // frame or sound was ever added.
    EXPECT_EQ(ProbeStreamCount(c.file), c.streams);
  }
}

}  // namespace
}  // namespace capture_test

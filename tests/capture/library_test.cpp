// libvcapture as the player meets it: its exported and imported symbols, its
// start-up before the host's main, the creation functions, and the summary
// and finished files at unload after every kind of ending.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

// Runs the built host program as a child process and judges the library from outside: by readelf's
// tables, by the host's stdout and stderr, and by the files left in the working directory. RunHost
// joins a mode, passed in VCAPTURE_HOST, with a command line, and Words cuts the stdout into lines
// that can be compared. The log and the outputs are read after RunHost returns, when the library
// has written its closing lines. A movie a test needs is written before the run, because the
// start-up already reads it.
class LibraryTest : public CaptureTest {
 protected:
  // Runs the host in the test's directory, headless; gives its stdout and
  // puts its stderr in `errors`.
  std::string RunHost(const std::string& arguments, const std::string& mode = "", std::string* errors = nullptr) {
    // The arguments stay unquoted so that the shell splits them into words; a file name with a
    // space would arrive as two. The redirection creates host.err even when the host prints
    // nothing.
    const std::string command = "CINERUN_VIDEO=none CINERUN_AUDIO=none CINERUN_CLOCK=fast VCAPTURE_HOST='" + mode +
                                "' '" VCAPTURE_HOST_PATH "' " + arguments + " 2>host.err";
    std::string out = RunCommand(command);
    if (errors != nullptr) *errors = ReadFile("host.err");
    return out;
  }
};

// Splits at newlines without adding an empty line for the last one: "a\nb\n" gives a and b, and
// empty text gives no lines. Empty lines in the middle are kept.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

TEST_F(LibraryTest, ExportsOnlyTheCreationFunctions) {
  // In readelf's table column 4 is the type, 5 the binding, 7 the section and 8 the name. Sorting
  // makes the result independent of the table's order.
  const std::string symbols =
      RunCommand("readelf --dyn-syms -W '" VCAPTURE_LIBRARY_PATH "' | awk '$7 != \"UND\" && $5 != \"LOCAL\" && "
                 "($4 == \"FUNC\" || $4 == \"OBJECT\") {print $8}' | sort");
  EXPECT_EQ(symbols, "DirectDrawCreate\nDirectSoundCreate\nDirectSoundEnumerateA\n");
  // The player's variables come from the executable.
  const std::string undefined =
      RunCommand("readelf --dyn-syms -W '" VCAPTURE_LIBRARY_PATH "' | awk '$7 == \"UND\" {print $8}'");
  // The search is for a substring, so a name decorated by the compiler would match too.
  for (const char* name : {"movieFileName", "frameDroppedFlag", "framesPlayed", "framesDropped"}) {
    EXPECT_NE(undefined.find(name), std::string::npos) << name;
  }
  const std::string dynamic = RunCommand("readelf -d '" VCAPTURE_LIBRARY_PATH "'");
  // readelf prints needed libraries and the run path in brackets, so these searches match whole
  // names. libcinedx is searched without them, to catch a longer file name as well.
  EXPECT_NE(dynamic.find("[libcinesys.so]"), std::string::npos);
  EXPECT_NE(dynamic.find("[libimgpack.so]"), std::string::npos);
  EXPECT_EQ(dynamic.find("libcinedx"), std::string::npos);
  EXPECT_NE(dynamic.find("[$ORIGIN]"), std::string::npos);
  // The host, like the player, takes the creation functions from the library only.
  const std::string host = RunCommand("readelf -d '" VCAPTURE_HOST_PATH "'");
  EXPECT_NE(host.find("[libvcapture.so]"), std::string::npos);
  EXPECT_EQ(host.find("libcinedx"), std::string::npos);
}

TEST_F(LibraryTest, StartsBeforeMainAndSummarisesAtUnload) {
  WriteFile("x.zfx", MovieHeaderBytes());
  const std::vector<std::string> out = Words(RunHost("-log x.zfx"));
  EXPECT_EQ(out, (std::vector<std::string>{"movie=x.zfx", "dropped flag=1"}));
  const std::vector<std::string> lines = LogLines();
  // Compared as a prefix, since the middle of the log is not fixed here. "Library is ready" before
  // the first DirectSound request shows that start-up came ahead of the host's own calls. One
  // serial runs through sound, draw, surface and palette objects, and the last entry really ends
  // in a space.
  const std::vector<std::string> want_start = {
      "Clipnab package, version 2.3", "Log started", "Parsing parameters:", "\tinput file: x.zfx",
      "\tsaving to AVI file x", "\tFPS autodetection: failed (cannot locate/recognize 'set_delay' chunk)",
      "Library is ready",
      "User has requested the DirectSound object", " result=0: No error", "MyIDirectSound(1): Stub object created",
      "User has requested the DirectDraw object", " result=0: No error", "MyIDirectDraw(2): Stub object created",
      "MyIDirectDrawSurface(3): Stub object created (primary surface)",
      "MyIDirectDrawPalette(4): Stub object created", "MyIDirectDrawSurface(5): Stub object created "};
  // The iterator arithmetic below would leave the vector if the log were shorter, so this has to
  // stop the test.
  ASSERT_GE(lines.size(), want_start.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(want_start.size())),
            want_start);
  // Compared from the end of the log: the wrappers go first, then the summary. The object count,
  // 5, equals the highest serial above.
  const std::vector<std::string> want_end = {"MyIDirectDrawSurface(5): Stub Destroyed",
                                             "MyIDirectDrawSurface(3): Stub Destroyed",
                                             "MyIDirectDrawPalette(4): Stub Destroyed",
                                             "MyIDirectDraw(2): Stub Destroyed",
                                             "MyIDirectSound(1): Stub destroyed",
                                             "Frame played: 3 frames dropped: 0",
                                             "Dump Files or Frames created: 3",
                                             "Sound length: 0 bytes",
                                             "5 objects were created",
                                             "Library Unloaded"};
  ASSERT_GE(lines.size(), want_end.size());
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(want_end.size()), lines.end()),
            want_end);
  EXPECT_EQ(ProbeStreamField("x.avi", "v:0", "width"), "64");
}

TEST_F(LibraryTest, NoArgumentsShowsTheUsageBeforeMain) {
  std::string errors;
  const std::vector<std::string> out = Words(RunHost("", "early", &errors));
  EXPECT_EQ(out, (std::vector<std::string>{"movie=kestra.zfx"}));
  // rfind with position 0 can match only at the start, so this is a prefix test. The stderr text
  // is the box's caption, a colon and the box's text.
  EXPECT_EQ(errors.rfind("Clipnab version 2.3: Clipnab package, version 2.3\r\n\r\nUsage: cinerun.exe [options]", 0),
            0u)
      << errors;
  EXPECT_FALSE(FileExists("clipnab.log"));
  EXPECT_FALSE(FileExists("kestra.avi"));
}

TEST_F(LibraryTest, NothingIsCreatedForAMovieThatCannotBePlayed) {
  // Made once and kept through the nine runs, which is why both names stand in the expected
  // listing each time, while typo.zfx must not appear.
  ASSERT_EQ(mkdir("dir.zfx", 0777), 0);
  WriteFile("text.zfx", std::vector<uint8_t>(100, 'x'));
  for (const char* movie : {"typo.zfx", "dir.zfx", "text.zfx"}) {
    for (const char* mode : {"", "-split ", "-gif "}) {
      SCOPED_TRACE(std::string(mode) + movie);
      RunHost(std::string("-log ") + mode + movie, "early");
      const std::vector<std::string> lines = LogLines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "Library Unloaded");
      std::error_code ignored;
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(".")) {
        if (entry.path().filename() != "host.err") files.push_back(entry.path().filename());
      }
      // Directory iteration has no defined order.
      std::sort(files.begin(), files.end());
      EXPECT_EQ(files, (std::vector<std::string>{"clipnab.log", "dir.zfx", "text.zfx"}));
      // A log left behind could satisfy the next run's check of the last line.
      std::filesystem::remove("clipnab.log", ignored);
    }
  }
}

TEST_F(LibraryTest, OutputsAreFinishedWhateverTheEnding) {
  struct Case {
    const char* mode;
    const char* arguments;
    const char* file;
    const char* frames_line;
  };
  // "early" ends with no frame created and "exit" after three. With -split the WAVE file is
  // checked, because start-up opens that one and leaves the AVI file for later.
  const Case cases[] = {
      {"early", "-log x.zfx", "x.avi", "Dump Files or Frames created: 0"},
      {"early", "-log -split x.zfx", "x.wav", "Dump Files or Frames created: 0"},
      {"exit", "-log x.zfx", "x.avi", "Dump Files or Frames created: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.arguments);
    Restart();
    WriteFile("x.zfx", MovieHeaderBytes());
    RunHost(c.arguments, c.mode);
    EXPECT_EQ(ProbeStreamCount(c.file), 1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_GE(lines.size(), 5u);
    // The last five lines are frames played, files created, sound length, object count and the
    // unload line, so the files line is fourth from the end.
    EXPECT_EQ(lines[lines.size() - 4], c.frames_line);
    EXPECT_EQ(lines.back(), "Library Unloaded");
  }
}

}  // namespace
}  // namespace capture_test

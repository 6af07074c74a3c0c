// The zfxenc program: every bad input gets one line on standard error naming
// the file and the reason, exit code 1 and no output file; a good run makes a
// movie the player plays, at the frame rate its detection names.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "tests/player/e2e_checks.h"
#include "tests/player/run_cinerun.h"
#include "tests/zfxenc/zfxenc_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Holds what a test can see of one run. The exit code stays -1 for a run that did not exit
// normally, so a crash matches neither the 0 nor the 1 that the tests expect.
struct ZfxencRun {
  int exit_code = -1;
  std::string standard_error;
};

// Runs the program through the shell with dir as its working directory, so the messages name files
// just as args gives them. The shell splits args into words, which lets one string carry several
// arguments; dir stands in single quotes and must not contain one itself.
ZfxencRun Zfxenc(const fs::path& dir, const std::string& args) {
  const std::string command = "cd '" + dir.string() + "' && " ZFXENC_BINARY " " + args + " 2>stderr.txt >/dev/null";
  const int status = std::system(command.c_str());
  ZfxencRun r;
  // std::system returns a wait status, not the exit code itself, so the code has to be unpacked.
  // The macros are meaningful only in this order: WEXITSTATUS holds only when WIFEXITED is true.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.standard_error = cinetest::ReadFileText(dir / "stderr.txt");
  // The capture file lies in the directory under test, so it must go before the caller lists that
  // directory again; otherwise each comparison with the earlier listing would find one name too
  // many.
  fs::remove(dir / "stderr.txt");
  return r;
}

// Writes PNG data whatever the path's extension is, which lets a case place a valid picture under
// the name out.zfx. A failed ASSERT_TRUE leaves only this helper: the test is marked as failed,
// but its caller carries on.
void WritePicture(const fs::path& path, uint32_t w, uint32_t h, uint32_t seed = 1) {
  std::string error;
  ASSERT_TRUE(zfxenc::WritePng(path.string(), zfxtest::SyntheticScenes(w, h, 1, 9, seed)[0], &error)) << error;
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Builds a canonical 44-byte header followed by patterned sample bytes. For 24 bits, one channel
// and 100 frames the data is 100 * 1 * 24 / 8 = 300 bytes and the file 344.
std::vector<uint8_t> Wav(uint16_t bits, uint16_t channels, uint32_t rate, size_t frames) {
  // Bytes 4 to 7 are zero for now, because the RIFF size is known only once the data has been
  // added. The last six bytes are the length of the format chunk, 16, and the format tag 1 for
  // PCM.
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
  const auto u16 = [&](uint32_t v) {
    w.push_back(uint8_t(v));
    w.push_back(uint8_t(v >> 8));
  };
  const auto u32 = [&](uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  u16(channels);
  u32(rate);
  u32(rate * channels * bits / 8);
  u16(channels * bits / 8);
  u16(bits);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  const size_t n = frames * channels * bits / 8;
  u32(uint32_t(n));
  for (size_t i = 0; i < n; ++i) w.push_back(uint8_t(i * 7));
  // The RIFF size leaves out the tag and the size field itself, hence the 8: a file of 344 bytes
  // stores 336. The copy takes the machine's byte order, which is the file's order on a
  // little-endian host.
  const auto size = uint32_t(w.size() - 8);
  std::memcpy(&w[4], &size, 4);
  return w;
}

TEST(ZfxencProgram, RefusesEveryBadInputWithOneLine) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string args;
    std::string message;  // the whole of standard error
  };
  const std::vector<Case> cases = {
      {"missing picture", [](const fs::path& d) { WritePicture(d / "a.png", 32, 16); }, "a.png b.png -o out.zfx",
       "zfxenc: b.png: No such file or directory\n"},
      {"not a picture", [](const fs::path& d) { WriteText(d / "a.png", "hello"); }, "a.png -o out.zfx",
       "zfxenc: a.png: not a PNG or BMP file\n"},
      {"corrupt PNG",
       [](const fs::path& d) { WriteText(d / "a.png", std::string("\x89PNG\r\n\x1a\n", 8) + "broken"); },
       "a.png -o out.zfx", "zfxenc: a.png: corrupt PNG ("},
      {"mixed sizes",
       [](const fs::path& d) {
         // The first picture sets the size, so the message must blame b.png although both files
         // are valid on their own.
         WritePicture(d / "a.png", 32, 16);
         WritePicture(d / "b.png", 48, 16);
       },
       "a.png b.png -o out.zfx", "zfxenc: b.png: 48x16 differs from the first picture's 32x16\n"},
      {"larger than the screen", [](const fs::path& d) { WritePicture(d / "a.png", 648, 480); }, "a.png -o out.zfx",
       "zfxenc: a.png: 648x480 is larger than the player's 640x480 screen\n"},
      {"24-bit sound",
       [](const fs::path& d) {
         // The picture is valid, so the sound is the only thing left to refuse.
         WritePicture(d / "a.png", 32, 16);
         cinetest::WriteFileBytes(d / "s.wav", Wav(24, 1, 22050, 100));
       },
       "a.png -s s.wav -o out.zfx", "zfxenc: s.wav: unsupported WAV (only 8 or 16 bits)\n"},
      {"sound not a WAV",
       [](const fs::path& d) {
         WritePicture(d / "a.png", 32, 16);
         WriteText(d / "s.wav", "not sound at all, not at all");
       },
       "a.png -s s.wav -o out.zfx", "zfxenc: s.wav: not a WAV file\n"},
      {"output is an input", [](const fs::path& d) { WritePicture(d / "out.zfx", 32, 16); }, "out.zfx -o out.zfx",
       "zfxenc: out.zfx: is one of the inputs\n"},
      {"unnamed output exists",
       [](const fs::path& d) {
         // Without -o the movie takes the name of the pictures' folder and lands beside it, so
         // shots.zfx has to exist next to shots, not inside it.
         fs::create_directory(d / "shots");
         WritePicture(d / "shots" / "0000.png", 32, 16);
         WriteText(d / "shots.zfx", "an old movie");
       },
       "shots/%04d.png", "zfxenc: shots.zfx: exists; zfxenc never replaces a file\n"},
      {"named output exists", [](const fs::path& d) {
         WritePicture(d / "a.png", 32, 16);
         WriteText(d / "out.zfx", "an old movie");
       },
       "a.png -o out.zfx", "zfxenc: out.zfx: exists; zfxenc never replaces a file\n"},
      {"no pictures of the pattern", [](const fs::path&) {}, "f%03d.png -o out.zfx",
       "zfxenc: f001.png: no such file\n"},
      {"bad quality", [](const fs::path& d) { WritePicture(d / "a.png", 32, 16); }, "a.png -q 0 -o out.zfx",
       "zfxenc: 0: not a quality (1 to 100)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cinetest::TempDir dir;
    c.make(dir.path());
    // Listed after the inputs are made and before the run, so any difference later comes from the
    // program alone.
    const std::vector<std::string> before = cinetest::ListDirectory(dir.path());
    const ZfxencRun r = Zfxenc(dir.path(), c.args);
    EXPECT_EQ(r.exit_code, 1);
    // A message ending in a newline is compared whole. One without it, such as the corrupt PNG's,
    // is only the start of the line, since the text inside the brackets is not fixed here. Every
    // message must be non-empty for back() to be valid.
    if (c.message.back() == '\n') {
      EXPECT_EQ(r.standard_error, c.message);
    } else {
      // Searching backwards from position 0 can match only at the very start, so this is a prefix
      // test. The newline count below then keeps the one-line rule that the whole comparison gets
      // from its text.
      EXPECT_EQ(r.standard_error.rfind(c.message, 0), 0u) << r.standard_error;
      EXPECT_EQ(std::count(r.standard_error.begin(), r.standard_error.end(), '\n'), 1);
    }
    // Nothing written, nothing left behind, nothing replaced.
    EXPECT_EQ(cinetest::ListDirectory(dir.path()), before);
  }
}

TEST(ZfxencProgram, MakesMoviesThePlayerPlaysAtTheirFrameRate) {
  struct Case {
    const char* fps;
    const char* detected;
    std::vector<uint8_t> timer;  // the chunk kind and timer record the detection looks for
  };
  const Case cases[] = {
      {"15", "14,98", {3, 0, 6, 0, 2, 0, 0x95, 0x20, 0, 0, 8, 0}},
      {"30", "29,97", {3, 0, 6, 0, 2, 0, 0x4A, 0x10, 0, 0, 8, 0}},
      {"24", "failed (cannot locate/recognize 'set_delay' chunk)", {3, 0, 6, 0, 2, 0, 0xC3, 0xA2, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    cinetest::TempDir dir;
    fs::create_directory(dir / "frames");
    for (int i = 1; i <= 4; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "frames/%03d.bmp", i);
      // BMP input, written by the engine-independent writer of the tests.
      const zfxenc::Image im = zfxtest::SyntheticScenes(40, 30, 4, 9, 3)[size_t(i - 1)];
      std::vector<uint8_t> bmp = {'B', 'M'};
      // Rows are padded to a multiple of four bytes: (120 + 3) / 4 * 4 = 120, so 40 pixels need no
      // padding, and the file is 54 + 120 * 30 = 3654 bytes.
      const uint32_t stride = (40 * 3 + 3) / 4 * 4, size = 54 + stride * 30;
      // After the two letters come the file size, a reserved zero, the offset of the pixels, the
      // info header's length, the width and the height. A positive height means the bottom row is
      // stored first, which is why the loop below counts y down.
      const uint32_t header[] = {size, 0, 54, 40, 40, 30};
      for (uint32_t v : header) bmp.insert(bmp.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
      bmp.insert(bmp.end(), {1, 0, 24, 0});
      // The fields so far end at byte 30; zeros up to 54 leave the compression field at 0, meaning
      // plain pixels, and the remaining optional fields unset.
      bmp.resize(54, 0);
      for (int y = 29; y >= 0; --y) {
        for (int x = 0; x < 40; ++x) {
          const uint8_t* p = &im.rgb[(size_t(y) * 40 + size_t(x)) * 3];
          // BMP stores blue, green, red, so the three components are written in reverse.
          bmp.insert(bmp.end(), {p[2], p[1], p[0]});
        }
        bmp.resize(bmp.size() + (stride - 120), 0);
      }
      cinetest::WriteFileBytes(dir / name, bmp);
    }
    const ZfxencRun r = Zfxenc(dir.path(), std::string("frames/%03d.bmp --fps ") + c.fps);
    ASSERT_EQ(r.exit_code, 0) << r.standard_error;
    // Padding is said once; the movie is named after the pictures' folder.
    EXPECT_EQ(r.standard_error, "zfxenc: frames/001.bmp: 40x30 is padded to 48x32 with its edge pixels\n");
    const std::vector<uint8_t> movie = cinetest::ReadFileBytes(dir / "frames.zfx");
    // The comparison below reads 12 bytes from offset 28, up to byte 40, and std::equal does not
    // check where the movie ends.
    ASSERT_GT(movie.size(), 40u);
    EXPECT_TRUE(std::equal(c.timer.begin(), c.timer.end(), movie.begin() + 28));
    const cinetest::RunResult play = cinetest::RunCinerun({.args = {"-log", "frames.zfx"}, .cwd = dir.path()});
    EXPECT_EQ(play.exit_code, 0) << play.standard_error;
    const std::vector<std::string> log = cinetest::LogLines(dir / "clipnab.log");
    // The whole log line has to match. A text starting with 'f' is the failure message and stands
    // alone, while a rate such as "14,98" is followed by its unit.
    EXPECT_NE(std::find(log.begin(), log.end(), std::string("\tFPS autodetection: ") + c.detected +
                                                     (c.detected[0] == 'f' ? "" : " frames per second")),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Frame played: 4 frames dropped: 0"), log.end());
  }
}

TEST(ZfxencProgram, LeavesOnlyTheFinishedMovie) {
  cinetest::TempDir dir;
  WritePicture(dir / "a.png", 32, 16);
  ASSERT_EQ(Zfxenc(dir.path(), "a.png -o new.zfx").exit_code, 0);
  const std::vector<uint8_t> movie = cinetest::ReadFileBytes(dir / "new.zfx");
  // Guarantees that the 18 bytes of the signature can be read below.
  ASSERT_GT(movie.size(), 26u);
  EXPECT_EQ(std::string(movie.begin(), movie.begin() + 18), "Vantorine ZFX File");
  // The temporary file is gone: only the input and the movie remain.
  EXPECT_EQ(cinetest::ListDirectory(dir.path()), (std::vector<std::string>{"a.png", "new.zfx"}));
}

TEST(ZfxencProgram, HelpAndVersion) {
  cinetest::TempDir dir;
  EXPECT_EQ(Zfxenc(dir.path(), "--help").exit_code, 0);
  EXPECT_EQ(Zfxenc(dir.path(), "--version").exit_code, 0);
  // Zfxenc discards standard output, so the text is fetched by a second run that captures it.
  const std::optional<std::vector<uint8_t>> help = cinetest::CaptureCommand({ZFXENC_BINARY, "--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_NE(std::string(help->begin(), help->end()).find("usage: zfxenc"), std::string::npos);
  const std::optional<std::vector<uint8_t>> version = cinetest::CaptureCommand({ZFXENC_BINARY, "--version"});
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(std::string(version->begin(), version->end()), "zfxenc 1.0\n");
}

}  // namespace

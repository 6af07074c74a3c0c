// Hi-colour movies through the real cinerun program in every output mode:
// the 16-bit AVI and BMP files read back by ffprobe, ffmpeg and a reader of
// our own, the RGB PNGs by Pillow, all compared with a reference play of the
// same movie through the engine; the sound; the refusal of GIF output.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/le_bytes.h"
#include "tests/player/e2e_checks.h"
#include "tests/player/media_readers.h"
#include "tests/player/movies.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 128, kHeight = 64;
// kPlayed is expected only in the log's "Frame played" line; kShown is the number of pictures the
// output files must hold.
constexpr uint32_t kPlayed = 24, kShown = 22;  // two opVideo16 steps show nothing

// The expected names, counts and log lines are built from kShown, so each test first confirms here
// that the reference play ended as planned and showed that many frames.
const TestMovie& HiMovie() {
  const TestMovie& movie = HiColourMovie(SmallHiColourOptions());
  EXPECT_EQ(movie.play.last_result, -1);
  EXPECT_EQ(movie.play.frames.size(), kShown);
  return movie;
}

// The front buffer's words without bit 15, which is not part of the colour:
// every output stores them so.
std::vector<uint16_t> ColourWords(const ShownFrame& frame) {
  std::vector<uint16_t> words(frame.pixels.size() / 2);
  // Pixels are two bytes, low byte first: 1F 80 loads as 0x801F and becomes 0x001F.
  for (size_t i = 0; i < words.size(); ++i) words[i] = base::LoadU16Le(&frame.pixels[2 * i]) & 0x7FFF;
  return words;
}

// The shown frames widened to RGB, one after another.
std::vector<uint8_t> ShownRgb(const std::vector<ShownFrame>& frames) {
  // Joined in play order because the ffmpeg and Pillow readers also return all images as one run.
  // With 22 frames of 24576 bytes that is 540672 bytes.
  std::vector<uint8_t> rgb;
  for (const ShownFrame& f : frames) {
    const std::vector<uint8_t> one = Rgb555ToRgb(f.pixels);
    rgb.insert(rgb.end(), one.begin(), one.end());
  }
  return rgb;
}

// Every shown frame at consecutive positions from 0, widened to RGB.
AviPart HiColourPart(const std::vector<ShownFrame>& frames) {
  AviPart part;
  for (size_t i = 0; i < frames.size(); ++i) {
    // The position is the index among shown frames, so the two steps that show nothing leave no
    // gap: 22 frames take positions 0 to 21. The last field is false because no frame here stands
    // for a palette change.
    part.frames.push_back(AviFrame{static_cast<int64_t>(i), Rgb555ToRgb(frames[i].pixels), false});
  }
  return part;
}

// ffprobe's own complaints about a file, with every frame decoded.
std::string ProbeWarnings(const fs::path& file) {
  // The order of the redirections matters: stderr is first pointed at the captured output, and
  // only then is stdout discarded. The other way round both would be lost. The path arrives as $0,
  // quoted, so the shell does not split it at spaces.
  const auto out = CaptureCommand({"sh", "-c", "ffprobe -v warning -count_frames -show_streams \"$0\" 2>&1 >/dev/null",
                                   file.string()});
  // The fallback text is not empty, so a probe that gave no output to read cannot pass for a file
  // without warnings.
  return out ? std::string(out->begin(), out->end()) : std::string("ffprobe did not run");
}

// Checks the stream's format before its pixels. ffmpeg's RGB output would look the same for a
// video stored at another depth, so codec and pixel format are what prove that 16-bit frames were
// written.
void ExpectHiColourVideo(const fs::path& avi, const std::vector<ShownFrame>& frames) {
  SCOPED_TRACE(avi.string());
  const auto video = ProbeStream(avi, "v:0");
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video.at("codec_name"), "rawvideo");
  EXPECT_EQ(video.at("pix_fmt"), "rgb555le");
  EXPECT_EQ(ProbeWarnings(avi), "");
  // No palette-change chunk (stream 0's "00pc") anywhere in the file.
  const std::vector<uint8_t> bytes = ReadFileBytes(avi);
  const std::string tag = "00pc";
  // The search covers every byte of the file, index and pixel data included, so it relies on the
  // test movie's pictures not containing these four bytes.
  EXPECT_EQ(std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end()), bytes.end());
  ExpectAviVideo(avi, HiColourPart(frames), kWidth, kHeight);
}

// The five lines that must close the log, compared with its last five. `counter` is the number of
// frames captured and `sound_bytes` the length of the recorded PCM, which is 0 when nothing is
// saved. The six objects are those numbered in WrapperLines.
std::vector<std::string> Summary(int64_t counter, size_t sound_bytes) {
  return {"Frame played: " + std::to_string(kPlayed) + " frames dropped: 0",
          "Dump Files or Frames created: " + std::to_string(counter),
          "Sound length: " + std::to_string(sound_bytes) + " bytes", "6 objects were created", "Library Unloaded"};
}

// The log from the first wrapper to the summary: six objects, no palette.
std::vector<std::string> WrapperLines() {
  // 44100 + 22050 is 66150, which is not a multiple of 4; the next lower one is 66148.
  constexpr int kSoundBufferBytes = 66148;  // (44100 + 22050) rounded down to 4
  // Objects of all kinds share one running number, so creating one more or in another order
  // changes the lines after it. The last two lines end in a space that is part of the expected
  // text.
  return {"User has requested the DirectSound object",
          " result=0: No error",
          "MyIDirectSound(1): Stub object created",
          "User has requested the DirectDraw object",
          " result=0: No error",
          "MyIDirectDraw(2): Stub object created",
          "MyIDirectDrawSurface(3): Stub object created (primary surface)",
          "MyIDirectSound(1).CreateSoundBuffer called. " + std::to_string(kSoundBufferBytes) + " bytes requested",
          "MyIDirectSoundBuffer(4): Stub object created (secondary buffer)",
          "MyIDirectSoundBuffer(4).GetCaps: Buff Size=" + std::to_string(kSoundBufferBytes) + " bytes",
          "MyIDirectDrawSurface(5): Stub object created ",
          "MyIDirectDrawSurface(6): Stub object created "};
}

// Lines of the run after its start-up that speak of a palette.
size_t PaletteLines(const std::vector<std::string>& log) {
  // The start-up lines are skipped by count. Leaving out the first letter of the word lets the
  // search match it with or without a capital.
  const size_t startup = StartupLines(log).size();
  return static_cast<size_t>(std::count_if(log.begin() + static_cast<ptrdiff_t>(startup), log.end(),
                                           [](const std::string& l) { return l.find("alette") != l.npos; }));
}

std::vector<std::string> Between(const std::vector<std::string>& log, const std::string& first,
                                 const std::string& last) {
  // Both ends are included, and `last` is sought only from `first` onwards. If either is absent
  // the result is empty, which cannot equal the expected block.
  const auto from = std::find(log.begin(), log.end(), first);
  const auto to = std::find(from, log.end(), last);
  return to == log.end() ? std::vector<std::string>{} : std::vector<std::string>(from, to + 1);
}

TEST(CinerunHiColourAvi, EveryShownFrameIsA16BitPictureWithTheSound) {
  const TestMovie& movie = HiMovie();
  TempDir dir;
  WriteMovie(dir / "m.zfx", movie);
  const RunResult run = RunCinerun({.args = {"-log", "m.zfx"}, .cwd = dir.path()});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"clipnab.log", "m.avi", "m.zfx"}));

  const std::vector<std::string> log = LogLines(dir / "clipnab.log");
  // The rate is written with a comma and cut, not rounded: 125000/8341 is about 14.986 and appears
  // as 14,98.
  EXPECT_EQ(StartupLines(log),
            (std::vector<std::string>{"Clipnab package, version 2.3", "Log started", "Parsing parameters:",
                                      "\tinput file: m.zfx", "\tsaving to AVI file m",
                                      "\tFPS autodetection: 14,98 frames per second", "Library is ready"}));
  const std::vector<std::string> wrappers = WrapperLines();
  // The block is compared whole, so an extra line between two wrapper lines fails as well as a
  // missing one.
  EXPECT_EQ(Between(log, wrappers.front(), wrappers.back()), wrappers);
  EXPECT_EQ(PaletteLines(log), 0u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 5, log.end()), Summary(kShown, movie.sound.size()));

  // With [] a missing entry reads as an empty string and fails the comparison, where at() would
  // throw.
  EXPECT_EQ(ProbeStream(dir / "m.avi", "v:0")["r_frame_rate"], "125000/8341");
  ExpectHiColourVideo(dir / "m.avi", movie.play.frames);
  ExpectSound(dir / "m.avi", movie.sound, 2, 22050);
}

// One command line with what it must leave behind. `video` and `sound` name the files to read each
// stream from; they are the same AVI unless the sound goes to a WAV.
struct AviCase {
  const char* name;
  std::vector<std::string> args;
  std::vector<std::string> files;  // besides m.zfx
  const char* video;
  const char* sound;
  const char* frame_rate;
};

// -split has no palette to split on: one part, the sound in the WAV. -30
// changes only the rate.
TEST(CinerunHiColourAvi, SplitAndThirtyFramesPerSecond) {
  const AviCase cases[] = {
      {"split", {"-log", "-split", "m.zfx"}, {"clipnab.log", "m.wav", "m_01.avi"}, "m_01.avi", "m.wav",
       "125000/8341"},
      {"thirty", {"-30", "m.zfx"}, {"m.avi"}, "m.avi", "m.avi", "12500/417"},
  };
  const TestMovie& movie = HiMovie();
  for (const AviCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    std::vector<std::string> files = c.files;
    files.push_back("m.zfx");
    // Appending the movie's name is not enough to match the sorted list: a dot sorts before an
    // underscore, so m.zfx comes ahead of m_01.avi.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(FilesBelow(dir.path()), files);
    EXPECT_EQ(ProbeStream(dir / c.video, "v:0")["r_frame_rate"], c.frame_rate);
    ExpectHiColourVideo(dir / c.video, movie.play.frames);
    ExpectSound(dir / c.sound, movie.sound, 2, 22050);
    // Only the split case passes -log; the file list above has already settled whether the log
    // should be there.
    if (fs::exists(dir / "clipnab.log")) {
      const std::vector<std::string> log = LogLines(dir / "clipnab.log");
      EXPECT_NE(std::find(log.begin(), log.end(), "Starting m_01.avi"), log.end());
      EXPECT_EQ(PaletteLines(log), 0u);
      EXPECT_EQ(std::vector<std::string>(log.end() - 5, log.end()), Summary(kShown, movie.sound.size()));
    }
  }
}

// A 16-bit BI_RGB BMP: the 54-byte headers, no colour table, rows bottom-up
// padded to four bytes. Returns the words top-down; adds failures for any
// header field that is not as written.
std::vector<uint16_t> ReadBmp16(const fs::path& file, uint32_t width, uint32_t height) {
  const std::vector<uint8_t> b = ReadFileBytes(file);
  // Rounds the row up to a multiple of four bytes: 128 pixels take 256 and need no padding, while
  // 3 pixels take 6 and become 8.
  const uint32_t row = (width * 2 + 3) / 4 * 4;
  // The size is checked first because the reads below use fixed offsets and computed rows. For 128
  // by 64 it must be 54 + 256 * 64 = 16438 bytes. The empty result then fails the caller's
  // comparison too.
  if (b.size() != 54 + size_t{row} * height) {
    ADD_FAILURE() << file << ": " << b.size() << " bytes";
    return {};
  }
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(base::LoadU32Le(&b[2]), b.size());
  EXPECT_EQ(base::LoadU32Le(&b[10]), 54u);
  EXPECT_EQ(base::LoadU32Le(&b[14]), 40u);
  EXPECT_EQ(base::LoadU32Le(&b[18]), width);
  EXPECT_EQ(base::LoadU32Le(&b[22]), height);  // positive: bottom-up
  EXPECT_EQ(base::LoadU16Le(&b[26]), 1u);
  EXPECT_EQ(base::LoadU16Le(&b[28]), 16u);
  EXPECT_EQ(base::LoadU32Le(&b[30]), 0u);  // BI_RGB: 5-5-5
  EXPECT_EQ(base::LoadU32Le(&b[34]), row * height);
  EXPECT_EQ(base::LoadU32Le(&b[46]), 0u);  // no colours used
  std::vector<uint16_t> words;
  for (uint32_t y = 0; y < height; ++y) {
    // Row 0 of the picture is the last one in the file: with 64 rows of 256 bytes it starts at 54
    // + 256 * 63 = 16182.
    const uint8_t* r = &b[54 + size_t{row} * (height - 1 - y)];
    for (uint32_t x = 0; x < width; ++x) words.push_back(base::LoadU16Le(r + 2 * x));
  }
  return words;
}

// `hex` and `subdirs` must agree with `args`, as they only build the expected names: -dec goes
// with hex false and -nodirs with subdirs false.
struct ImageCase {
  const char* name;
  std::vector<std::string> args;
  bool hex, subdirs;
};

TEST(CinerunHiColourImages, EveryShownFrameBecomesA16BitBmp) {
  const ImageCase cases[] = {
      {"bmp", {"-log", "-bmp", "m.zfx"}, true, true},
      {"bmp decimal flat", {"-bmp", "-dec", "-nodirs", "m.zfx"}, false, false},
  };
  const TestMovie& movie = HiMovie();
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    std::vector<std::string> want_files = {"m.wav", "m.zfx"};
    if (fs::exists(dir / "clipnab.log")) want_files.push_back("clipnab.log");
    std::vector<fs::path> images;
    // Images are numbered from 1, so the last is number 22: m.bmps/00/0016.bmp in the first case
    // and m.bmps/000022.bmp in the second.
    for (uint32_t i = 1; i <= kShown; ++i) {
      const std::string name = "m.bmps/" + ImageName(i, c.hex, c.subdirs) + ".bmp";
      want_files.push_back(name);
      images.push_back(dir / name);
    }
    std::sort(want_files.begin(), want_files.end());
    // Fatal, since the images are opened by these names next.
    ASSERT_EQ(FilesBelow(dir.path()), want_files);
    for (size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(images[i].string());
      // The words from the file are not masked, while those of the reference have bit 15 cleared,
      // so a file that kept the bit fails here.
      EXPECT_EQ(ReadBmp16(images[i], kWidth, kHeight), ColourWords(movie.play.frames[i]));
    }
    // ffmpeg widens 5-bit channels as the AVI reader does.
    const auto rgb = DecodeImagesRgb(images);
    ASSERT_TRUE(rgb.has_value());
    const std::vector<uint8_t> want = ShownRgb(movie.play.frames);
    EXPECT_TRUE(*rgb == want);
    ExpectSound(dir / "m.wav", movie.sound, 2, 22050);
    if (fs::exists(dir / "clipnab.log")) {
      const std::vector<std::string> log = LogLines(dir / "clipnab.log");
      EXPECT_EQ(std::vector<std::string>(log.end() - 5, log.end()), Summary(kShown, movie.sound.size()));
    }
  }
}

// 24-bit RGB PNGs, read by Pillow: each 5-bit channel widened.
TEST(CinerunHiColourImages, EveryShownFrameBecomesAnRgbPng) {
  const TestMovie& movie = HiMovie();
  TempDir dir;
  WriteMovie(dir / "m.zfx", movie);
  const RunResult run = RunCinerun({.args = {"-png", "-dec", "m.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  std::vector<std::string> want_files = {"m.wav", "m.zfx"};
  std::vector<std::string> images;
  for (uint32_t i = 1; i <= kShown; ++i) {
    const std::string name = "m.pngs/" + ImageName(i, false, true) + ".png";
    want_files.push_back(name);
    // Pillow gets full paths because it is not started in the run's directory; the list of
    // expected files holds relative ones.
    images.push_back((dir / name).string());
  }
  std::sort(want_files.begin(), want_files.end());
  ASSERT_EQ(FilesBelow(dir.path()), want_files);
  // A failed Python assert ends the script with an error, so a wrong format, mode or size shows up
  // as no result. The pixels are written in argument order, which is the order ShownRgb joins the
  // frames in.
  const auto by_pillow = PillowBytes(
      "    assert (im.format, im.mode, im.size) == ('PNG', 'RGB', (128, 64)), (name, im.mode)\n"
      "    sys.stdout.buffer.write(im.tobytes())\n",
      images);
  ASSERT_TRUE(by_pillow.has_value()) << "Pillow cannot read the images";
  const std::vector<uint8_t> want = ShownRgb(movie.play.frames);
  EXPECT_TRUE(*by_pillow == want);
  ExpectSound(dir / "m.wav", movie.sound, 2, 22050);
}

// A GIF needs a palette: the run is refused before anything is written.
TEST(CinerunHiColourImages, GifIsRefused) {
  const TestMovie& movie = HiMovie();
  for (const bool with_log : {false, true}) {
    SCOPED_TRACE(with_log ? "with -log" : "without -log");
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    std::vector<std::string> args = {"-gif", "m.zfx"};
    if (with_log) args.insert(args.begin(), "-log");
    const RunResult run = RunCinerun({.args = args, .cwd = dir.path()});
    EXPECT_EQ(run.exit_code, 1);
    // The same sentence is expected in two places: on standard error after the program's prefix,
    // and in the log exactly once without it.
    const std::string reason = "m.zfx: a hi-colour movie cannot be saved as GIF images (a GIF needs a palette)";
    EXPECT_EQ(run.standard_error, "cinerun: " + reason + "\n");
    // With -log the log file is the one thing the refused run may add; there must be no image
    // folder and no WAV.
    const std::vector<std::string> left =
        with_log ? std::vector<std::string>{"clipnab.log", "m.zfx"} : std::vector<std::string>{"m.zfx"};
    EXPECT_EQ(FilesBelow(dir.path()), left);
    EXPECT_TRUE(ReadFileBytes(dir / "m.zfx") == movie.bytes);
    if (with_log) {
      const std::vector<std::string> log = LogLines(dir / "clipnab.log");
      EXPECT_EQ(std::count(log.begin(), log.end(), reason), 1);
    }
  }
}

// Without a palette every frame is written as shown already: -fades changes
// nothing, byte for byte.
TEST(CinerunHiColourAvi, FadesChangesNothing) {
  const TestMovie& movie = HiMovie();
  TempDir plain, fades;
  for (const TempDir* dir : {&plain, &fades}) {
    WriteMovie(*dir / "m.zfx", movie);
    std::vector<std::string> args = {"m.zfx"};
    // The address tells the two runs apart, so only the second one gets the option.
    if (dir == &fades) args.insert(args.begin(), "-fades");
    const RunResult run = RunCinerun({.args = args, .cwd = dir->path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
  }
  EXPECT_EQ(FilesBelow(fades.path()), (std::vector<std::string>{"m.avi", "m.zfx"}));
  EXPECT_TRUE(ReadFileBytes(plain / "m.avi") == ReadFileBytes(fades / "m.avi"));
}

TEST(CinerunHiColour, SameRunTwiceWritesIdenticalFiles) {
  const TestMovie& movie = HiMovie();
  // Covers each output mode that hi-colour movies are accepted in. The helper compares the WAV
  // files and the movie as well as the pictures.
  ExpectSameRunTwiceWritesIdenticalFiles(movie, {{"m.zfx"}, {"-split", "m.zfx"}, {"-bmp", "m.zfx"}, {"-png", "m.zfx"}});
}

// Play only: every frame is counted, nothing is written.
TEST(CinerunHiColour, NosaveWritesNothing) {
  const TestMovie& movie = HiMovie();
  TempDir dir;
  WriteMovie(dir / "m.zfx", movie);
  const RunResult run = RunCinerun({.args = {"-nosave", "-log", "m.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"clipnab.log", "m.zfx"}));
  const std::vector<std::string> log = LogLines(dir / "clipnab.log");
  // The counter still reaches 22 although no file is created, but the sound length is 0 because no
  // sound is recorded.
  EXPECT_EQ(std::vector<std::string>(log.end() - 5, log.end()), Summary(kShown, 0));
}

}  // namespace
}  // namespace cinetest

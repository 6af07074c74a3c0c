// The capture's writers: log, error texts, AVI and WAV through the capture
// calls, BMP and GIF images, read back by ffprobe, ffmpeg and giflib.
#include <gif_lib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/General.h"
#include "capture/avi.h"
#include "capture/image_files.h"
#include "capture/output_guard.h"
#include "capture/startup.h"
#include "tests/avifile/media_check.h"
#include "platform/avifile/avifile_internal.h"
#include "platform/core/process_status.h"

namespace {

using namespace media_check;

// Message boxes print to stderr, and no device is probed.
const bool kHeadless = setenv("CINERUN_VIDEO", "none", 1) == 0 && setenv("CINERUN_AUDIO", "none", 1) == 0;

// Builds the string from a begin and end pair, not from a C string, so zero bytes are kept and
// line ends can be compared exactly.
std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The && matters: info is filled only when stat succeeds, so a path that does not exist gives
// false without reading it.
bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Colours as the AVI and BMP paths hold them: blue, green, red, 0 in the
// fields' order.
void SetColors(const std::vector<uint8_t>& bgr0) {
  for (int i = 0; i < 256; ++i) {
    // Four bytes per colour: colour 2 takes bytes 8 to 11. The source must hold at least 1024
    // bytes, since nothing here checks its size.
    frameFormat.colors[i] = {bgr0[4 * i], bgr0[4 * i + 1], bgr0[4 * i + 2], bgr0[4 * i + 3]};
  }
}

// The same colours as the palette reads them (red, green, blue, flags), which
// is what the image writers take.
std::vector<PALETTEENTRY> AsRead(const std::vector<uint8_t>& bgr0) {
  std::vector<PALETTEENTRY> colors(256);
  // Bytes 0 and 2 change places: 10, 20, 30 in blue, green, red order become red 30, green 20,
  // blue 10. The flags are set to 0 and not copied from the fourth byte.
  for (int i = 0; i < 256; ++i) colors[i] = {bgr0[4 * i + 2], bgr0[4 * i + 1], bgr0[4 * i], 0};
  return colors;
}

void SetFrameSize(int width, int height) {
  frameFormat.biWidth = width;
  frameFormat.biHeight = height;
  // One byte per pixel with no row padding: 64 x 48 gives 3072. Bitmap rows are padded to four
  // bytes, so this holds for widths that are multiples of four, as those passed here are.
  frameFormat.biSizeImage = static_cast<uint32_t>(width * height);
}

// Each test runs in a fresh directory (the log lives in the current one)
// with fresh capture state.
class Writers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kHeadless);
    // The capture's settings, counters and open files are globals shared by all tests in the
    // process, so whatever an earlier test left has to go before this one starts.
    ResetCaptureLibrary();
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // Kept before the change of directory, because TearDown needs it to get back.
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
  }
  void TearDown() override {
    // Reset while still in the test's directory, so files left open are finished where they were
    // created. The process then leaves the directory before dir_ is destroyed along with the
    // fixture.
    ResetCaptureLibrary();
    ASSERT_EQ(chdir(old_cwd_.c_str()), 0);
  }
  std::string Path(const std::string& name) const { return dir_.File(name); }

  TempDir dir_;
  std::string old_cwd_;
};

TEST_F(Writers, LogLinesEndInCrLfAndAreFlushedAtOnce) {
  ASSERT_EQ(OpenLog(true), LogStatus::kOk);
  LogLine("Log started");
  LogText("Sound length: ");
  LogInt(-1);
  LogInt(0);
  LogInt(INT32_MIN);
  LogInt(INT32_MAX);
  // LogText and LogInt add no separators or line ends, so the numbers run together: -1, 0,
  // -2147483648 and 2147483647 give -10-21474836482147483647. Only this call ends the line.
  LogEndLine();
  // Read while open: every write is already in the file.
  EXPECT_EQ(ReadText("clipnab.log"), "Log started\r\nSound length: -10-21474836482147483647\r\n");
  CloseLog();
  ASSERT_EQ(OpenLog(true), LogStatus::kOk);  // a second start empties it
  LogLine("again");
  EXPECT_EQ(ReadText("clipnab.log"), "again\r\n");
}

TEST_F(Writers, LogDiscardsWhenOff) {
  LogLine("before any log is opened");
  ASSERT_EQ(OpenLog(false), LogStatus::kOk);
  LogLine("discarded");
  LogInt(5);
  // The relative name is looked up in the test's own directory, so a log from another test cannot
  // be mistaken for this one. Neither the line before OpenLog nor OpenLog(false) may create the
  // file.
  EXPECT_FALSE(std::ifstream("clipnab.log").good());
}

TEST_F(Writers, ALogThatCannotBeCreatedDiscardsAndSaysSo) {
  ASSERT_EQ(mkdir("clipnab.log", 0777), 0);  // fopen cannot open a directory for writing
  // Capture starts before OpenLog, which prints the message, and ends after the discarded line.
  // The exact comparison thus also shows that logging to a failed log prints nothing more.
  testing::internal::CaptureStderr();
  EXPECT_EQ(OpenLog(true), LogStatus::kCannotCreate);
  LogLine("discarded");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "clipnab.log cannot be created; logging is off\n");
}

TEST_F(Writers, ALogWriteThatFailsTurnsTheLogOff) {
  // The size limit and the signal setting apply to a whole process, so they are set in a child and
  // the other tests keep theirs. The child shares the current directory, which lets the parent
  // read the log afterwards.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default a write past the size limit kills the process with SIGXFSZ. With the signal
    // ignored the write fails with an error, which is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    // Sixteen bytes hold the first 12-byte line and at most four bytes of the second, which would
    // reach 24.
    rlimit limit{16, 16};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    if (OpenLog(true) != LogStatus::kOk) _exit(2);
    LogLine("0123456789");  // 12 bytes: fits
    LogLine("0123456789");  // past the limit: fails, the log goes off
    LogLine("0123456789");
    // Ends the child without running the test framework's or the C library's exit handlers, which
    // belong to the parent. Exit code 2 above marks a set-up step that failed, 0 a child that got
    // through.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string log = ReadText("clipnab.log");
  EXPECT_EQ(log.substr(0, 12), "0123456789\r\n");
  // The system may write part of a line before it reports the limit, so anything from 12 to 16
  // bytes is accepted; only the first line's content is fixed.
  EXPECT_LE(log.size(), 16u);
}

TEST_F(Writers, AFileThatCannotBeCreatedIsReportedWithItsName) {
  // Longer than the 255 bytes Linux file systems commonly allow for one path component, so the
  // open itself is refused.
  std::string long_component(300, 'n');
  struct Case {
    const char* name;
    std::string file;
  };
  const Case kCases[] = {
      {"a missing directory", Path("missing/movie.avi")},
      {"a name the system refuses", Path(long_component + ".avi")},
      {"a full device", "/dev/full"},
      {"a missing directory, WAVE", Path("missing/movie.wav")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetCaptureLibrary();
    // Any error code will do, because the cases fail at different points: a missing directory
    // stops the open, while /dev/full opens and then refuses what is written to it. All must end
    // in the same text.
    EXPECT_NE(OpenSoundFile(c.file.c_str()), AVIERR_OK);
    std::string want = "Cannot create output file:\r\n" + c.file;
    // The stored text holds at most 255 characters. The 300-letter name goes past that, so the end
    // of its path is cut off in the message too; a shorter text passes through substr whole.
    EXPECT_EQ(std::string(lastErrorText), want.substr(0, 255));
    EXPECT_FALSE(OutputFilesOpen());
    testing::internal::CaptureStderr();
    // Null shows the text already stored in lastErrorText. Further down, a text passed in replaces
    // the stored one before it is shown.
    ShowError(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: " + want.substr(0, 255) + "\n");
    // Nothing is open, so writes do nothing.
    EXPECT_EQ(WriteSound("abcd", 4), AVIERR_OK);
    EXPECT_EQ(WriteVideoFrame(frameFormat, nullptr, 0, false), AVIERR_OK);
  }
  // Opening a video part by itself reports through the same text, here with a definite code, since
  // only the missing directory is tried.
  EXPECT_EQ(OpenVideoFile(Path("missing/x_01.avi").c_str()), AVIERR_FILEOPEN);
  EXPECT_EQ(std::string(lastErrorText), "Cannot create output file:\r\n" + Path("missing/x_01.avi"));
  testing::internal::CaptureStderr();
  ShowError("replaced");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: replaced\n");
  EXPECT_STREQ(lastErrorText, "replaced");
}

// One primary blit as the frame capture makes it.
struct Blit {
  // kFrame writes one frame. kBlackPalette lets time and sound pass without a frame. kNewPalette
  // writes a black frame under the new palette one position back, then the real frame.
  enum Kind { kFrame, kBlackPalette, kNewPalette } kind;
  int palette = 0;  // for kNewPalette
};

// What a reader must show: time in frames, the frame pattern (-1: black),
// the palette.
struct Shown {
  int64_t time;
  int frame_seed;
  // The number given to MakePalette, so the expected colours can be built again when the file is
  // read.
  int palette;
};

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// 1470 blocks of four bytes. At the 88200 bytes per second that AnAviRunReadsBack finds in the
// header this lasts 1/15 second.
constexpr uint32_t kSoundPerBlit = 5880;

// Runs the blits the way the frame capture does; sound precedes each.
void RunBlits(const std::vector<Blit>& blits, std::vector<uint8_t>* sound_written) {
  std::vector<uint8_t> black(kWidth * kHeight, 0);
  for (const Blit& b : blits) {
    // Seeded with the count before this blit, so each blit's sound differs and a lost or swapped
    // piece shows up when the audio is compared.
    std::vector<uint8_t> sound = MakeSound(kSoundPerBlit, captureCounters.frameCounter);
    EXPECT_EQ(WriteSound(sound.data(), kSoundPerBlit), AVIERR_OK);
    sound_written->insert(sound_written->end(), sound.begin(), sound.end());
    ++captureCounters.frameCounter;
    // The counter has already moved on, so a skipped blit leaves a gap in the frame times and does
    // not pull later frames forward.
    if (b.kind == Blit::kBlackPalette) continue;
    if (b.kind == Blit::kNewPalette) {
      SetColors(MakePalette(b.palette));
      // The black frame takes the position before the real one. With the counter at 5 it is
      // written as 4, which is time 3, and the real frame as 5, which is time 4. At a run's first
      // blit the counter drops to 0, which gives time -1; that frame is not stored, and the result
      // of the write is not checked.
      --captureCounters.frameCounter;
      (void)WriteVideoFrame(frameFormat, black.data(), frameFormat.biSizeImage, true);
      ++captureCounters.frameCounter;
    }
    // The seed is the counter itself. In a run that starts at 0, the frame at time t therefore has
    // seed t + 1, which is how the expected lists are filled in.
    std::vector<uint8_t> frame = MakeFrame(kWidth, kHeight, captureCounters.frameCounter);
    EXPECT_EQ(WriteVideoFrame(frameFormat, frame.data(), frameFormat.biSizeImage, false), AVIERR_OK);
  }
}

void ExpectVideo(const std::string& path, const std::vector<Shown>& shown) {
  std::vector<int64_t> want_times;
  for (const Shown& s : shown) want_times.push_back(s.time);
  // Times are compared apart from the pictures: decoding gives one picture per stored frame, so a
  // gap would not be noticed from the pixels.
  EXPECT_EQ(VideoPacketTimes(path), want_times);
  std::vector<uint8_t> rgb = DecodeVideoRgb(path);
  size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 3;
  // Fatal, because the loop below slices the buffer by this size, 9216 bytes per frame, and would
  // run past the end of a shorter one.
  ASSERT_EQ(rgb.size(), frame_bytes * shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> frame = shown[i].frame_seed < 0 ? std::vector<uint8_t>(kWidth * kHeight, 0)
                                                         : MakeFrame(kWidth, kHeight, shown[i].frame_seed);
    std::vector<uint8_t> got(rgb.begin() + static_cast<long>(i * frame_bytes),
                             rgb.begin() + static_cast<long>((i + 1) * frame_bytes));
    // Compared inside EXPECT_TRUE so that a mismatch reports the frame's index from the trace and
    // does not print thousands of bytes.
    EXPECT_TRUE(got == ExpectedRgb(frame, kWidth, kHeight, MakePalette(shown[i].palette)));
  }
}

TEST_F(Writers, AnAviRunReadsBack) {
  struct Case {
    const char* name;
    bool thirty_fps;
    bool surface_first;  // the frame-size set-up creates the video stream before any sound
    std::vector<Blit> blits;
    std::vector<Shown> shown;
    const char* log;
  };
  const Case kCases[] = {
      {"the first frame has its palette: the black frame at -1 is dropped",
       false,
       true,
       {{Blit::kNewPalette, 1}, {Blit::kFrame}, {Blit::kFrame}, {Blit::kBlackPalette}, {Blit::kNewPalette, 2},
        {Blit::kFrame}},
       {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, -1, 2}, {4, 5, 2}, {5, 6, 2}},
       "Frame 0: palette changed\r\nFrame 4: palette changed\r\n"},
      {"a black start: frames before the first palette leave a gap",
       true,
       false,
       {{Blit::kBlackPalette}, {Blit::kBlackPalette}, {Blit::kNewPalette, 3}, {Blit::kFrame}},
       {{1, -1, 3}, {2, 3, 3}, {3, 4, 3}},
       "Frame 2: palette changed\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Undoes ForceThirtyFps and the counters of the previous case. The frame rate is then chosen
    // before the file is opened, since the stream header carries it.
    ResetCaptureLibrary();
    ASSERT_EQ(OpenLog(true), LogStatus::kOk);
    if (c.thirty_fps) ForceThirtyFps();
    SetFrameSize(kWidth, kHeight);
    std::string path = Path("movie.avi");
    ASSERT_EQ(OpenSoundFile(path.c_str()), AVIERR_OK);
    ASSERT_TRUE(OutputFilesOpen());
    if (c.surface_first) {
      // A null frame only creates the stream. Doing it before any sound makes video the first
      // stream in the file; otherwise the first sound write makes audio the first.
      ASSERT_EQ(WriteVideoFrame(frameFormat, nullptr, frameFormat.biSizeImage, false), AVIERR_OK);
    }
    std::vector<uint8_t> sound_written;
    RunBlits(c.blits, &sound_written);
    // The file has to be finished before it is probed, because its headers and sizes are checked
    // below.
    CloseOutputFiles();
    EXPECT_FALSE(OutputFilesOpen());
    EXPECT_EQ(captureCounters.soundBytes, static_cast<int32_t>(sound_written.size()));
    EXPECT_EQ(ReadText("clipnab.log"), c.log);

    auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    int video = c.surface_first ? 0 : 1;
    EXPECT_EQ(streams[video]["codec_type"], "video");
    // The header's scale over rate in lowest terms: 33360/1000000 divided by 80 is 417/12500, and
    // 66728/1000000 divided by 8 is 8341/125000.
    EXPECT_EQ(streams[video]["time_base"], c.thirty_fps ? "417/12500" : "8341/125000");
    EXPECT_EQ(streams[1 - video]["codec_type"], "audio");
    EXPECT_EQ(streams[1 - video]["sample_rate"], "22050");
    EXPECT_EQ(streams[1 - video]["channels"], "2");
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<RiffChunk> top;
    ASSERT_TRUE(ParseRiff(file, &top));
    std::vector<const RiffChunk*> strh = FindAll(top, "strh");
    ASSERT_EQ(strh.size(), 2u);
    // Past the 8-byte chunk header, the stream header holds its scale at byte 20 and its rate at
    // byte 24. For sound these are 4 bytes per block and 88200 bytes per second, that is 22050
    // blocks a second.
    EXPECT_EQ(U32At(file, strh[video]->offset + 8 + 20), c.thirty_fps ? 33360u : 66728u);
    EXPECT_EQ(U32At(file, strh[video]->offset + 8 + 24), 1000000u);
    EXPECT_EQ(U32At(file, strh[1 - video]->offset + 8 + 20), 4u);
    EXPECT_EQ(U32At(file, strh[1 - video]->offset + 8 + 24), 88200u);
    ExpectVideo(path, c.shown);
    EXPECT_TRUE(AudioBytes(path) == sound_written);
    // Closed: later writes find no file and count nothing.
    EXPECT_EQ(WriteSound(sound_written.data(), 4), AVIERR_OK);
    EXPECT_EQ(captureCounters.soundBytes, static_cast<int32_t>(sound_written.size()));
  }
}

TEST_F(Writers, ASplitRunKeepsTheSoundInOneWaveFile) {
  // Set after the fixture's reset, which would otherwise put the default back.
  captureSettings.splitOnPaletteChange = true;
  SetFrameSize(kWidth, kHeight);
  ASSERT_EQ(OpenSoundFile(Path("x.wav").c_str()), AVIERR_OK);
  // Before the first part there is no video file: the frame-size set-up
  // writes nothing.
  EXPECT_EQ(WriteVideoFrame(frameFormat, nullptr, frameFormat.biSizeImage, false), AVIERR_OK);
  EXPECT_STREQ(lastErrorText, "");
  std::vector<uint8_t> sound_written;
  ASSERT_EQ(OpenVideoFile(Path("x_01.avi").c_str()), AVIERR_OK);
  captureCounters.frameCounter = 1;  // the capture's count at the first split
  RunBlits({{Blit::kNewPalette, 1}, {Blit::kFrame}}, &sound_written);
  ASSERT_EQ(OpenVideoFile(Path("x_02.avi").c_str()), AVIERR_OK);
  // Each part counts its own time. From 1, the first blit raises the counter to 2, the black frame
  // goes back to 1 and so to time 0, and the real frame lands at time 1 with seed 2.
  captureCounters.frameCounter = 1;  // 2 after the split, less the blit about to count
  RunBlits({{Blit::kNewPalette, 2}, {Blit::kFrame}, {Blit::kFrame}}, &sound_written);
  CloseOutputFiles();

  ExpectVideo(Path("x_01.avi"), {{0, -1, 1}, {1, 2, 1}, {2, 3, 1}});
  ExpectVideo(Path("x_02.avi"), {{0, -1, 2}, {1, 2, 2}, {2, 3, 2}, {3, 4, 2}});
  // A part holds video alone. The sound of both RunBlits calls collects in sound_written and is
  // compared with the one WAVE file at the end.
  EXPECT_EQ(ProbeStreams(Path("x_01.avi")).size(), 1u);
  auto wave = ProbeStreams(Path("x.wav"));
  ASSERT_EQ(wave.size(), 1u);
  EXPECT_EQ(wave[0]["codec_name"], "pcm_s16le");
  EXPECT_TRUE(AudioBytes(Path("x.wav")) == sound_written);
}

TEST_F(Writers, TheVideoStreamKeepsTheSizeItWasCreatedWith) {
  captureSettings.splitOnPaletteChange = true;
  int32_t width = 0;
  int32_t height = 0;
  ASSERT_EQ(OpenSoundFile(Path("s.wav").c_str()), AVIERR_OK);
  ASSERT_EQ(OpenVideoFile(Path("s_01.avi").c_str()), AVIERR_OK);
  // An open file is not enough: the size is known only once a first write has created the stream.
  EXPECT_FALSE(VideoStreamSize(&width, &height));
  SetFrameSize(32, 16);
  ASSERT_EQ(WriteVideoFrame(frameFormat, nullptr, frameFormat.biSizeImage, false), AVIERR_OK);
  ASSERT_TRUE(VideoStreamSize(&width, &height));
  EXPECT_EQ(width, 32);
  EXPECT_EQ(height, 16);
  // Changes the global format only. The stream still reports 32 x 16, so a caller can use
  // VideoStreamSize to notice that the frame size has changed since the stream was made.
  SetFrameSize(kWidth, kHeight);
  ASSERT_TRUE(VideoStreamSize(&width, &height));
  EXPECT_EQ(width, 32);
  // The next part has no stream until its first write.
  ASSERT_EQ(OpenVideoFile(Path("s_02.avi").c_str()), AVIERR_OK);
  EXPECT_FALSE(VideoStreamSize(&width, &height));
  ASSERT_EQ(WriteVideoFrame(frameFormat, nullptr, frameFormat.biSizeImage, false), AVIERR_OK);
  ASSERT_TRUE(VideoStreamSize(&width, &height));
  EXPECT_EQ(width, kWidth);
  EXPECT_EQ(height, kHeight);
  CloseOutputFiles();
  EXPECT_FALSE(VideoStreamSize(&width, &height));
}

TEST_F(Writers, EveryFileIsValidWhenClosedEarly) {
  struct Case {
    const char* name;
    bool avi;
    bool create_video_stream;
    const char* file;
    const char* codec;
    const char* size;  // width x height, or sample rate for sound
  };
  const Case kCases[] = {
      {"no frame was played", true, false, "early.avi", "rawvideo", "640x480"},
      {"the palette stayed black", true, true, "black.avi", "rawvideo", "320x200"},
      {"an image run without sound", false, false, "images.wav", "pcm_u8", "11025"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetCaptureLibrary();
    captureSettings.aviOutput = c.avi;
    // Mono, 8 bits: one byte per block, so bytes per second equal the sample rate of 11025.
    // ffprobe calls unsigned 8-bit samples pcm_u8.
    waveFormat = {WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8};
    ASSERT_EQ(OpenSoundFile(Path(c.file).c_str()), AVIERR_OK);
    if (c.create_video_stream) {
      SetFrameSize(320, 200);
      ASSERT_EQ(WriteVideoFrame(frameFormat, nullptr, frameFormat.biSizeImage, false), AVIERR_OK);
    }
    // Set after the stream was created but before the close. The format chunk compared below must
    // hold these colours, so the palette in the finished file is the one current at the close.
    SetColors(MakePalette(8));  // the palette last read, which the format carries
    CloseOutputFiles();
    auto streams = ProbeStreams(Path(c.file));
    // No sound was written, so an AVI file has only its video stream. When no frame size was set
    // either, the stream takes the default 640 x 480 format.
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_name"], c.codec);
    if (c.avi) {
      EXPECT_EQ(streams[0]["width"] + "x" + streams[0]["height"], c.size);
      EXPECT_EQ(streams[0]["pix_fmt"], "pal8");
      std::vector<uint8_t> file = ReadFile(Path(c.file));
      std::vector<RiffChunk> top;
      ASSERT_TRUE(ParseRiff(file, &top));
      std::vector<const RiffChunk*> strh = FindAll(top, "strh");
      ASSERT_EQ(strh.size(), 1u);
      // Byte 32 of the stream header is its length in frames.
      EXPECT_EQ(U32At(file, strh[0]->offset + 8 + 32), 0u);  // no frames
      std::vector<const RiffChunk*> strf = FindAll(top, "strf");
      ASSERT_EQ(strf.size(), 1u);
      std::vector<uint8_t> want(kFrameFormatBytes);
      SerializeFrameFormat(frameFormat, want.data());
      EXPECT_TRUE(std::vector<uint8_t>(file.begin() + static_cast<long>(strf[0]->offset + 8),
                                       file.begin() + static_cast<long>(strf[0]->offset + 8 + strf[0]->size)) == want);
      EXPECT_TRUE(DecodeVideoRgb(Path(c.file)).empty());
    } else {
      EXPECT_EQ(streams[0]["sample_rate"], c.size);
    }
  }
}

TEST_F(Writers, StreamAndFormatFailuresGiveTheirTexts) {
  ASSERT_EQ(OpenLog(true), LogStatus::kOk);
  // Outside AVI mode the video file is the WAVE file, which holds no video.
  ASSERT_EQ(OpenSoundFile(Path("sound.wav").c_str()), AVIERR_OK);
  EXPECT_EQ(WriteVideoFrame(frameFormat, nullptr, 0, false), AVIERR_UNSUPPORTED);
  EXPECT_STREQ(lastErrorText, "Cannot add video stream into AVI file");
  // This failure is left in lastErrorText and returned as a code, but it adds no line to the log,
  // unlike the format failure below.
  EXPECT_EQ(ReadText("clipnab.log"), "");
  CloseOutputFiles();

  ASSERT_EQ(OpenSoundFile(Path("format.avi").c_str()), AVIERR_OK);
  SetFrameSize(kWidth, kHeight);
  SetColors(MakePalette(1));
  std::vector<uint8_t> frame = MakeFrame(kWidth, kHeight, 1);
  captureCounters.frameCounter = 1;
  ASSERT_EQ(WriteVideoFrame(frameFormat, frame.data(), frameFormat.biSizeImage, true), AVIERR_OK);
  captureCounters.frameCounter = 2;
  SetFrameSize(kWidth * 2, kHeight);  // a format the stream cannot change to
  std::vector<uint8_t> wide(kWidth * 2 * kHeight, 1);
  // The call still returns AVIERR_OK although the new width is refused. The refusal can be seen
  // only in lastErrorText and in the log.
  EXPECT_EQ(WriteVideoFrame(frameFormat, wide.data(), frameFormat.biSizeImage, true), AVIERR_OK);
  EXPECT_STREQ(lastErrorText, "Cannot set frame format");
  EXPECT_EQ(ReadText("clipnab.log"),
            "Frame 1: palette changed\r\nFrame 2: palette changed\r\nCannot set frame format\r\n");
}

// A file size limit stands in for a full disk, in a child process. The
// first refused write stops the output: it is said once, logged once, and
// the file is finished with what it holds.
TEST_F(Writers, TheFirstRefusedWriteStopsTheOutputAndWhatWasWrittenStays) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    if (OpenLog(true) != LogStatus::kOk) _exit(2);
    SetFrameSize(kWidth, kHeight);
    SetColors(MakePalette(4));
    if (OpenSoundFile("full.avi") != AVIERR_OK) _exit(2);
    // Set only once the file is open, so the opening itself cannot fail. A round adds 3072 bytes
    // of picture and 3000 of sound, so 102400 bytes last for about 16 of the 40 rounds: well past
    // the ten frames required below and well short of the end.
    rlimit limit{100 * 1024, 100 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    std::vector<uint8_t> sound = MakeSound(3000, 1);
    for (int i = 1; i <= 40; ++i) {
      captureCounters.frameCounter = i;
      std::vector<uint8_t> frame = MakeFrame(kWidth, kHeight, i);
      (void)WriteVideoFrame(frameFormat, frame.data(), frameFormat.biSizeImage, i == 1);
      (void)WriteSound(sound.data(), 3000);
    }
    CloseOutputFiles();
    // Both flags must be set: the capture's own, and the process status that tells the platform
    // the run failed. Exit code 3 means at least one was missing.
    _exit(WriteFailed() && cinerun::platform::RunFailed() ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string log = ReadText(Path("clipnab.log"));
  const size_t frame_failure = log.find(": Cannot write frame data\r\n");
  const size_t sound_failure = log.find(": Cannot write sound data\r\n");
  // One failure, of one kind, and nothing written after it.
  ASSERT_NE(std::min(frame_failure, sound_failure), std::string::npos) << log;
  EXPECT_TRUE(frame_failure == std::string::npos || sound_failure == std::string::npos) << log;
  const size_t failure = std::min(frame_failure, sound_failure);
  // The match starts at the colon, so ten characters on lies inside its own words. The search can
  // then find only a second failure, of either kind.
  EXPECT_EQ(log.find("Cannot write", failure + 10), std::string::npos) << log;
  // Every frame written before the failure reads back, and no other.
  const size_t line = log.rfind('\n', failure);
  int last_written = 0;
  if (frame_failure != std::string::npos) {
    // The line begins with the number of the frame that was refused: 17 means that 16 frames were
    // stored.
    last_written = std::stoi(log.substr(line == std::string::npos ? 0 : line + 1)) - 1;
  }
  std::vector<uint8_t> rgb = DecodeVideoRgb(Path("full.avi"));
  size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 3;
  // A sound failure's line begins with a byte count, not a frame number, so here the number of
  // frames is taken from the decoded file and the pixel comparison below does the checking.
  if (frame_failure == std::string::npos) last_written = static_cast<int>(rgb.size() / frame_bytes);
  EXPECT_GT(last_written, 10);
  ASSERT_EQ(rgb.size() / frame_bytes, static_cast<size_t>(last_written));
  // Frame i was made from seed i under one palette, so frames that were lost, repeated or out of
  // order do not match.
  for (int i = 1; i <= last_written; ++i) {
    SCOPED_TRACE(i);
    std::vector<uint8_t> got(rgb.begin() + static_cast<long>((i - 1) * frame_bytes),
                             rgb.begin() + static_cast<long>(i * frame_bytes));
    EXPECT_TRUE(got == ExpectedRgb(MakeFrame(kWidth, kHeight, i), kWidth, kHeight, MakePalette(4)));
  }
}

// Sound after a refused write is not written: the file keeps what came before.
TEST_F(Writers, SoundAfterARefusedWriteIsNotWritten) {
  std::string path = Path("gap.avi");
  // Three different seeds, so the audio read back tells which of the pieces were stored.
  std::vector<uint8_t> a = MakeSound(3000, 1), b = MakeSound(3000, 2), c = MakeSound(3000, 3);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // The disk fills at a size read from the file: every write must be in it.
    AviSetWriteBehindForTesting(0);
    // Each step has its own exit code: 2 for set-up, 3 for the first sound, 4 when the second is
    // not refused as AVIERR_FILEWRITE, 5 when the third returns an error.
    if (OpenLog(true) != LogStatus::kOk || OpenSoundFile(path.c_str()) != AVIERR_OK) _exit(2);
    if (WriteSound(a.data(), 3000) != AVIERR_OK) _exit(3);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) _exit(2);
    // The limit is the file's present size, so the next byte added to it is refused. Only the soft
    // limit is lowered; with the hard limit left open the process may raise it again below.
    rlimit full{static_cast<rlim_t>(info.st_size), RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &full) != 0) _exit(2);
    if (WriteSound(b.data(), 3000) != AVIERR_FILEWRITE) _exit(4);
    rlimit room{RLIM_INFINITY, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &room) != 0) _exit(2);
    // There is room again, but the output stopped at the refused write. The call reports success
    // and stores nothing, so the sound has no hole in the middle.
    if (WriteSound(c.data(), 3000) != AVIERR_OK) _exit(5);
    CloseOutputFiles();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // The number before the colon is the count of sound bytes stored so far: the first piece's 3000.
  // The dropped third piece adds no line of its own.
  EXPECT_EQ(ReadText(Path("clipnab.log")), "3000: Cannot write sound data\r\n");
  EXPECT_TRUE(AudioBytes(path) == a);
}

TEST_F(Writers, ImageFileNamesAreFormedWhole) {
  // An ordinary absolute base, far longer than 40 characters.
  std::string base = Path("captures/holiday.gifs/");
  ASSERT_EQ(mkdir(Path("captures").c_str(), 0777), 0);
  ASSERT_EQ(mkdir(base.c_str(), 0777), 0);
  struct Case {
    bool hex, subdirs, bmp;
    int32_t frame;
    const char* want;    // after the base
    const char* subdir;  // created, or null
  };
  // Hexadecimal names have at least four digits, in a directory named by the frame divided by 256:
  // 6699 is 1A2B, in 1A. Decimal names have at least six digits, in a directory for each hundred:
  // 123 goes in 0001. The widths are minimums, so 65536 becomes 100/10000. Without subdirectories
  // a slash is put before the name even if the base ends in one.
  const Case kCases[] = {
      {true, true, false, 1, "00/0001.gif", "00"},
      {true, true, false, 255, "00/00FF.gif", "00"},
      {true, true, false, 256, "01/0100.gif", "01"},
      {true, true, false, 6699, "1A/1A2B.gif", "1A"},
      {true, true, true, 65536, "100/10000.bmp", "100"},
      {false, true, false, 123, "0001/000123.gif", "0001"},
      {false, true, false, 99, "0000/000099.gif", "0000"},
      {true, false, false, 6699, "/1A2B.gif", nullptr},
      {false, false, true, 1, "/000001.bmp", nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    captureSettings.hexNumbering = c.hex;
    captureSettings.makeSubdirs = c.subdirs;
    captureSettings.bmpImages = c.bmp;
    std::snprintf(captureSettings.outputBase, sizeof captureSettings.outputBase, "%s", base.c_str());
    char name[kNameCapacity];
    // Forming the name also creates the subdirectory. Frames 1 and 255 share 00, so a directory
    // that is already there must not count as a failure.
    ASSERT_TRUE(ImageFileName(c.frame, name, sizeof name));
    EXPECT_EQ(std::string(name), base + c.want);
    if (c.subdir != nullptr) {
      EXPECT_TRUE(IsDirectory(base + c.subdir));
    }
  }
  // The name of the review, not cut at 40 characters.
  std::snprintf(captureSettings.outputBase, sizeof captureSettings.outputBase, "/home/user/captures/holiday.gifs/");
  captureSettings.hexNumbering = true;
  captureSettings.makeSubdirs = false;
  captureSettings.bmpImages = false;
  char name[kNameCapacity];
  ASSERT_TRUE(ImageFileName(1, name, sizeof name));
  EXPECT_STREQ(name, "/home/user/captures/holiday.gifs//0001.gif");
  // A name that does not fit is refused, whole or not at all.
  char small[30];
  // The full name has 42 characters, so 30 bytes cannot hold it. The call must return false and
  // not give a shortened name, which might belong to another frame.
  EXPECT_FALSE(ImageFileName(1, small, sizeof small));
  // With its slash the base is kNameCapacity - 2 characters long, which leaves no room for a
  // number and an extension, with or without a subdirectory.
  std::string huge(kNameCapacity - 3, 'd');
  std::snprintf(captureSettings.outputBase, sizeof captureSettings.outputBase, "%s/", huge.c_str());
  EXPECT_FALSE(ImageFileName(1, name, sizeof name));
  captureSettings.makeSubdirs = true;
  EXPECT_FALSE(ImageFileName(1, name, sizeof name));
}

TEST_F(Writers, BmpImagesAreWrittenFieldByField) {
  struct Case {
    int width, height;
  };
  // 16 x 1100: more rows than one gathered write takes.
  const Case kCases[] = {{320, 200}, {64, 48}, {16, 1100}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.height);
    std::vector<uint8_t> palette = MakePalette(7);
    const std::vector<PALETTEENTRY> colors = AsRead(palette);
    // The locked surface is top-down; the file holds the bottom row first.
    std::vector<uint8_t> stored = MakeFrame(c.width, c.height, 3);
    std::vector<uint8_t> top_down(stored.size());
    // Turns the bottom-up test frame over, so the writer gets a top-down surface and its file can
    // be compared directly with the frame it was made from.
    for (int row = 0; row < c.height; ++row) {
      std::memcpy(&top_down[static_cast<size_t>(row) * c.width],
                  &stored[static_cast<size_t>(c.height - 1 - row) * c.width], c.width);
    }
    std::string path = Path("frame.bmp");
    const ImageFrame image{c.width, c.height, top_down.data(), top_down.size(), colors.data()};
    ASSERT_EQ(WriteBmpImage(path.c_str(), image), ImageStatus::kOk);
    // Handed over: the file is whole once the writer has finished.
    char failed[kNameCapacity];
    // Writing may still be going on when WriteBmpImage returns, so reading the file before this
    // call could find it incomplete.
    ASSERT_EQ(FinishImages(failed, sizeof failed), 0);
    std::vector<uint8_t> file = ReadFile(path);
    uint32_t pixels = static_cast<uint32_t>(c.width * c.height);
    // 14 bytes of file header, 40 of bitmap header and 256 colours of four bytes make 1078. The
    // widths are multiples of four, so rows need no padding.
    ASSERT_EQ(file.size(), 1078u + pixels);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    EXPECT_EQ(U32At(file, 2), 1078u + pixels);
    EXPECT_EQ(U32At(file, 6), 0u);
    EXPECT_EQ(U32At(file, 10), 1078u);
    EXPECT_EQ(U32At(file, 14), 40u);
    EXPECT_EQ(U32At(file, 18), static_cast<uint32_t>(c.width));
    // The height is positive, which in a BMP means that the bottom row comes first.
    EXPECT_EQ(U32At(file, 22), static_cast<uint32_t>(c.height));
    EXPECT_EQ(U16At(file, 26), 1u);
    EXPECT_EQ(U16At(file, 28), 8u);
    EXPECT_EQ(U32At(file, 30), 0u);
    EXPECT_EQ(U32At(file, 34), pixels);
    EXPECT_EQ(U32At(file, 38), 0u);
    EXPECT_EQ(U32At(file, 42), 0u);
    EXPECT_EQ(U32At(file, 46), 256u);
    EXPECT_EQ(U32At(file, 50), 0u);
    // The writer received red, green, blue entries, while the file must hold blue, green, red, 0.
    // Equality with the original bytes shows that it swaps them back.
    EXPECT_TRUE(std::vector<uint8_t>(file.begin() + 54, file.begin() + 1078) == palette);
    EXPECT_TRUE(std::vector<uint8_t>(file.begin() + 1078, file.end()) == stored);
    // Decoding with a separate program checks that the fields work together, not only that each
    // has the expected value.
    CommandResult decoded = media_check::Run({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_TRUE(std::vector<uint8_t>(decoded.out.begin(), decoded.out.end()) ==
                ExpectedRgb(stored, c.width, c.height, palette));
  }
}

// A hi-colour BMP: 54 bytes of headers, no colours, rows bottom-up padded to
// four bytes with zeros, each word without bit 15.
TEST_F(Writers, HiColourBmpImagesAreWrittenFieldByField) {
  struct Case {
    int width, height;
    // Two bytes per pixel, rounded up to a multiple of four: three pixels take 6 bytes and are
    // stored as 8, one takes 2 and is stored as 4.
    uint32_t row_bytes;
  };
  const Case kCases[] = {{64, 48, 128}, {3, 2, 8}, {1, 1, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> top_down;
    for (int i = 0; i < c.width * c.height; ++i) {
      // 0x0421 adds one to each of the three five-bit colour fields, so neighbouring pixels differ
      // in all of them. Every third word also has bit 15 set, which the file must not keep: the
      // first pixel, 0x8007, is stored as 0x0007.
      const auto word = static_cast<uint16_t>(i * 0x0421 + 7) | (i % 3 == 0 ? 0x8000 : 0);
      top_down.push_back(static_cast<uint8_t>(word));
      top_down.push_back(static_cast<uint8_t>(word >> 8));
    }
    const std::string path = Path("frame.bmp");
    // No colours are given, and the last field marks the frame as two bytes per pixel.
    const ImageFrame image{c.width, c.height, top_down.data(), top_down.size(), nullptr, true};
    ASSERT_EQ(WriteBmpImage(path.c_str(), image), ImageStatus::kOk);
    char failed[kNameCapacity];
    ASSERT_EQ(FinishImages(failed, sizeof failed), 0);
    const std::vector<uint8_t> file = ReadFile(path);
    const uint32_t pixels = c.row_bytes * static_cast<uint32_t>(c.height);
    ASSERT_EQ(file.size(), 54u + pixels);
    EXPECT_EQ(U32At(file, 2), 54u + pixels);
    EXPECT_EQ(U32At(file, 10), 54u);
    EXPECT_EQ(U32At(file, 14), 40u);
    EXPECT_EQ(U32At(file, 18), static_cast<uint32_t>(c.width));
    EXPECT_EQ(U32At(file, 22), static_cast<uint32_t>(c.height));
    EXPECT_EQ(U16At(file, 28), 16u);
    // Compression 0 with 16 bits per pixel means five bits per colour with the top bit unused, so
    // no colour masks follow the header.
    EXPECT_EQ(U32At(file, 30), 0u);
    EXPECT_EQ(U32At(file, 34), pixels);
    EXPECT_EQ(U32At(file, 46), 0u);
    for (int y = 0; y < c.height; ++y) {
      // Row 0 of the surface is the last in the file: for the 3 x 2 image it starts at 54 + 8 =
      // 62.
      const size_t stored = 54 + static_cast<size_t>(c.height - 1 - y) * c.row_bytes;
      for (int x = 0; x < c.width; ++x) {
        const size_t at = (static_cast<size_t>(y) * c.width + x) * 2;
        const auto want = static_cast<uint16_t>((top_down[at] | top_down[at + 1] << 8) & 0x7FFF);
        ASSERT_EQ(U16At(file, stored + 2 * x), want) << x << "," << y;
      }
      for (size_t pad = static_cast<size_t>(c.width) * 2; pad < c.row_bytes; ++pad) {
        ASSERT_EQ(file[stored + pad], 0) << "padding of row " << y;
      }
    }
  }
  // Too few bytes for the size, and GIF, which needs colours: nothing is written.
  std::vector<uint8_t> words(64 * 2, 1);
  ASSERT_EQ(OpenLog(true), LogStatus::kOk);
  // 8 x 9 pixels need 144 bytes but only 128 are given. The frame below needs 64 and has them, so
  // the missing colours are what GIF refuses.
  const ImageFrame short_frame{8, 9, words.data(), words.size(), nullptr, true};
  EXPECT_EQ(WriteBmpImage(Path("short.bmp").c_str(), short_frame), ImageStatus::kBadFrame);
  const ImageFrame whole{8, 4, words.data(), words.size(), nullptr, true};
  EXPECT_EQ(WriteGifImage(Path("hi.gif").c_str(), whole), ImageStatus::kBadFrame);
  EXPECT_FALSE(std::filesystem::exists(Path("short.bmp")));
  EXPECT_FALSE(std::filesystem::exists(Path("hi.gif")));
}

TEST_F(Writers, ImageFailuresAreLoggedAndReturned) {
  std::vector<uint8_t> frame(64 * 48, 5);
  const std::vector<PALETTEENTRY> colors = AsRead(MakePalette(2));
  enum Kind { kBmp, kGif, kPng };
  struct Case {
    const char* name;
    Kind kind;
    int width;  // of a 48-row frame
    std::string file;
    // The size the frame claims to have, which may be smaller than the buffer behind it; this is
    // how a short frame is made without reading out of bounds.
    size_t pixels;
    ImageStatus want;
    std::string log;  // the last line's end, after "Cannot write image file: " and the name
  };
  const Case kCases[] = {
      {"BMP in a missing directory", kBmp, 64, Path("missing/1.bmp"), frame.size(), ImageStatus::kCannotCreate,
       ""},
      {"BMP on a full disk", kBmp, 64, "/dev/full", frame.size(), ImageStatus::kWriteFailed, ""},
      {"small BMP on a full disk", kBmp, 8, "/dev/full", 8 * 48, ImageStatus::kWriteFailed, ""},
      {"BMP of a short frame", kBmp, 64, Path("short.bmp"), frame.size() - 1, ImageStatus::kBadFrame, ""},
      {"GIF in a missing directory", kGif, 64, Path("missing/1.gif"), frame.size(), ImageStatus::kCannotCreate,
       ", GIF_Create returned 1"},
      {"GIF on a full disk", kGif, 64, "/dev/full", frame.size(), ImageStatus::kWriteFailed,
       ", GIF_Close returned 2"},
      {"GIF of a short frame", kGif, 64, Path("short.gif"), 10, ImageStatus::kBadFrame, ""},
      {"PNG in a missing directory", kPng, 64, Path("missing/1.png"), frame.size(), ImageStatus::kCannotCreate,
       ""},
      {"PNG on a full disk", kPng, 64, "/dev/full", frame.size(), ImageStatus::kWriteFailed, ""},
      {"PNG of a short frame", kPng, 64, Path("short.png"), frame.size() - 1, ImageStatus::kBadFrame, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Opening the log again empties it, so each case finds only its own lines.
    ASSERT_EQ(OpenLog(true), LogStatus::kOk);
    const ImageFrame image{c.width, 48, frame.data(), c.pixels, colors.data()};
    const ImageStatus got = c.kind == kGif   ? WriteGifImage(c.file.c_str(), image)
                            : c.kind == kPng ? WritePngImage(c.file.c_str(), image)
                                             : WriteBmpImage(c.file.c_str(), image);
    // A full disk shows in the writer's own return value, also for BMP, without waiting for
    // FinishImages.
    EXPECT_EQ(got, c.want);
    // A full disk may fail more than one call; each failure is a line.
    std::string log = ReadText("clipnab.log");
    std::string prefix = "Cannot write image file: " + c.file;
    std::string last = prefix + c.log + "\r\n";
    // Fatal, because the subtraction on the next line would wrap round for a log shorter than the
    // expected line.
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
    // Steps from line to line. The log ends in a line feed, so the last step lands on its size and
    // stops the loop.
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
      EXPECT_EQ(log.compare(at, prefix.size(), prefix), 0) << log;
    }
    // Only a GIF may log more than one failure for one image. BMP and PNG must leave exactly one
    // line.
    if (c.kind != kGif) {
      EXPECT_EQ(log, last);
    }
  }
}

// The writer keeps its memory from image to image: a large noisy image, far
// beyond the buffer a PNG is gathered in, between two small ones.
TEST_F(Writers, PngImagesOfAnySizeReadBackOneAfterAnother) {
  struct Case {
    int width, height;
  };
  const Case kCases[] = {{64, 48}, {1024, 768}, {8, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> palette = MakePalette(5);
    const std::vector<PALETTEENTRY> colors = AsRead(palette);
    std::vector<uint8_t> pixels(static_cast<size_t>(c.width) * c.height);
    // A fixed seed gives the same noise on every run. The top byte is used because the low bits of
    // such a generator repeat quickly. Noise hardly compresses, so the 1024 x 768 image stays
    // close to its 786432 raw bytes.
    uint32_t state = 12345;
    for (uint8_t& p : pixels) {
      state = state * 1103515245u + 12345u;
      p = static_cast<uint8_t>(state >> 24);
    }
    const std::string path = Path("frame.png");
    const ImageFrame image{c.width, c.height, pixels.data(), pixels.size(), colors.data()};
    // Read back with no FinishImages in between: the file must be complete when the call returns.
    ASSERT_EQ(WritePngImage(path.c_str(), image), ImageStatus::kOk);
    // ExpectedRgb takes bottom-up rows; the PNG is top-down like the surface.
    std::vector<uint8_t> bottom_up(pixels.size());
    for (int row = 0; row < c.height; ++row) {
      std::memcpy(&bottom_up[static_cast<size_t>(row) * c.width],
                  &pixels[static_cast<size_t>(c.height - 1 - row) * c.width], c.width);
    }
    CommandResult decoded =
        media_check::Run({"ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_TRUE(std::vector<uint8_t>(decoded.out.begin(), decoded.out.end()) ==
                ExpectedRgb(bottom_up, c.width, c.height, palette));
  }
}

TEST_F(Writers, GifImagesReadBackWithGiflib) {
  const int kW = 64, kH = 40;
  // GIF mode keeps the colours as read: red, green, blue, flags.
  std::vector<PALETTEENTRY> colors(256);
  for (int i = 0; i < 256; ++i) {
    // Three different ramps, so exchanged channels show: entry 100 is 100, 155 and 188, the last
    // being 700 modulo 256.
    colors[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
  }
  std::vector<uint8_t> pixels = MakeFrame(kW, kH, 2);  // taken top-down
  std::string path = Path("frame.gif");
  const ImageFrame frame{kW, kH, pixels.data(), pixels.size(), colors.data()};
  ASSERT_EQ(WriteGifImage(path.c_str(), frame), ImageStatus::kOk);

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr) << GifErrorString(error);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, kW);
  EXPECT_EQ(gif->SHeight, kH);
  ASSERT_EQ(gif->ImageCount, 1);
  const SavedImage& image = gif->SavedImages[0];
  EXPECT_EQ(image.ImageDesc.Width, kW);
  EXPECT_EQ(image.ImageDesc.Height, kH);
  // In a GIF an image's own colour table takes precedence over the screen's, and either is a valid
  // place for the writer to put the colours.
  const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
  ASSERT_NE(map, nullptr);
  // Fatal, because the loop below indexes 256 entries.
  ASSERT_EQ(map->ColorCount, 256);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(map->Colors[i].Red, colors[i].peRed);
    EXPECT_EQ(map->Colors[i].Green, colors[i].peGreen);
    EXPECT_EQ(map->Colors[i].Blue, colors[i].peBlue);
  }
  // giflib unpacks the image to one byte per pixel, top row first, so it can be compared with the
  // input without turning it over.
  EXPECT_TRUE(std::vector<uint8_t>(image.RasterBits, image.RasterBits + kW * kH) == pixels);
  DGifCloseFile(gif, &error);
}

TEST_F(Writers, ResetsGiveFreshState) {
  ASSERT_EQ(OpenSoundFile(Path("reset.avi").c_str()), AVIERR_OK);
  // These lines move the state away from its defaults while a file is open, so each check after
  // the reset can fail if its value was not put back.
  ForceThirtyFps();
  captureSettings.saveEnabled = false;
  captureCounters.frameCounter = 9;
  sampleRate = 8000;
  ResetCaptureLibrary();
  EXPECT_FALSE(OutputFilesOpen());
  EXPECT_EQ(ProbeStreams(Path("reset.avi")).size(), 1u);  // finished when reset
  EXPECT_EQ(videoStreamInfo.dwScale, 66728u);
  EXPECT_EQ(sampleRate, 22050);
  EXPECT_TRUE(captureSettings.saveEnabled);
  EXPECT_STREQ(captureSettings.inputName, "kestra.zfx");
  EXPECT_EQ(captureCounters.frameCounter, 0);
  // 640 x 480 at one byte per pixel, the size a stream gets when no frame size was ever set.
  EXPECT_EQ(frameFormat.biSizeImage, 307200u);
}

}  // namespace

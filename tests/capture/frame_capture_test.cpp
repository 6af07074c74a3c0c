// Frame capture through the primary surface's wrapper over the platform's
// software display: AVI positions, black frames and format changes, splits,
// the blanked-palette frames of partial changes, frames of another size, and
// the BMP and GIF images. Outputs are read back by ffprobe, ffmpeg and giflib.
#include <gif_lib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/le_bytes.h"
#include "capture/General.h"
#include "capture/avi.h"
#include "capture/frame_capture.h"
#include "engine/movie.h"
#include "platform/avifile/avifile_internal.h"
#include "platform/core/process_status.h"
#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

using cinerun::testing::FailCalls;
using cinerun::testing::FaultPoint;
using cinerun::testing::MessageBoxes;

// One byte per pixel gives 2048 bytes a frame, the packet size expected of an uncompressed AVI.
// The width is a multiple of four, so DIB rows carry no padding.
constexpr int kWidth = 64;
constexpr int kHeight = 32;
constexpr int64_t kFrameBytes = kWidth * kHeight;

// rgb24 of a frame shown with `colors`.
std::vector<uint8_t> Rgb(const std::vector<uint8_t>& pixels, const std::vector<PALETTEENTRY>& colors) {
  std::vector<uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  // Pixels are palette indexes, so `colors` needs an entry for each value that occurs.
  for (uint8_t p : pixels) {
    rgb.push_back(colors[p].peRed);
    rgb.push_back(colors[p].peGreen);
    rgb.push_back(colors[p].peBlue);
  }
  return rgb;
}

std::vector<PALETTEENTRY> Black() { return std::vector<PALETTEENTRY>(256, PALETTEENTRY{0, 0, 0, 0}); }

// `base` with entries [first, first + count) taken from `from`.
std::vector<PALETTEENTRY> Mixed(std::vector<PALETTEENTRY> base, const std::vector<PALETTEENTRY>& from, uint32_t first,
                                uint32_t count) {
  // `base` is a copy, so the caller's palette stays as it was. Mixed(a_, b_, 16, 32) replaces
  // entries 16 to 47 and keeps the other 224.
  for (uint32_t i = first; i < first + count; ++i) base[i] = from[i];
  return base;
}

std::vector<int64_t> Sizes(const std::vector<Packet>& packets) {
  std::vector<int64_t> sizes;
  for (const Packet& p : packets) sizes.push_back(p.size);
  return sizes;
}

// Positions that hold a frame (the empty chunks of the gaps are not packets).
std::vector<int64_t> Positions(const std::vector<Packet>& packets) {
  std::vector<int64_t> positions;
  for (const Packet& p : packets) positions.push_back(p.pts);
  return positions;
}

// Holds one Display and the frames and palettes the tests share. The values are chosen so that a
// wrong frame, a wrong palette or a wrong order changes the decoded pixels.
class FrameCaptureTest : public CaptureTest {
 protected:
  void TearDown() override {
    // Closed while the working directory and the library are still there; the base class then
    // resets the library and deletes the directory. Closing again after a test's own Close does
    // nothing.
    display_.Close();
    CaptureTest::TearDown();
  }
  // The frames shown in the AVI file, as ffmpeg decodes its packets.
  std::vector<std::vector<uint8_t>> Decoded(const std::string& file) { return DecodeFrames(file, kWidth, kHeight); }

  Display display_;
  // Entry 0 is black here but (100, 100, 100) in b_. A frame of index 0 therefore decodes to grey
  // under b_, which shows which palette the black frame carries.
  const std::vector<PALETTEENTRY> a_ = RampPalette(0);
  const std::vector<PALETTEENTRY> b_ = RampPalette(100);
  // Over seeds 1 to 6 the pixel values run from 1 to 63 + 31 + 6 = 100. Entries 0 to 127 thus
  // cover every pixel of these frames, and a change of that range alone recolours whole pictures.
  const std::vector<uint8_t> f1_ = PatternFrame(kWidth, kHeight, 1);
  const std::vector<uint8_t> f2_ = PatternFrame(kWidth, kHeight, 2);
  const std::vector<uint8_t> f3_ = PatternFrame(kWidth, kHeight, 3);
  const std::vector<uint8_t> f4_ = PatternFrame(kWidth, kHeight, 4);
  const std::vector<uint8_t> f5_ = PatternFrame(kWidth, kHeight, 5);
  const std::vector<uint8_t> f6_ = PatternFrame(kWidth, kHeight, 6);
  // What the capture writes as its black frame: index 0 everywhere, whatever colour entry 0 has.
  const std::vector<uint8_t> zeros_ = std::vector<uint8_t>(kFrameBytes, 0);
};

// Frame n belongs at position n - 1. A new palette brings one black frame, placed just before the
// first frame captured with its new colours: frame 2 goes to position 1, so the black frame takes
// position 0 and the blanked frame 1 is not stored.
TEST_F(FrameCaptureTest, SteadyPaletteStartsWithOneBlackFrame) {
  Start({"-log", "m.zfx"});
  display_.Open(kWidth, kHeight);
  // The engine shows the first palette with the first frame: blanked, then set.
  EXPECT_EQ(display_.ShowFrame(f1_, 0, 256, a_), DD_OK);
  EXPECT_EQ(frameDroppedFlag, 1);
  // Cleared by hand, so that the next check proves the second blit sets the flag too.
  frameDroppedFlag = 0;
  EXPECT_EQ(display_.ShowFrame(f2_), DD_OK);
  EXPECT_EQ(frameDroppedFlag, 1);
  EXPECT_EQ(display_.ShowFrame(f3_), DD_OK);
  EXPECT_EQ(display_.ShowFrame(f4_), DD_OK);
  // The file is complete only once the primary surface is released, so nothing is read back before
  // this.
  display_.Close();
  EXPECT_EQ(captureCounters.frameCounter, 4);

  // Position 0: the black frame carrying the palette; frame 1 was shown black.
  const std::vector<Packet> packets = VideoPackets("m.avi");
  EXPECT_EQ(Positions(packets), (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(Sizes(packets), (std::vector<int64_t>{kFrameBytes, kFrameBytes, kFrameBytes, kFrameBytes}));
  const auto frames = Decoded("m.avi");
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], Rgb(zeros_, a_));
  EXPECT_EQ(frames[1], Rgb(f2_, a_));
  EXPECT_EQ(frames[2], Rgb(f3_, a_));
  EXPECT_EQ(frames[3], Rgb(f4_, a_));
  // About 14.99 frames a second, or 66.728 ms for each frame.
  EXPECT_EQ(ProbeStreamField("m.avi", "v:0", "r_frame_rate"), "125000/8341");
  // Blanking and restoring the palette are two calls, yet they must be logged as one change.
  const std::vector<std::string> changes = LinesStartingWith(LogLines(), "Frame ");
  EXPECT_EQ(changes, (std::vector<std::string>{"Frame 1: palette changed"}));
}

// Frames 3 and 4 leave positions 2 and 3 empty instead of closing the gap, so the later frames
// keep their times. Frame 5 is blitted while blanked, and the black frame in b_ takes its
// position, 4.
TEST_F(FrameCaptureTest, FadeToBlackAndBack) {
  Start({"-log", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  display_.ShowFrame(f3_, 0, 256, Black());  // fades out
  display_.ShowFrame(f4_);                   // black
  display_.ShowFrame(f5_, 0, 256, b_);       // back, shown blanked
  display_.ShowFrame(f6_);
  display_.Close();

  // Black frames are not written: their positions stay empty, and the black
  // frame with the new colours goes where frame 5 was shown.
  const std::vector<Packet> packets = VideoPackets("m.avi");
  EXPECT_EQ(Positions(packets), (std::vector<int64_t>{0, 1, 4, 5}));
  EXPECT_EQ(Sizes(packets), (std::vector<int64_t>{kFrameBytes, kFrameBytes, kFrameBytes, kFrameBytes}));
  const auto frames = Decoded("m.avi");
  // The pictures are checked from both ends, so the test holds whether or not the decoder adds
  // some for the empty positions.
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames.front(), Rgb(zeros_, a_));
  EXPECT_EQ(frames[1], Rgb(f2_, a_));
  EXPECT_EQ(frames[frames.size() - 2], Rgb(zeros_, b_));
  EXPECT_EQ(frames.back(), Rgb(f6_, b_));
  // The change to all black has no line of its own; only changes that bring colours are logged
  // here.
  EXPECT_EQ(LinesStartingWith(LogLines(), "Frame "),
            (std::vector<std::string>{"Frame 1: palette changed", "Frame 5: palette changed"}));
}

// No blanked frame precedes this change, so there is no spare position for the black frame. It
// belongs just before frame 3, at position 1, and replaces the picture of frame 2 that was already
// stored there.
TEST_F(FrameCaptureTest, APaletteChangeAfterAStepThatShowedNothingColoursItsBlackFrame) {
  Start({"-log", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  // A step with opAuxData changes the palette at once and shows no frame.
  ASSERT_EQ(display_.palette->SetEntries(0, 0, 256, const_cast<PALETTEENTRY*>(b_.data())), DD_OK);
  display_.ShowFrame(f3_);
  display_.ShowFrame(f4_);
  display_.Close();

  // Frame 2's position gets the black frame, coloured by the new palette.
  EXPECT_EQ(Positions(VideoPackets("m.avi")), (std::vector<int64_t>{0, 1, 2, 3}));
  const auto frames = Decoded("m.avi");
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0], Rgb(zeros_, a_));
  // Index 0 in b_ is (100, 100, 100), so this picture is grey, and frame 2 is gone from the file.
  EXPECT_EQ(frames[1], Rgb(zeros_, b_));
  EXPECT_EQ(frames[2], Rgb(f3_, b_));
  EXPECT_EQ(frames[3], Rgb(f4_, b_));
  EXPECT_EQ(LinesStartingWith(LogLines(), "Frame "),
            (std::vector<std::string>{"Frame 1: palette changed", "Frame 2: palette changed"}));
}

// With -fades seven blits give seven packets at positions 0 to 6: no black frames are added, no
// positions are left empty and nothing is replaced. A frame blitted while blanked is stored with
// the colours set right after it, as frame 1 with a_.
TEST_F(FrameCaptureTest, FadesKeepEveryFrameAsItWasSeen) {
  Start({"-log", "-fades", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);        // shown blanked, written with a
  display_.ShowFrame(f2_);
  display_.ShowFrame(f3_, 0, 256, Black());   // fades out
  display_.ShowFrame(f4_);                    // black on screen
  display_.ShowFrame(f5_, 0, 128, b_);        // partly back
  display_.ShowFrame(f6_);
  ASSERT_EQ(display_.palette->SetEntries(0, 0, 256, const_cast<PALETTEENTRY*>(a_.data())), DD_OK);  // no frame
  display_.ShowFrame(f1_);
  display_.Close();

  // Entries 128 to 255 stay black, but no pixel of frames 5 and 6 is above 100, so both pictures
  // appear wholly in b_.
  const std::vector<PALETTEENTRY> partly = Mixed(Black(), b_, 0, 128);
  const std::vector<std::vector<uint8_t>> want = {Rgb(f1_, a_),      Rgb(f2_, a_),      Rgb(f3_, Black()),
                                                  Rgb(f4_, Black()), Rgb(f5_, partly),  Rgb(f6_, partly),
                                                  Rgb(f1_, a_)};
  EXPECT_EQ(Positions(VideoPackets("m.avi")), (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Decoded("m.avi"), want);
  // -count_frames decodes the stream to count it, so the seven pictures are confirmed apart from
  // the packet list.
  EXPECT_EQ(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                       "-of csv=p=0 m.avi"),
            "7\n");
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(LinesStartingWith(lines, "\tkeeping fades"),
            (std::vector<std::string>{"\tkeeping fades, every shown frame is saved"}));
  // The palette call after frame 6 showed nothing, so its change is logged with the next frame, 7.
  EXPECT_EQ(LinesStartingWith(lines, "Frame "),
            (std::vector<std::string>{"Frame 1: palette changed", "Frame 3: palette changed",
                                      "Frame 5: palette changed", "Frame 7: palette changed"}));
}

// The values of frame 3 run from 3 to 97, so blanking entries 0 to 127 blackens all of it although
// half the palette keeps its colours. As after a full change, position 2 gets the black frame, now
// in the mixed palette.
TEST_F(FrameCaptureTest, PartialPaletteChangeBehavesAsAFullOne) {
  Start({"-log", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  const std::vector<PALETTEENTRY> mixed = Mixed(a_, b_, 0, 128);
  display_.ShowFrame(f3_, 0, 128, b_);  // shown with entries 0..127 black
  display_.ShowFrame(f4_);
  display_.ShowFrame(f5_);
  display_.Close();

  // Nothing overwritten, nothing written with the blanked colours.
  const std::vector<Packet> packets = VideoPackets("m.avi");
  EXPECT_EQ(Positions(packets), (std::vector<int64_t>{0, 1, 2, 3, 4}));
  const auto frames = Decoded("m.avi");
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_EQ(frames[0], Rgb(zeros_, a_));
  EXPECT_EQ(frames[1], Rgb(f2_, a_));
  EXPECT_EQ(frames[2], Rgb(zeros_, mixed));
  EXPECT_EQ(frames[3], Rgb(f4_, mixed));
  EXPECT_EQ(frames[4], Rgb(f5_, mixed));
}

// Blanking entries 16 to 47 and restoring them are two palette calls around one blit. They must
// start one part, not two, so m_03.avi must not exist.
TEST_F(FrameCaptureTest, PartialPaletteChangeStartsOneSplitPart) {
  Start({"-log", "-split", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  display_.ShowFrame(f3_, 16, 32, b_);
  display_.ShowFrame(f4_);
  display_.Close();
  EXPECT_TRUE(FileExists("m_01.avi"));
  EXPECT_TRUE(FileExists("m_02.avi"));
  EXPECT_FALSE(FileExists("m_03.avi"));
  EXPECT_FALSE(FileExists("m.avi"));
  const std::vector<std::string> lines = LogLines();
  // The number logged is the position the black frame would have in an unsplit file: 0 for the
  // change at frame 1 and 2 for the one at frame 3.
  EXPECT_EQ(LinesStartingWith(lines, "Palette changed."),
            (std::vector<std::string>{"Palette changed. Saved 0 frames.", "Palette changed. Saved 2 frames."}));
  EXPECT_EQ(LinesStartingWith(lines, "Starting "), (std::vector<std::string>{"Starting m_01.avi", "Starting m_02.avi"}));
  // Positions restart in every part: the black frame at 0, the first real frame at 1.
  const auto first = Decoded("m_01.avi");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1], Rgb(f2_, a_));
  const auto second = Decoded("m_02.avi");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], Rgb(zeros_, Mixed(a_, b_, 16, 32)));
  EXPECT_EQ(second[1], Rgb(f4_, Mixed(a_, b_, 16, 32)));
  // The name of the last part stays in the settings after the files are closed.
  EXPECT_STREQ(captureSettings.outputName, "m_02.avi");
}

// Eleven palette changes, alternating between a_ and b_ so that each differs from the one before,
// start eleven parts. The numbers run on from 09 to 10 without a gap.
TEST_F(FrameCaptureTest, SplitNumbersGrowPastTwoDigits) {
  Start({"-log", "-split", "m.zfx"});
  display_.Open(kWidth, kHeight);
  for (int change = 0; change < 11; ++change) {
    display_.ShowFrame(f1_, 0, 256, change % 2 == 0 ? a_ : b_);
    display_.ShowFrame(f2_);
  }
  display_.Close();
  for (const char* name : {"m_01.avi", "m_09.avi", "m_10.avi", "m_11.avi"}) EXPECT_TRUE(FileExists(name)) << name;
  EXPECT_FALSE(FileExists("m_12.avi"));
  EXPECT_EQ(captureCounters.splitPart, 11);
  const std::vector<std::string> starts = LinesStartingWith(LogLines(), "Starting ");
  ASSERT_EQ(starts.size(), 11u);
  // Parts count from 1 and this list from 0, so index 9 is part 10.
  EXPECT_EQ(starts[9], "Starting m_10.avi");
  // The last round is number 10, an even one, so its part has the colours of a_.
  EXPECT_EQ(Decoded("m_11.avi").back(), Rgb(f2_, a_));
}

// The colours are in place before the first blit, so frame 1 is seen properly and must be kept.
// The black frame then belongs before position 0; in a split part, where positions restart, it has
// a place and the logged frame number is 1 instead of 0.
TEST_F(FrameCaptureTest, PaletteAlreadySetBeforeTheFirstFrame) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;
    std::vector<std::string> lines;  // "Palette changed", "Starting" and "Frame" lines
  };
  const Case cases[] = {
      // The black frame goes to position -1, so the first frame is at 0.
      {"avi", {"-log", "m.zfx"}, "m.avi", {"Frame 0: palette changed"}},
      {"split",
       {"-log", "-split", "m.zfx"},
       "m_01.avi",
       {"Palette changed. Saved -1 frames.", "Starting m_01.avi", "Frame 1: palette changed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restart skips this fixture's TearDown, so each round closes the display itself while the old
    // platform and directory still exist.
    display_.Close();
    Restart();
    Start(c.arguments);
    display_.Open(kWidth, kHeight);
    ASSERT_EQ(display_.palette->SetEntries(0, 0, 256, const_cast<PALETTEENTRY*>(a_.data())), DD_OK);
    display_.ShowFrame(f1_);
    display_.ShowFrame(f2_);
    display_.Close();
    std::vector<std::string> lines;
    // One pass over the log keeps the three kinds of line in their written order, which a separate
    // search for each prefix would lose.
    for (const std::string& line : LogLines()) {
      if (line.rfind("Palette", 0) == 0 || line.rfind("Starting", 0) == 0 || line.rfind("Frame ", 0) == 0) {
        lines.push_back(line);
      }
    }
    EXPECT_EQ(lines, c.lines);
    const auto frames = Decoded(c.file);
    // The last two pictures are compared, so a black frame before them neither helps nor harms.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2], Rgb(f1_, a_));
    EXPECT_EQ(frames.back(), Rgb(f2_, a_));
  }
}

// The first part of take.avi would be take_01.avi, which is the movie being played. Three frames
// are shown but only one message box may appear, and the movie's bytes must be unchanged
// afterwards.
TEST_F(FrameCaptureTest, SplitPartNamedAsTheMovieRefusesTheWholeCapture) {
  // The movie's own name is the first part's: nothing is captured, nothing emptied.
  const std::vector<uint8_t> movie = MovieHeaderBytes();
  WriteFile("take_01.avi", movie);
  Start({"-log", "-split", "take_01.avi", "take.avi"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  display_.ShowFrame(f3_);
  display_.Close();
  const auto boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot create output file:\r\ntake_01.avi");
  EXPECT_EQ(ReadFile("take_01.avi"), std::string(movie.begin(), movie.end()));
  EXPECT_EQ(LinesStartingWith(LogLines(), "Starting "), std::vector<std::string>{});
  // The sound file is refused as well, although its own name does not clash with the movie.
  EXPECT_FALSE(FileExists("take.wav"));
  EXPECT_FALSE(FileExists("take_02.avi"));
}

// The part number goes up even when a part cannot be created, so frames 2, 3 and 4 try 01, 02 and
// 03. The blanked frame 1 tries none, which makes four boxes with the one for the sound. The blits
// themselves still succeed.
TEST_F(FrameCaptureTest, SplitIntoAMissingDirectoryShowsAnErrorOnEveryFrame) {
  Start({"-split", "m.zfx", "missing/out.avi"});
  ASSERT_EQ(MessageBoxes().size(), 1u);  // the sound track
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  EXPECT_EQ(display_.ShowFrame(f2_), DD_OK);
  EXPECT_EQ(display_.ShowFrame(f3_), DD_OK);
  EXPECT_EQ(display_.ShowFrame(f4_), DD_OK);
  display_.Close();
  const auto boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[1].text, "Cannot create output file:\r\nmissing/out_01.avi");
  EXPECT_EQ(boxes[2].text, "Cannot create output file:\r\nmissing/out_02.avi");
  EXPECT_EQ(boxes[3].text, "Cannot create output file:\r\nmissing/out_03.avi");
  EXPECT_EQ(boxes[3].caption, "Error");
}

TEST_F(FrameCaptureTest, CountingWithoutSaving) {
  Start({"-nosave", "m.zfx"});
  display_.Open(kWidth, kHeight);
  // The capture would fail every lock it made; it makes none.
  cinerun::testing::FailAlways(FaultPoint::kSurfaceLock);
  // Blits are made directly here: ShowFrame locks the front surface to fill it, and that lock
  // would fail as well.
  RECT area{0, 0, kWidth, kHeight};
  EXPECT_EQ(display_.primary->Blt(&area, display_.front, &area, 0, nullptr), DD_OK);
  EXPECT_EQ(display_.primary->Blt(&area, display_.front, &area, 0, nullptr), DD_OK);
  // Blits to other surfaces do not count.
  EXPECT_EQ(display_.front->Blt(&area, display_.front, &area, 0, nullptr), DD_OK);
  cinerun::testing::ClearFailures();
  // Two of the three blits went to the primary surface, and only those count. The flag below stays
  // 0, unlike in a run that saves.
  EXPECT_EQ(captureCounters.frameCounter, 2);
  EXPECT_EQ(frameDroppedFlag, 0);
  display_.Close();
  EXPECT_FALSE(FileExists("m.avi"));
}

// A failure inside the capture must not reach the caller of Blt, and a failure of the platform's
// blit must reach it unchanged. The two numbers given to FailCalls are the calls let through first
// and the calls that then fail.
TEST_F(FrameCaptureTest, ForwardedResultAndFailuresOfTheCapture) {
  Start({"-log", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  // The capture's lock is the second lock of a frame (the first fills it).
  FailCalls(FaultPoint::kSurfaceLock, 1, 1, DDERR_SURFACEBUSY);
  EXPECT_EQ(display_.ShowFrame(f2_), DD_OK);
  // The platform's own result comes back unchanged, and the frame still counts.
  FailCalls(FaultPoint::kBlt, 0, 1, DDERR_WASSTILLDRAWING);
  EXPECT_EQ(display_.ShowFrame(f3_), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(display_.ShowFrame(f4_), DD_OK);
  display_.Close();
  // All four blits count, including the one whose capture failed and the one that itself failed,
  // so later frames keep their positions.
  EXPECT_EQ(captureCounters.frameCounter, 4);
  // Frame 2 was not captured, so the palette change is seen at frame 3: its
  // black frame takes frame 2's position. Frame 3 is captured from its source
  // although its blit failed.
  const std::vector<Packet> packets = VideoPackets("m.avi");
  // Position 0 stays empty: the black frame waits for the first frame captured in the new colours,
  // which is frame 3.
  EXPECT_EQ(Positions(packets), (std::vector<int64_t>{1, 2, 3}));
  const auto frames = Decoded("m.avi");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[1], Rgb(f3_, a_));
}

// A frame that cannot be written is the case where Blt's result does change: the caller gets
// DDERR_SURFACELOST. The next frame, after room is made again, must succeed.
TEST_F(FrameCaptureTest, FailedFrameWriteLosesTheSurface) {
  // The disk fills at a size read from the file: every write must be in it.
  const int write_behind = AviSetWriteBehindForTesting(0);
  Start({"-log", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  EXPECT_EQ(display_.ShowFrame(f2_), DD_OK);
  // A full disk: writes beyond the current size fail.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct stat info {};
  ASSERT_EQ(stat("m.avi", &info), 0);
  // Crossing the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves the
  // write to fail with an error the capture can report.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  // A frame needs 2048 bytes and only 100 are left, so the next one cannot fit. The hard limit is
  // untouched, which allows the soft one to be raised again.
  tight.rlim_cur = static_cast<rlim_t>(info.st_size) + 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const HRESULT result = display_.ShowFrame(f3_);
  // Taken right after the failure, since frame 4 moves the counter on before the log is checked.
  const int32_t failed_frame = captureCounters.frameCounter;
  // Lifted before the result is checked, so that frame 4, the log and the rest of the file can be
  // written.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(result, DDERR_SURFACELOST);
  EXPECT_EQ(display_.ShowFrame(f4_), DD_OK);
  display_.Close();
  const std::vector<std::string> failures = LinesStartingWith(LogLines(), std::to_string(failed_frame) + ": ");
  EXPECT_EQ(failures, (std::vector<std::string>{std::to_string(failed_frame) + ": Cannot write frame data"}));
  // The setting outlasts this test's library reset unless put back, so the value returned at the
  // start is restored.
  AviSetWriteBehindForTesting(write_behind);
}

// A stream has one size, set here at 64 x 32. The 32 x 16 frame is logged as a failed write under
// its number, 3, and the stream keeps its width and its two packets.
TEST_F(FrameCaptureTest, FramesOfAnotherSizeAreNotWrittenIntoTheStream) {
  Start({"-log", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  // An assertion inside ReplaceFront returns only from that helper; this wrapper ends the test as
  // well, before a null surface could be used.
  ASSERT_NO_FATAL_FAILURE(display_.ReplaceFront(32, 16));
  display_.ShowFrame(PatternFrame(32, 16, 9));
  display_.Close();
  EXPECT_EQ(LinesStartingWith(LogLines(), "3: "), (std::vector<std::string>{"3: Cannot write frame data"}));
  EXPECT_EQ(ProbeStreamField("m.avi", "v:0", "width"), "64");
  EXPECT_EQ(Positions(VideoPackets("m.avi")), (std::vector<int64_t>{0, 1}));
}

// With -split a change of size starts a new part even though the palette stays a_. The new part
// opens with its own black frame, now 32 x 16, so the small frame is the second picture.
TEST_F(FrameCaptureTest, FramesOfAnotherSizeStartANewSplitPart) {
  Start({"-log", "-split", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  ASSERT_NO_FATAL_FAILURE(display_.ReplaceFront(32, 16));
  const std::vector<uint8_t> small = PatternFrame(32, 16, 9);
  display_.ShowFrame(small);
  display_.Close();
  EXPECT_EQ(ProbeStreamField("m_01.avi", "v:0", "width"), "64");
  EXPECT_EQ(ProbeStreamField("m_02.avi", "v:0", "width"), "32");
  const auto frames = DecodeFrames("m_02.avi", 32, 16);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], Rgb(small, a_));
}

// Creating any off-screen surface updates frameFormat, so the format can describe a surface other
// than the one being blitted. The size has to come from the blit's source: 16 x 8 is 128 bytes,
// while the format now stands for 2048.
TEST_F(FrameCaptureTest, EachFrameIsBoundedByItsOwnSurface) {
  Start({"-log", "m.zfx"});
  display_.Open(16, 8);  // fixes the stream at 16 x 8
  // A later, larger surface makes the frame format larger than the blit's source.
  DDSURFACEDESC desc = OffscreenDesc(kWidth, kHeight);
  IDirectDrawSurface* large = nullptr;
  ASSERT_EQ(display_.draw->CreateSurface(&desc, &large, nullptr), DD_OK);
  EXPECT_EQ(frameFormat.biWidth, kWidth);
  const std::vector<uint8_t> small = PatternFrame(16, 8, 3);
  display_.ShowFrame(small, 0, 256, a_);
  display_.ShowFrame(small);
  RECT area{0, 0, 16, 8};
  // The rectangle matches the stream, but the source surface is 64 x 32, so this frame is refused
  // and logged as number 3.
  EXPECT_EQ(display_.primary->Blt(&area, large, &area, 0, nullptr), DD_OK);
  large->Release();
  display_.Close();
  EXPECT_EQ(ProbeStreamField("m.avi", "v:0", "width"), "16");
  const auto frames = DecodeFrames("m.avi", 16, 8);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], Rgb(small, a_));
  EXPECT_EQ(LinesStartingWith(LogLines(), "3: "), (std::vector<std::string>{"3: Cannot write frame data"}));
}

// BMP: 1078-byte header, BGR0 palette, rows bottom-up.
void ExpectBmp(const std::string& file, const std::vector<uint8_t>& pixels, const std::vector<PALETTEENTRY>& colors,
               int width, int height) {
  const std::string bytes = ReadFile(file);
  // The header is 14 bytes for the file, 40 for the image and 256 x 4 for the palette, 1078 in
  // all. A 64 x 32 image makes 3126 bytes. Stopping here keeps the offsets below within the
  // string.
  ASSERT_EQ(bytes.size(), 1078u + static_cast<size_t>(width) * height) << file;
  auto u32 = [&bytes](size_t at) { return base::LoadU32Le(reinterpret_cast<const uint8_t*>(bytes.data()) + at); };
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  // Offset 2 holds the file size, 10 the start of the pixels, 18 the width and 22 the height; a
  // positive height means the bottom row comes first.
  EXPECT_EQ(u32(2), bytes.size());
  EXPECT_EQ(u32(10), 1078u);
  EXPECT_EQ(u32(18), static_cast<uint32_t>(width));
  EXPECT_EQ(u32(22), static_cast<uint32_t>(height));
  for (int i = 0; i < 256; ++i) {
    // The palette follows the 14 + 40 header bytes, so entry 1 starts at 58.
    const size_t at = 54 + 4 * static_cast<size_t>(i);
    ASSERT_EQ(static_cast<uint8_t>(bytes[at]), colors[i].peBlue) << i;
    ASSERT_EQ(static_cast<uint8_t>(bytes[at + 1]), colors[i].peGreen) << i;
    ASSERT_EQ(static_cast<uint8_t>(bytes[at + 2]), colors[i].peRed) << i;
    ASSERT_EQ(bytes[at + 3], 0) << i;
  }
  for (int y = 0; y < height; ++y) {
    // Top row 0 is the last one stored: at 64 x 32 it starts at 1078 + 31 x 64 = 3062. Rows are
    // read without padding, so the width must be a multiple of four.
    const std::string row = bytes.substr(1078 + static_cast<size_t>(height - 1 - y) * width, width);
    ASSERT_EQ(row, std::string(pixels.begin() + y * width, pixels.begin() + (y + 1) * width)) << y;
  }
  // An independent reader agrees.
  const std::string rgb =
      RunCommand("ffmpeg -v error -i '" + file + "' -f rawvideo -pix_fmt rgb24 -");
  // ffmpeg gives the top row first, the order of `pixels`, so nothing is flipped here.
  const std::vector<uint8_t> want = Rgb(pixels, colors);
  EXPECT_EQ(rgb, std::string(want.begin(), want.end()));
}

// Checks the palette and the indexes separately, so an image with the right colours but renumbered
// entries still fails.
void ExpectGif(const std::string& file, const std::vector<uint8_t>& pixels, const std::vector<PALETTEENTRY>& colors,
               int width, int height) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  ASSERT_NE(gif, nullptr) << file << ": " << GifErrorString(error);
  // Reads the whole file into memory; the image count and the raster below exist only after it.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  EXPECT_EQ(gif->SWidth, width);
  EXPECT_EQ(gif->SHeight, height);
  ASSERT_EQ(gif->ImageCount, 1);
  const SavedImage& image = gif->SavedImages[0];
  // An image's own colour map takes precedence over the file's, so either way of storing the
  // palette passes.
  const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->ColorCount, 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(map->Colors[i].Red, colors[i].peRed) << i;
    EXPECT_EQ(map->Colors[i].Green, colors[i].peGreen) << i;
    EXPECT_EQ(map->Colors[i].Blue, colors[i].peBlue) << i;
  }
  // Checked before the raster is read with the expected size, which could otherwise run past its
  // end.
  ASSERT_EQ(image.ImageDesc.Width, width);
  ASSERT_EQ(image.ImageDesc.Height, height);
  EXPECT_EQ(std::vector<uint8_t>(image.RasterBits, image.RasterBits + width * height), pixels);
  DGifCloseFile(gif, &error);
}

// PNG: an 8-bit palettised image with 256 colours and no transparency, as
// Pillow reads it, and the same RGB from ffmpeg's image2 reader.
void ExpectPng(const std::string& file, const std::vector<uint8_t>& pixels, const std::vector<PALETTEENTRY>& colors,
               int width, int height) {
  // Pillow prints two lines: the properties, expected as "PNG P 64 32 256 False" for these frames,
  // and the pixels as hex. Mode P shows that the file holds palette indexes rather than RGB.
  const std::string pillow = RunCommand(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
      "print(im.format, im.mode, im.size[0], im.size[1], len(im.getpalette()) // 3, 'transparency' in im.info); "
      "print(im.convert('RGB').tobytes().hex())\" '" + file + "'");
  std::vector<uint8_t> want = Rgb(pixels, colors);
  std::string want_hex;
  for (uint8_t byte : want) {
    char digits[3];
    // Two lower-case digits for each byte, matching Python's hex(): a 64 x 32 picture gives 2048 x
    // 3 x 2 = 12288 digits.
    std::snprintf(digits, sizeof digits, "%02x", byte);
    want_hex += digits;
  }
  EXPECT_EQ(pillow, "PNG P " + std::to_string(width) + " " + std::to_string(height) + " 256 False\n" + want_hex + "\n");
  const std::string rgb = RunCommand("ffmpeg -v error -f image2 -i '" + file + "' -f rawvideo -pix_fmt rgb24 -");
  EXPECT_EQ(rgb, std::string(want.begin(), want.end()));
}

// Image output has one file for each shown frame, with no black frames added or left out. The
// table crosses the three formats with hexadecimal or decimal names, with and without
// subdirectories.
TEST_F(FrameCaptureTest, EveryFrameBecomesAnImage) {
  enum Kind { kBmp, kGif, kPng };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    Kind kind;
    std::vector<std::string> files;  // frames 1 to 4
    // The name a fifth image would have; it must not exist, so a palette change may not add an
    // image.
    const char* fifth;
  };
  // Names have four hexadecimal or six decimal digits. The last case gives two formats: the later
  // one wins, and its capitals do not matter. The doubled slash of the flat cases names the same
  // file as a single one.
  const Case cases[] = {
      {"bmp_hex_subdirs", {"-bmp", "m.zfx"}, kBmp,
       {"m.bmps/00/0001.bmp", "m.bmps/00/0002.bmp", "m.bmps/00/0003.bmp", "m.bmps/00/0004.bmp"},
       "m.bmps/00/0005.bmp"},
      {"gif_decimal_subdirs", {"-gif", "-dec", "m.zfx"}, kGif,
       {"m.gifs/0000/000001.gif", "m.gifs/0000/000002.gif", "m.gifs/0000/000003.gif", "m.gifs/0000/000004.gif"},
       "m.gifs/0000/000005.gif"},
      {"gif_flat", {"-gif", "-nodirs", "m.zfx"}, kGif,
       {"m.gifs//0001.gif", "m.gifs//0002.gif", "m.gifs//0003.gif", "m.gifs//0004.gif"}, "m.gifs//0005.gif"},
      {"png_hex_subdirs", {"-png", "m.zfx"}, kPng,
       {"m.pngs/00/0001.png", "m.pngs/00/0002.png", "m.pngs/00/0003.png", "m.pngs/00/0004.png"},
       "m.pngs/00/0005.png"},
      {"png_decimal_flat", {"-bmp", "-PNG", "-dec", "-nodirs", "m.zfx"}, kPng,
       {"m.pngs//000001.png", "m.pngs//000002.png", "m.pngs//000003.png", "m.pngs//000004.png"},
       "m.pngs//000005.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display_.Close();
    Restart();
    Start(c.arguments);
    display_.Open(kWidth, kHeight);
    // Frame 1 is shown blanked: its image gets the colours set right after it.
    display_.ShowFrame(f1_, 0, 256, a_);
    display_.ShowFrame(f2_);
    // A partial change: frame 3's image has the colours it is seen with.
    display_.ShowFrame(f3_, 0, 128, b_);
    display_.ShowFrame(f4_, 0, 256, Black());
    display_.Close();
    const std::vector<PALETTEENTRY> mixed = Mixed(a_, b_, 0, 128);
    const std::vector<std::vector<uint8_t>> pixels = {f1_, f2_, f3_, f4_};
    // Frame 4 is entirely black yet has its image, whereas the AVI output leaves such a frame out.
    const std::vector<std::vector<PALETTEENTRY>> colors = {a_, a_, mixed, Black()};
    for (size_t i = 0; i < c.files.size(); ++i) {
      SCOPED_TRACE(c.files[i]);
      switch (c.kind) {
        case kBmp:
          ExpectBmp(c.files[i], pixels[i], colors[i], kWidth, kHeight);
          break;
        case kGif:
          ExpectGif(c.files[i], pixels[i], colors[i], kWidth, kHeight);
          break;
        case kPng:
          ExpectPng(c.files[i], pixels[i], colors[i], kWidth, kHeight);
          break;
      }
    }
    EXPECT_FALSE(FileExists(c.fifth));
    EXPECT_TRUE(FileExists("m.wav"));
  }
}

// A directory cannot be opened as the sound file, and that alone refuses the whole capture. One
// box appears at start-up, the run is marked as failed, and showing frames afterwards does not
// even create the image directory.
TEST_F(FrameCaptureTest, ADirectoryInTheSoundFilesPlaceRefusesTheCapture) {
  ASSERT_EQ(mkdir("m.wav", 0777), 0);
  Start({"-gif", "m.zfx"});
  ASSERT_EQ(MessageBoxes().size(), 1u);
  EXPECT_EQ(MessageBoxes()[0].text, "Cannot create output file:\r\nm.wav");
  EXPECT_TRUE(cinerun::platform::RunFailed());
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  display_.Close();
  EXPECT_FALSE(FileExists("m.gifs"));
}

// The movie lies exactly where the image of frame 2 would go. It must keep its bytes, one box must
// name it, and neither a later image nor the sound file may appear.
TEST_F(FrameCaptureTest, AnImageNamedAsTheMovieRefusesTheCapture) {
  ASSERT_EQ(mkdir("out.gifs", 0777), 0);
  ASSERT_EQ(mkdir("out.gifs/00", 0777), 0);
  std::vector<uint8_t> movie = MovieHeaderBytes();
  // Lengthened to 64 bytes with a filler, so the comparison covers more than the header.
  movie.resize(64, 0x42);
  WriteFile("out.gifs/00/0002.gif", movie);
  Start({"-log", "-gif", "out.gifs/00/0002.gif", "out.avi"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  display_.ShowFrame(f2_);
  display_.ShowFrame(f3_);
  display_.Close();
  EXPECT_EQ(ReadFile("out.gifs/00/0002.gif"), std::string(movie.begin(), movie.end()));
  const auto boxes = MessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot create output file:\r\nout.gifs/00/0002.gif");
  EXPECT_FALSE(FileExists("out.gifs/00/0003.gif"));
  EXPECT_FALSE(FileExists("out.wav"));
}

// The counter holds the last frame shown, so setting 254 makes the next one 255, or 00FF. The
// directory is the number without its last two hexadecimal digits: 0100 goes to 01, and 65536,
// which is 10000, goes to 100. Both names grow past their minimum width when needed.
TEST_F(FrameCaptureTest, ImageDirectoriesFollowTheFrameNumber) {
  Start({"-bmp", "m.zfx"});
  display_.Open(kWidth, kHeight);
  display_.ShowFrame(f1_, 0, 256, a_);
  captureCounters.frameCounter = 254;
  display_.ShowFrame(f2_);
  display_.ShowFrame(f3_);
  captureCounters.frameCounter = 65535;
  display_.ShowFrame(f4_);
  display_.Close();
  ExpectBmp("m.bmps/00/00FF.bmp", f2_, a_, kWidth, kHeight);
  ExpectBmp("m.bmps/01/0100.bmp", f3_, a_, kWidth, kHeight);
  ExpectBmp("m.bmps/100/10000.bmp", f4_, a_, kWidth, kHeight);
}

// An image blitted while entries are blanked is held back, since the call that restores its
// colours normally follows. These steps never make that call and check the two other events that
// write it: the next frame and the release of the primary surface.
TEST_F(FrameCaptureTest, AnImageWaitingForItsColoursIsWrittenAtTheNextFrameOrAtTheEnd) {
  Start({"-gif", "m.zfx"});
  display_.Open(kWidth, kHeight);
  // Blanked, but the restoring call never comes: written as shown.
  std::vector<PALETTEENTRY> zeros(256);
  ASSERT_EQ(display_.palette->SetEntries(0, 0, 256, const_cast<PALETTEENTRY*>(a_.data())), DD_OK);
  // Sixteen entries go black and stay so. ShowFrame cannot do this, because it restores what it
  // blanks.
  ASSERT_EQ(display_.palette->SetEntries(0, 0, 16, zeros.data()), DD_OK);
  display_.FillFront(f1_);
  RECT area{0, 0, kWidth, kHeight};
  ASSERT_EQ(display_.primary->Blt(&area, display_.front, &area, 0, nullptr), DD_OK);
  // The held image is not on disk yet.
  EXPECT_FALSE(FileExists("m.gifs/00/0001.gif"));
  display_.ShowFrame(f2_);
  // Written when frame 2 arrived, with entries 0 to 15 black and the rest from a_, as it was seen.
  ExpectGif("m.gifs/00/0001.gif", f1_, Mixed(a_, Black(), 0, 16), kWidth, kHeight);
  ASSERT_EQ(display_.palette->SetEntries(0, 0, 16, zeros.data()), DD_OK);
  display_.FillFront(f3_);
  ASSERT_EQ(display_.primary->Blt(&area, display_.front, &area, 0, nullptr), DD_OK);
  // No further frame comes, so closing has to write the held image of frame 3.
  display_.Close();
  ExpectGif("m.gifs/00/0003.gif", f3_, Mixed(a_, Black(), 0, 16), kWidth, kHeight);
}

// Where -fades has no effect the usual output must come out unchanged, and only the combination
// with -split says so on standard error.
TEST_F(FrameCaptureTest, FadesChangeNothingWithSplitOrImages) {
  enum Output { kSplitParts, kImages, kNothing };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string standard_error;
    Output output;
  };
  const Case cases[] = {
      {"split", {"-fades", "-split", "m.zfx"}, "cinerun: -fades: changes nothing with -split\n", kSplitParts},
      {"images", {"-gif", "-FADES", "m.zfx"}, "", kImages},
      {"without saving", {"-fades", "-nosave", "m.zfx"}, "", kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    display_.Close();
    Restart();
    // Only Start is covered: the capture has to end before the next round begins another.
    testing::internal::CaptureStderr();
    Start(c.arguments);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.standard_error);
    display_.Open(kWidth, kHeight);
    display_.ShowFrame(f1_, 0, 256, a_);
    display_.ShowFrame(f2_);
    display_.Close();
    EXPECT_FALSE(FileExists("m.avi"));
    if (c.output == kSplitParts) {
      // The part still opens with the black frame; had -fades taken effect, the first picture
      // would be f1_ in a_.
      EXPECT_EQ(Decoded("m_01.avi"), (std::vector<std::vector<uint8_t>>{Rgb(zeros_, a_), Rgb(f2_, a_)}));
    } else if (c.output == kImages) {
      ExpectGif("m.gifs/00/0001.gif", f1_, a_, kWidth, kHeight);
      ExpectGif("m.gifs/00/0002.gif", f2_, a_, kWidth, kHeight);
    }
  }
}

}  // namespace
}  // namespace capture_test

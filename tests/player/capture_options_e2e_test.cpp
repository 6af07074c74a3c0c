// End-to-end runs of the real cinerun program for the capture's additions:
// -fades (every shown frame in the AVI with the palette it was seen with),
// -png (one palettised PNG per frame), and the default AVI of a movie whose
// palette changes in a step that shows no frame. Outputs are read back by
// ffmpeg, ffprobe and Pillow and compared with the reference play.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/player/e2e_checks.h"
#include "tests/player/media_readers.h"
#include "tests/player/movies.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {
namespace {

namespace fs = std::filesystem;
using moviebuilder::BlockData;
using moviebuilder::MovieBuilder;
using moviebuilder::Rgb;

// Sizes are counted in blocks of 8 x 8 pixels, so this is a picture of 128 x 64; the checks
// multiply by 8u to get there.
constexpr uint16_t kWidthBlocks = 16, kHeightBlocks = 8;

// 6-bit colours: entry i of palette `seed`.
std::vector<Rgb> Palette(int seed, size_t count = 256) {
  std::vector<Rgb> colours(count);
  for (size_t i = 0; i < count; ++i) {
    // The remainders keep the channels in the 6-bit range: entry 10 of palette 2 is (24, 60, 37).
    // The pattern repeats after 64 entries, so pixel values 64 apart have the same colour. Going
    // from seed 1 to seed 2 shifts the channels by 7, 20 and 1, so no entry is left as it was.
    colours[i] = Rgb{static_cast<uint8_t>((i + 7 * seed) % 64), static_cast<uint8_t>((2 * i + 20 * seed) % 64),
                     static_cast<uint8_t>((3 * i + 5 + seed) % 64)};
  }
  return colours;
}

BlockData Blocks(int frame) {
  BlockData blocks;
  for (int y = 0; y < kHeightBlocks; ++y) {
    // Blocks are added row by row, one flat value for each. The cast wraps at 256: the last block
    // of frame 5 is 135 + 35 + 155 = 325, stored as 69.
    for (int x = 0; x < kWidthBlocks; ++x) blocks.Fill(static_cast<uint8_t>(x * 9 + y * 5 + frame * 31));
  }
  return blocks;
}

// 128 x 64 without sound: a first palette, a step with opAuxData that
// changes the whole palette and shows nothing, then a partial change.
std::vector<uint8_t> AuxPaletteMovie() {
  MovieBuilder movie;
  // 8341 times 8 gives 66728 microseconds a frame, just under 15 frames per second.
  movie.Header().Chunk(3).Timer(8341, 8).InitVideo(kWidthBlocks, kHeightBlocks, 1, 0, 2);
  const moviebuilder::BlockRect all{0, 0, kWidthBlocks, kHeightBlocks};
  const std::vector<Rgb> first = Palette(1), second = Palette(2), partial = Palette(3, 32);
  movie.SyncFrame().SetPalette(0, first).Frame17(all, 0, Blocks(0)).ShowFrame(0, 256).EndChunk();
  movie.Chunk(2).SyncFrame().Frame17(all, 1, Blocks(1)).ShowFrame().EndChunk();
  const uint8_t no_changes[2] = {0, 0};
  // This step has no Frame17, so the six steps give five shown frames. The first picture seen with
  // the second palette is Blocks(3) of the next step.
  movie.Chunk(2).SyncFrame().SetPalette(0, second).AuxData(no_changes).ShowFrame(0, 256).EndChunk();
  movie.Chunk(2).SyncFrame().Frame17(all, 1, Blocks(3)).ShowFrame().EndChunk();
  // The 32 colours replace entries 16 to 47, and ShowFrame names the same range. The other 224
  // entries keep the second palette, so the expected colours mix both changes.
  movie.Chunk(2).SyncFrame().SetPalette(16, partial).Frame17(all, 1, Blocks(4)).ShowFrame(16, 32).EndChunk();
  movie.Chunk(2).SyncFrame().Frame17(all, 1, Blocks(5)).ShowFrame().EndMovie();
  return movie.Build();
}

// Each shown frame at its own position, in the colours it was seen with.
AviPart EveryShownFrame(const std::vector<ShownFrame>& frames) {
  const std::vector<std::array<uint8_t, 768>> palettes = ImagePalettes(frames);
  AviPart part;
  for (size_t i = 0; i < frames.size(); ++i) {
    // The position is simply the index: with -fades no black frame is put in and no position is
    // skipped or used twice. Compare ExpectCapture, which gives the positions of the default AVI.
    part.frames.push_back(AviFrame{static_cast<int64_t>(i), ToRgb(frames[i].pixels, palettes[i]), false});
  }
  return part;
}

int CountedFrames(const fs::path& avi) {
  // With -count_frames ffprobe reads the stream through and counts what it gets, so the number
  // does not rest on a count stored in the file.
  const auto out = CaptureCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", avi.string()});
  // No movie has -1 frames, so a failed ffprobe shows up as a mismatch in the caller.
  if (!out.has_value()) return -1;
  return std::stoi(std::string(out->begin(), out->end()));
}

// The expectation is the engine's own play of the same bytes, turned to RGB with the palette each
// frame was seen with. The first movie brings fades and sound, the second the palette step without
// a picture, which must neither add an AVI frame nor lose its colours.
TEST(CinerunFades, EveryShownFrameIsWrittenWithThePaletteSeen) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    ReferencePlay play;
    const std::vector<uint8_t>* sound;  // the reference sound, when the movie has one
  };
  const TestMovie& small = Movie(SmallOptions());
  const std::vector<uint8_t> aux = AuxPaletteMovie();
  const Case cases[] = {
      {"fades to black and back, full and partial changes", small.bytes, small.play, &small.sound},
      {"a palette change in a step that shows nothing", aux, PlayReference(aux), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.play.last_result, -1);
    TempDir dir;
    WriteFileBytes(dir / "m.zfx", c.bytes);
    const RunResult run = RunCinerun({.args = {"-log", "-fades", "m.zfx"}, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_EQ(run.standard_error, "");
    // The exact list also proves that the sound made no separate m.wav.
    EXPECT_EQ(FilesBelow(dir.path()), (std::vector<std::string>{"clipnab.log", "m.avi", "m.zfx"}));

    ExpectAviVideo(dir / "m.avi", EveryShownFrame(c.play.frames), kWidthBlocks * 8u, kHeightBlocks * 8u);
    EXPECT_EQ(CountedFrames(dir / "m.avi"), static_cast<int>(c.play.frames.size()));
    if (c.sound != nullptr) ExpectSound(dir / "m.avi", *c.sound, 2, 22050);
    const std::vector<std::string> startup = StartupLines(LogLines(dir / "clipnab.log"));
    ASSERT_GE(startup.size(), 6u);
    EXPECT_EQ(startup[4], "\tsaving to AVI file m");
    EXPECT_EQ(startup[5], "\tkeeping fades, every shown frame is saved");
  }
}

TEST(CinerunAvi, APaletteChangeAfterAStepThatShowedNothingTakesEffectAtItsBlackFrame) {
  const std::vector<uint8_t> bytes = AuxPaletteMovie();
  const ReferencePlay play = PlayReference(bytes);
  ASSERT_EQ(play.last_result, -1);
  // Six steps, one of which shows nothing.
  ASSERT_EQ(play.frames.size(), 5u);
  TempDir dir;
  WriteFileBytes(dir / "m.zfx", bytes);
  const RunResult run = RunCinerun({.args = {"-log", "m.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;

  // The black frame of the change comes after the frame already written at
  // its position: the position holds what was written last.
  const ExpectedCapture want = ExpectCapture(play.frames, false, "m");
  // Keyed by position, so a later frame replaces an earlier one at the same place, and the walk
  // over the map gives the positions in rising order.
  std::map<int64_t, AviFrame> last;
  for (const AviFrame& f : want.parts[0].frames) last[f.position] = f;
  AviPart part;
  for (const auto& [position, frame] : last) part.frames.push_back(frame);
  // Without a position written twice the test would pass without touching the case it is for, so
  // the movie must keep producing one.
  ASSERT_LT(part.frames.size(), want.parts[0].frames.size()) << "no position is written twice";
  ExpectAviVideo(dir / "m.avi", part, kWidthBlocks * 8u, kHeightBlocks * 8u);
}

TEST(CinerunImages, PngFramesReadByPillowAndFfmpeg) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool hex, subdirs;
    const char* saving_line;
    const char* glob;  // the images, in frame order
  };
  // The second case also passes -gif before -Png: the later format wins, and the spelling of an
  // option ignores case.
  const Case cases[] = {
      {"hex in subdirectories", {"-log", "-png", "m.zfx"}, true, true, "\tsaving to PNGs, frame numeration: hex",
       "m.pngs/*/*.png"},
      {"decimal in one directory", {"-log", "-gif", "-Png", "-dec", "-nodirs", "m.zfx"}, false, false,
       "\tsaving to PNGs, frame numeration: decimal, subdirs are not created", "m.pngs/*.png"},
  };
  const TestMovie& movie = Movie(SmallOptions());
  const std::vector<std::array<uint8_t, 768>> palettes = ImagePalettes(movie.play.frames);
  // The frames are joined into one RGB stream in play order, because both readers return their
  // images that way. A missing or swapped image therefore shows as a difference in the bytes.
  std::vector<uint8_t> want_rgb;
  for (size_t i = 0; i < movie.play.frames.size(); ++i) {
    const std::vector<uint8_t> rgb = ToRgb(movie.play.frames[i].pixels, palettes[i]);
    want_rgb.insert(want_rgb.end(), rgb.begin(), rgb.end());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteMovie(dir / "m.zfx", movie);
    const RunResult run = RunCinerun({.args = c.args, .cwd = dir.path()});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;

    std::vector<std::string> want_files = {"clipnab.log", "m.wav", "m.zfx"};
    std::vector<std::string> images;
    for (uint32_t i = 1; i <= movie.play.frames.size(); ++i) {
      const std::string name = "m.pngs/" + ImageName(i, c.hex, c.subdirs) + ".png";
      want_files.push_back(name);
      images.push_back((dir / name).string());
    }
    // Only the file list is sorted, to match the directory listing; the images stay in frame order
    // for Pillow.
    std::sort(want_files.begin(), want_files.end());
    ASSERT_EQ(FilesBelow(dir.path()), want_files);

    // Pillow: palettised, 256 colours, no transparency, the colours as shown.
    const auto by_pillow = PillowBytes(
        "    assert (im.format, im.mode, len(im.getpalette()), 'transparency' in im.info) == "
        "('PNG', 'P', 768, False), name\n"
        "    sys.stdout.buffer.write(im.convert('RGB').tobytes())\n",
        images);
    ASSERT_TRUE(by_pillow.has_value()) << "Pillow cannot read the images";
    // Compared with == inside EXPECT_TRUE so that a failure does not print the buffers: 60 frames
    // of 128 x 64 x 3 bytes are 1,474,560 bytes each.
    EXPECT_TRUE(*by_pillow == want_rgb);
    // ffmpeg takes the files of a glob in name order, which has to be the frame order for the
    // streams to match.
    const auto by_ffmpeg =
        CaptureCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "image2", "-pattern_type", "glob", "-i",
                        (dir / c.glob).string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_TRUE(by_ffmpeg.has_value()) << "ffmpeg cannot read the images";
    EXPECT_TRUE(*by_ffmpeg == want_rgb);
    ExpectSound(dir / "m.wav", movie.sound, 2, 22050);
    // Saving images logs no FPS autodetection line, unlike saving an AVI.
    EXPECT_EQ(StartupLines(LogLines(dir / "clipnab.log")),
              (std::vector<std::string>{"Clipnab package, version 2.3", "Log started", "Parsing parameters:",
                                        "\tinput file: m.zfx", c.saving_line, "Library is ready"}));
  }
}

}  // namespace
}  // namespace cinetest

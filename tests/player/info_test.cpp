// --info on movies of every kind the builder makes and on broken ones: the
// JSON is read back by an independent parser, the figures are the movie's,
// nothing is played and no file is created.
#include <gtest/gtest.h>

#include "tests/player/e2e_checks.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {
namespace {

using moviebuilder::BlockRect;
using moviebuilder::MovieBuilder;

// Filler, not encoded video: the expected figures come from record headers and fields, so the
// tests don't depend on what these bytes would decode to.
const std::vector<uint8_t> kVideoBytes(40, 0x11);
// The stored length can differ from the length a record declares. EightBitMovie declares 2940
// bytes a frame over these 64, and the expected sound total is 3 * 2940 = 8820.
const std::vector<uint8_t> kSoundBytes(64, 0x22);

// 8-bit, 16 x 8 blocks at 14.98 frames per second, compressed stereo sound,
// three frames in three chunks; the palette changes at frames 1 and 3.
std::vector<uint8_t> EightBitMovie() {
  // The timer gives 8341 * 8 = 66728 microseconds a frame, hence 14.986 frames per second. Setup
  // has a chunk to itself, so the movie has four chunks for its three frames.
  MovieBuilder b;
  b.Header().Chunk(3).Timer(8341, 8).InitSound(44100, 22050, moviebuilder::kSoundStereo |
                                                                 moviebuilder::kSound16Bit |
                                                                 moviebuilder::kSoundCompressed);
  b.InitVideo(16, 8).EndChunk();
  for (int frame = 1; frame <= 3; ++frame) {
    // 2940 bytes of 16-bit stereo at 22050 Hz last 1/30 second, so three frames carry 0.100
    // seconds of sound, less than the picture's length.
    b.Chunk(4).SyncFrame().SoundData(1, 2940, kSoundBytes);
    // Frame 2 leaves the palette alone, and its ShowFrame passes 0 instead of 2 to match. The
    // expected list [1, 3] therefore shows both that frames count from 1 and that an unchanged
    // frame is left out.
    if (frame != 2) b.SetPalette(0, {{63, 0, 0}, {0, 63, 0}});
    b.DecodingMap(kVideoBytes).Video17({0, 0, 16, 8}, 0, kVideoBytes);
    b.ShowFrame(0, frame != 2 ? 2 : 0);
    // The last chunk is closed by opEndMovie instead, which is why the case expects three
    // opEndChunk records for four chunks.
    if (frame < 3) b.EndChunk();
  }
  return b.EndMovie().Build();
}

// Hi-colour at 29.97, no sound, one frame.
std::vector<uint8_t> HiColourMovie() {
  // Setup and frame share a single chunk. 4170 * 8 = 33360 microseconds a frame gives 29.976
  // frames per second, and 40 x 25 blocks of 8 pixels give 320 x 200.
  return MovieBuilder()
      .Header()
      .Chunk(3)
      .Timer(4170, 8)
      .InitVideo(40, 25, 1, 1)
      .SyncFrame()
      .DecodingMap(kVideoBytes)
      .Video17({0, 0, 40, 25}, 0, kVideoBytes)
      .ShowFrame()
      .EndMovie()
      .Build();
}

// The older records: version 0 video and sound headers, opVideo6 and
// opVideo16 frames, mono 8-bit sound with silence, and a second stream's
// sound that the player's track does not count.
std::vector<uint8_t> OlderMovie() {
  // One opSyncFrame but two opShowFrame records, and two frames expected: the count does not
  // follow the sync records. The sound total is 735 bytes of silence plus the 64 of stream 1, 799
  // in all; stream 2's 735 are left out, though its record still counts among the opSoundData
  // ones.
  return MovieBuilder()
      .Header()
      .Chunk(3)
      .Timer(8341, 8)
      .InitSound(11025, 11025, 0, 0)
      .InitVideo(20, 10, 2, 0, 1)
      .EndChunk()
      .Chunk(4)
      .SyncFrame()
      .SoundSilence(1, 735)
      .SoundData(2, 735, kSoundBytes)
      .Video6({0, 0, 20, 10}, 0, kVideoBytes)
      .ShowFrame(0, 0, 0, 0)
      .SoundData(1, 64, kSoundBytes)
      .AuxData(kVideoBytes)
      .DecodingMap(kVideoBytes)
      .Video16({0, 0, 20, 10}, 0, kVideoBytes)
      .PaletteGradient(0, 4, 8, 32, 4, 8)
      .ShowFrame(0, 256, 0, 0)
      .EndMovie()
      .Build();
}

// One movie and everything a run on it must give. An empty error means that standard error must
// stay empty.
struct InfoCase {
  const char* name;
  std::vector<uint8_t> movie;
  int exit_code;
  std::vector<std::string> fields;  // `"key": value` texts the JSON holds
  std::string error;                // the line on standard error
};

// Takes its bytes by value, so the caller's movie stays whole for the next case. Keep must not
// exceed the size, or resize would pad with zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

TEST(CinerunInfo, EveryKindOfMovieAndEveryKindOfBreak) {
  // Each header here breaks a different rule, so each case can expect its own message. The check
  // value is set along with the version, and that case still expects the version to be the one
  // reported.
  moviebuilder::HeaderFields wrong_version;
  wrong_version.version = 0x0200;
  wrong_version.check = 0x1033;
  moviebuilder::HeaderFields wrong_check;
  wrong_check.check = 0x1134;
  moviebuilder::HeaderFields wrong_size;
  wrong_size.header_size = 30;
  // Shared by the whole-movie case and both cut ones. Its last chunk holds 144 bytes of sound and
  // video data alone, so dropping 60 bytes from the end lands inside chunk 4 and leaves two frames
  // in three complete chunks.
  const std::vector<uint8_t> good = EightBitMovie();
  // Figures read before a break are still reported: the timer survives when the next record, at
  // offset 10, claims 500 bytes its chunk does not have. Offsets count from the start of the
  // chunk's records, so the first is at 0.
  const InfoCase cases[] = {
      {"8-bit",
       good,
       0,
       {"\"width\": 128", "\"height\": 64", "\"width_blocks\": 16", "\"height_blocks\": 8",
        "\"colour_mode\": \"8-bit\"", "\"timer\": {\"rate_us\": 8341, \"subdivision\": 8}",
        "\"frame_duration_us\": 66728", "\"frames_per_second\": 14.986", "\"frames\": 3",
        "\"length_seconds\": 0.201",
        "\"sound\": {\"sample_rate\": 22050, \"channels\": 2, \"bits\": 16, \"compressed\": true, \"bytes\": 8820, "
        "\"length_seconds\": 0.100}",
        "\"palette_changes\": [1, 3]", "\"chunks\": 4", "\"records\": 24",
        "\"record_kinds\": {\"opEndMovie\": 1, \"opEndChunk\": 3, \"opCreateTimer\": 1, \"opInitSound\": 1, "
        "\"opSyncFrame\": 3, \"opInitVideo\": 1, \"opShowFrame\": 3, \"opSoundData\": 3, \"opSetPalette\": 2, "
        "\"opDecodingMap\": 3, \"opVideo17\": 3}",
        "\"problems\": []"},
       ""},
      {"hi-colour",
       HiColourMovie(),
       0,
       {"\"width\": 320", "\"height\": 200", "\"colour_mode\": \"hi-colour\"", "\"frames_per_second\": 29.976",
        "\"frames\": 1", "\"length_seconds\": 0.033", "\"sound\": null", "\"palette_changes\": []",
        "\"problems\": []"},
       ""},
      {"older records",
       OlderMovie(),
       0,
       {"\"width\": 160", "\"height\": 80", "\"row_multiplier\": 2", "\"frames\": 2",
        "\"sound\": {\"sample_rate\": 11025, \"channels\": 1, \"bits\": 8, \"compressed\": false, \"bytes\": 799, "
        "\"length_seconds\": 0.072}",
        "\"palette_changes\": [2]",
        "\"record_kinds\": {\"opEndMovie\": 1, \"opEndChunk\": 1, \"opCreateTimer\": 1, \"opInitSound\": 1, "
        "\"opSyncFrame\": 1, \"opInitVideo\": 1, \"opVideo6\": 1, \"opShowFrame\": 2, \"opSoundData\": 2, "
        "\"opSoundSilence\": 1, \"opPaletteGradient\": 1, \"opAuxData\": 1, \"opDecodingMap\": 1, \"opVideo16\": 1}"},
       ""},
      {"empty file", {}, 1, {"\"frames\": 0", "\"problems\": [\"is not a movie: the file is empty\"]"},
       "cinerun: m.zfx: is not a movie: the file is empty\n"},
      {"another kind of file", std::vector<uint8_t>(64, 'x'), 1, {"\"width\": null", "\"timer\": null"},
       "cinerun: m.zfx: is not a movie: it does not start with \"Vantorine ZFX File\"\n"},
      {"header cut short", Cut(good, 24), 1, {}, "cinerun: m.zfx: is not a movie: the file ends inside its header\n"},
      {"header size", MovieBuilder().Header(wrong_size).Chunk(3).EndMovie().Build(), 1, {},
       "cinerun: m.zfx: is not a movie: the header size is not 26\n"},
      {"version", MovieBuilder().Header(wrong_version).Chunk(3).EndMovie().Build(), 1, {},
       "cinerun: m.zfx: is not a movie: the version is not 1.0 (0x0100)\n"},
      {"check value", MovieBuilder().Header(wrong_check).Chunk(3).EndMovie().Build(), 1, {},
       "cinerun: m.zfx: is not a movie: the header's check value is wrong\n"},
      {"ends inside a chunk", Cut(good, good.size() - 60), 1,
       {"\"frames\": 2", "\"chunks\": 3", "\"problems\": [\"the file ends inside chunk 4\"]"},
       "cinerun: m.zfx: the file ends inside chunk 4\n"},
      {"record past its chunk",
       MovieBuilder().Header().Chunk(3).Timer(8341, 8).RecordHeader(500, kOpVideo17, 3).Build(), 1,
       {"\"timer\": {\"rate_us\": 8341, \"subdivision\": 8}"},
       "cinerun: m.zfx: chunk 1: the record at offset 10 reaches past the chunk or lacks its fields\n"},
      {"record without its fields", MovieBuilder().Header().Chunk(3).Record(kOpCreateTimer, 0, {1, 2}).Build(), 1, {},
       "cinerun: m.zfx: chunk 1: the record at offset 0 reaches past the chunk or lacks its fields\n"},
      {"chunk without its end", MovieBuilder().Header().Chunk(3).Timer(8341, 8).SyncFrame().Build(), 1, {},
       "cinerun: m.zfx: chunk 1 ends without opEndChunk or opEndMovie\n"},
  };
  for (const InfoCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so the file listing at the end can't pick up anything from an
    // earlier one.
    TempDir dir;
    WriteFileBytes(dir / "m.zfx", c.movie);
    // Running inside the directory keeps the name in messages a bare m.zfx, as the expected errors
    // spell it. The -log option is given so that the listing below also proves that no log is
    // written.
    const RunResult run = RunCinerun({.args = {"-log", "--info", "m.zfx"}, .cwd = dir.path()});
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.standard_error, c.error);
    for (const std::string& field : c.fields) {
      // A plain text search, so spacing, rounding and the order of keys inside a nested object
      // must match exactly, while the order of the listed fields does not matter.
      EXPECT_NE(run.standard_output.find(field), std::string::npos) << field << " not in\n" << run.standard_output;
    }
    // Valid JSON, and one object.
    WriteFileBytes(dir / "out.json", std::vector<uint8_t>(run.standard_output.begin(), run.standard_output.end()));
    // Runs for the broken movies too: a failing run must still print a complete object. A single
    // movie gives the object itself, not an array of one.
    EXPECT_TRUE(CaptureCommand({"python3", "-c",
                                "import json,sys; d=json.load(open(sys.argv[1])); assert isinstance(d, dict)",
                                (dir / "out.json").string()}))
        << run.standard_output;
    // The test's own file has to go before the listing, which allows nothing but the movie.
    std::filesystem::remove(dir / "out.json");
    EXPECT_EQ(FilesBelow(dir.path()), std::vector<std::string>{"m.zfx"});
  }
}

// A movie that can't be opened sits between two good ones, to show that it keeps its place in the
// array, does not stop the next and still makes the exit code 1.
TEST(CinerunInfo, SeveralMoviesGiveAnArrayInTheirOrder) {
  TempDir dir;
  WriteFileBytes(dir / "a.zfx", EightBitMovie());
  WriteFileBytes(dir / "b.zfx", HiColourMovie());
  const RunResult run = RunCinerun({.args = {"--info", "a.zfx", "missing.zfx", "b.zfx"}, .cwd = dir.path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.standard_error, "cinerun: missing.zfx: No such file or directory\n");
  WriteFileBytes(dir / "out.json", std::vector<uint8_t>(run.standard_output.begin(), run.standard_output.end()));
  // Python prints one line for each entry, with JSON null as None and strings in a list in single
  // quotes, which is the form the expected text uses.
  const auto summary = CaptureCommand(
      {"python3", "-c",
       "import json,sys\nfor d in json.load(open(sys.argv[1])): print(d['file'], d['frames'], d['colour_mode'], "
       "d['problems'])",
       (dir / "out.json").string()});
  // Stops the test here on failure, because the next check dereferences the result.
  ASSERT_TRUE(summary.has_value()) << run.standard_output;
  EXPECT_EQ(std::string(summary->begin(), summary->end()),
            "a.zfx 3 8-bit []\nmissing.zfx 0 None ['No such file or directory']\nb.zfx 1 hi-colour []\n");
}

}  // namespace
}  // namespace cinetest

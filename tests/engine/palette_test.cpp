// The movie palette, its three records, and the palette calls around a frame.
#include <map>

#include "tests/engine/engine_test_support.h"

namespace enginetest {
namespace {

using Entries = std::map<int, Rgb>;

// Checks how palette records change the engine's 256 entries, and which palette calls the host
// receives around a frame. Each test builds a movie in memory, prepares and steps it, then reads
// engine::state.palette or the log in Host(). The record cases put a known background under the
// record they test. Palette and log both outlive a movie, so the tests that compare host calls
// over several movies clear the log first.
class PaletteTest : public EngineTest {
 protected:
  // Fills the palette with (1, 1, 1), runs `records` and compares every entry
  // with (1, 1, 1) except the expected changes.
  void ExpectPaletteAfter(const std::vector<uint8_t>& records, const Entries& changed) {
    // The background is 1 and not 0, so an entry that a record sets to black, such as the first of
    // a gradient, differs from one it left alone.
    std::vector<Rgb> ones(256, Rgb{1, 1, 1});
    // The records follow the fill in the same chunk, so one step applies both. A failing ASSERT_EQ
    // leaves only this helper; the caller's loop goes on with its next case.
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).SetPalette(0, ones).Bytes(records).ShowFrame().EndMovie().Build()),
              kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    for (int entry = 0; entry < 256; ++entry) {
      const auto it = changed.find(entry);
      const Rgb want = it != changed.end() ? it->second : Rgb{1, 1, 1};
      const uint8_t* got = engine::state.palette + entry * 3;
      EXPECT_EQ(got[0], want.red) << "entry " << entry;
      EXPECT_EQ(got[1], want.green) << "entry " << entry;
      EXPECT_EQ(got[2], want.blue) << "entry " << entry;
    }
  }
};

// The builder must hold records only, because a header or chunk of its own would land inside the
// outer chunk.
std::vector<uint8_t> Records(MovieBuilder& b) {
  std::vector<uint8_t> v = b.Build();
  v.resize(v.size() - 4);  // no trailer: these are records inside a chunk
  return v;
}

TEST_F(PaletteTest, Records) {
  struct Case {
    const char* name;
    std::function<void(MovieBuilder&)> records;
    Entries changed;
  };
  Entries four_by_three;
  // Levels are spread evenly and rounded down: red step i is 63 * i / 3 and blue shade j is 39 * j
  // / 2, so the middle shade is 19.
  const uint8_t reds[] = {0, 21, 42, 63}, blues[] = {0, 19, 39};
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) four_by_three[i * 3 + j] = {reds[i], 0, blues[j]};
  }
  // Twelve entries from 250 would reach 261. Entries 250 to 255 hold the first two red steps, and
  // the steps at 42 and 63 are dropped.
  Entries past_the_end;
  for (int j = 0; j < 3; ++j) past_the_end[250 + j] = {0, 0, blues[j]};
  for (int j = 0; j < 3; ++j) past_the_end[253 + j] = {21, 0, blues[j]};
  std::vector<std::pair<uint8_t, Rgb>> compressed_changes = {{0, {4, 5, 6}}, {7, {7, 8, 9}}, {8, {10, 11, 12}}};

  // The first three gradient arguments are start, steps and shades of a red ramp, the last three
  // those of a green ramp. A ramp with counts of 0 writes nothing, so entry 128 keeps its
  // background in the first case. A cut compressed record still applies its whole colours: mask
  // 0xFF asks for 8, the 8 bytes after it hold two, and the 2 bytes left over change nothing.
  const Case cases[] = {
      {"gradient 0, 2, 2, 128, 0, 0", [](MovieBuilder& b) { b.PaletteGradient(0, 2, 2, 128, 0, 0); },
       {{0, {0, 0, 0}}, {1, {0, 0, 39}}, {2, {63, 0, 0}}, {3, {63, 0, 39}}}},
      {"gradient of 4 steps and 3 shades", [](MovieBuilder& b) { b.PaletteGradient(0, 4, 3, 0, 0, 0); },
       four_by_three},
      {"green ramp", [](MovieBuilder& b) { b.PaletteGradient(0, 0, 0, 10, 2, 2); },
       {{10, {0, 0, 0}}, {11, {0, 0, 39}}, {12, {0, 63, 0}}, {13, {0, 63, 39}}}},
      {"single step and shade take 0", [](MovieBuilder& b) { b.PaletteGradient(0, 1, 1, 0, 0, 0); },
       {{0, {0, 0, 0}}}},
      {"single step", [](MovieBuilder& b) { b.PaletteGradient(5, 1, 3, 0, 0, 0); },
       {{5, {0, 0, 0}}, {6, {0, 0, 19}}, {7, {0, 0, 39}}}},
      {"single shade", [](MovieBuilder& b) { b.PaletteGradient(0, 0, 0, 5, 3, 1); },
       {{5, {0, 0, 0}}, {6, {0, 31, 0}}, {7, {0, 63, 0}}}},
      {"gradient clipped at entry 255", [](MovieBuilder& b) { b.PaletteGradient(250, 4, 3, 0, 0, 0); },
       past_the_end},
      {"gradient of 255 x 255 from entry 255", [](MovieBuilder& b) { b.PaletteGradient(255, 255, 255, 0, 0, 0); },
       {{255, {0, 0, 0}}}},
      {"set palette", [](MovieBuilder& b) { b.SetPalette(3, {{10, 20, 30}, {40, 50, 60}}); },
       {{3, {10, 20, 30}}, {4, {40, 50, 60}}}},
      {"set palette clipped at entry 255",
       [](MovieBuilder& b) { b.SetPalette(254, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}); },
       {{254, {1, 2, 3}}, {255, {4, 5, 6}}}},
      {"set palette from entry 256 changes nothing", [](MovieBuilder& b) { b.SetPalette(256, {{9, 9, 9}}); }, {}},
      {"set palette count beyond the record's colours",
       [](MovieBuilder& b) {
         const Rgb colours[] = {{7, 7, 7}, {8, 8, 8}};
         // The stated count is 200 but the record carries 2 colours, so entry 12 and those after
         // it must not take bytes from what follows the record.
         b.SetPalette(10, colours, 200);
       },
       {{10, {7, 7, 7}}, {11, {8, 8, 8}}}},
      {"values above 63 are kept", [](MovieBuilder& b) { b.SetPalette(0, {{64, 200, 255}}); },
       {{0, {64, 200, 255}}}},
      {"compressed: mask 0x81, then the mask of entries 8 to 15",
       [&](MovieBuilder& b) { b.PaletteCompressed(compressed_changes); },
       {{0, {4, 5, 6}}, {7, {7, 8, 9}}, {8, {10, 11, 12}}}},
      {"compressed of 32 zero masks", [](MovieBuilder& b) { b.Record(kOpPaletteCompressed, 0, std::vector<uint8_t>(32)); },
       {}},
      {"compressed cut inside its colours",
       [](MovieBuilder& b) { b.Record(kOpPaletteCompressed, 0, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}); },
       {{0, {1, 2, 3}}, {1, {4, 5, 6}}}},
      {"compressed cut after a group", [](MovieBuilder& b) { b.Record(kOpPaletteCompressed, 0, {0x00, 0x02, 1, 2, 3}); },
       {{9, {1, 2, 3}}}},
      {"empty compressed record", [](MovieBuilder& b) { b.Record(kOpPaletteCompressed, 0, {}); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder b;
    c.records(b);
    ExpectPaletteAfter(Records(b), c.changed);
  }
  // The first byte of the check values: 0x81 selects entries 0 and 7.
  EXPECT_EQ(CompressedPalettePayload(compressed_changes)[0], 0x81);
  // One mask byte and two colours of 3 bytes put the second mask at byte 7, where bit 0 selects
  // entry 8.
  EXPECT_EQ(CompressedPalettePayload(compressed_changes)[7], 0x01);
}

// The host hears nothing until the second chunk shows a frame, and that call has count 0: the
// range comes from ShowFrame, not from the entries the records touched.
TEST_F(PaletteTest, RecordsAloneCallNothing) {
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3)
                     .PaletteGradient(0, 4, 4, 16, 4, 4)
                     .SetPalette(40, {{1, 2, 3}})
                     .PaletteCompressed({{50, {4, 5, 6}}})
                     .EndChunk()
                     .Chunk(4)
                     .ShowFrame()
                     .EndMovie()
                     .Build()),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  ASSERT_EQ(Host().palettes.size(), 1u);
  EXPECT_EQ(Host().palettes[0].count, 0u);
}

// An empty range gives one palette call before the frame. Otherwise the palette goes black, the
// frame is drawn unseen, and the colours come last.
TEST_F(PaletteTest, CallsAroundAShownFrame) {
  struct Case {
    const char* name;
    uint16_t first, count;
    bool aux;
    std::vector<std::string> events;
    uint32_t want_first, want_count;
  };
  // Clipping comes before the choice of order: 200 + 100 passes the end, so the count becomes 256
  // - 200 = 56, while a start of 300 leaves nothing and is handled as no change.
  const Case cases[] = {
      {"no change: one call with count 0", 5, 0, false, {"palette", "show"}, 5, 0},
      {"a change: black, frame, colours", 10, 5, false, {"black", "show", "palette"}, 10, 5},
      {"a range past entry 255 is clipped", 200, 100, false, {"black", "show", "palette"}, 200, 56},
      {"a range from entry 256 is empty", 300, 5, false, {"palette", "show"}, 0, 0},
      {"auxiliary data: colours at once, no frame", 10, 5, true, {"palette"}, 10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host() = HostLog{};
    MovieBuilder b;
    b.Header().Chunk(3).InitVideo(40, 25).SetPalette(0, std::vector<Rgb>(256, Rgb{20, 30, 40}));
    if (c.aux) b.AuxData(std::vector<uint8_t>{0});
    b.ShowFrame(c.first, c.count).EndMovie();
    ASSERT_EQ(Prep(b.Build()), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(Host().events, c.events);
    for (const PaletteCall& call : Host().palettes) {
      EXPECT_EQ(call.first, c.want_first);
      EXPECT_EQ(call.count, c.want_count);
      // Both kinds of call pass all 768 bytes, whatever their range.
      for (size_t i = 0; i < 768; ++i) {
        ASSERT_EQ(call.palette[i], call.black ? 0 : engine::state.palette[i]) << i;
      }
    }
    EXPECT_EQ(framesPlayed, 1u);
  }
}

TEST_F(PaletteTest, HiColourScreenGetsNoPaletteCalls) {
  SetMovieScreen(640, 480, 1280, 0, nullptr, 0, 0, nullptr, 1);
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3)
                     .SetPalette(0, {{1, 2, 3}})
                     .ShowFrame(0, 0)
                     .EndChunk()
                     .Chunk(4)
                     .PaletteGradient(0, 2, 2, 0, 0, 0)
                     .ShowFrame(0, 256)
                     .EndMovie()
                     .Build()),
            kMovieContinue);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, kMovieEnd}));
  EXPECT_TRUE(Host().palettes.empty());
  // Byte 6 is the red of entry 2, where the gradient's second red step begins.
  EXPECT_EQ(engine::state.palette[6], 63);  // the records still build the palette
}

// The second movie has no palette record, so the colours it hands over can come only from the
// first one.
TEST_F(PaletteTest, PalettePersistsAcrossMovies) {
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).SetPalette(9, {{11, 22, 33}}).ShowFrame().EndMovie().Build()),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  ReleaseMovie();
  Host() = HostLog{};
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).ShowFrame(9, 1).EndMovie().Build()), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  // A range of one entry is a change, so call 0 is black and call 1 has the colours. Entry 9
  // starts at byte 27.
  ASSERT_EQ(Host().palettes.size(), 2u);
  EXPECT_EQ(Host().palettes[1].palette[27], 11);
  EXPECT_EQ(Host().palettes[1].palette[29], 33);
}

}  // namespace
}  // namespace enginetest

// opVideo6 and opVideo16 through StepMovie: the frames they decode in 8-bit
// and hi-colour buffers, the checks before the decoder, the exchange and the
// lock, the auxiliary presentation, and movies that break the format.
#include "tests/engine/engine_test_support.h"
#include "tests/engine/fake_ddraw.h"
#include "tests/engine/picture.h"

namespace enginetest {
namespace {

class OlderVideoTest : public EngineTest {
 protected:
  // Hi-colour needs a display whose surfaces take 2 bytes per pixel.
  void UseDisplay(bool hi_colour) {
    if (!hi_colour) return;
    fake_.bytes_per_pixel = 2;
    SetMovieDraw(&fake_);
    SetMovieScreen(640, 480, 1280, 0, nullptr, 0, 0, nullptr, 1);
  }
  // Steps once per expected picture and compares the front buffer after each.
  void ExpectFrames(const std::vector<Picture>& frames) {
    for (size_t i = 0; i < frames.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "step " << i);
      ASSERT_EQ(StepMovie(), kMovieContinue);
      EXPECT_EQ(FrontPixels(), frames[i].bytes);
    }
  }
  FakeDirectDraw fake_;
};

struct Scene {
  std::vector<uint8_t> movie;
  std::vector<Picture> frames;  // the front buffer after each step
};

// 2 x 2 blocks: four raw blocks, then with an exchange the words 0,
// 0x4000 - 8, 0xC000 + 3, 0: block 1 copies block 0's new pixels, block 2
// the back buffer 3 pixels right of its own place.
Scene RawAndCopies(uint32_t p) {
  const uint32_t rb = 16 * p, block = 8 * p, row = 8 * rb;
  OlderVideo first(p);
  for (uint8_t seed = 1; seed <= 4; ++seed) first.Raw(Pattern(64 * p, seed));
  OlderVideo second(p);
  second.Raw(Pattern(64 * p, 50)).CopyFront(-8).CopyBack(3).Raw(Pattern(64 * p, 90));
  Scene s;
  s.movie = MovieBuilder()
                .Header()
                .Chunk(3).InitVideo(2, 2, 1, p == 2).EndChunk()
                .Chunk(4).Frame6({0, 0, 2, 2}, 0, first).ShowFrame().EndChunk()
                .Chunk(4).Frame6({0, 0, 2, 2}, 1, second).ShowFrame().EndMovie()
                .Build();
  Picture a(rb, 16);
  a.Put(0, Pattern(64 * p, 1), block, rb);
  a.Put(block, Pattern(64 * p, 2), block, rb);
  a.Put(row, Pattern(64 * p, 3), block, rb);
  a.Put(row + block, Pattern(64 * p, 4), block, rb);
  Picture b(rb, 16);
  b.Put(0, Pattern(64 * p, 50), block, rb);
  b.Put(block, b.Get(0, block, rb), block, rb);
  b.Put(row, a.Get(row + 3 * p, block, rb), block, rb);
  b.Put(row + block, Pattern(64 * p, 90), block, rb);
  s.frames = {a, b};
  return s;
}

// Row multiplier 2, 2 x 1 blocks: four slots, the even rows' blocks first;
// the last word, 0x4000 - 8, copies the odd-row block to its left.
Scene InterleavedFields(uint32_t p) {
  const uint32_t rb = 16 * p, block = 8 * p;
  OlderVideo frame(p);
  frame.Raw(Pattern(64 * p, 1)).Raw(Pattern(64 * p, 2)).Raw(Pattern(64 * p, 3)).CopyFront(-8);
  Scene s;
  s.movie = MovieBuilder()
                .Header()
                .Chunk(3).InitVideo(2, 1, 2, p == 2).Frame6({0, 0, 2, 1}, 0, frame).ShowFrame().EndMovie()
                .Build();
  Picture a(rb, 16);
  a.Put(0, Pattern(64 * p, 1), block, 2 * rb);
  a.Put(block, Pattern(64 * p, 2), block, 2 * rb);
  a.Put(rb, Pattern(64 * p, 3), block, 2 * rb);
  a.Put(rb + block, Pattern(64 * p, 3), block, 2 * rb);
  s.frames = {a};
  return s;
}

// 4 x 2 blocks. The mask words 0xAC00 and 0xB000 give the change bits
// 1, 0, 1, 0, 1 and 1, 0, 1: blocks 0, 2, 4, 5 and 7 take the five words 0,
// 0xC000, one block row up, 0 and the back buffer 8 pixels left.
Scene ChangeMask(uint32_t p) {
  const uint32_t rb = 32 * p, block = 8 * p, row = 8 * rb;
  OlderVideo first(p);
  for (uint8_t fill = 1; fill <= 8; ++fill) first.RawFill(fill);
  const std::vector<uint8_t> words = ByteWriter()
                                         .U16Le(0)
                                         .U16Le(0xC000)
                                         .U16Le(static_cast<uint16_t>(0x4000 - 8 * 32))
                                         .U16Le(0)
                                         .U16Le(0xC000 - 8)
                                         .Take();
  std::vector<uint8_t> pixels = Pattern(64 * p, 10);
  const std::vector<uint8_t> second_raw = Pattern(64 * p, 20);
  pixels.insert(pixels.end(), second_raw.begin(), second_raw.end());
  Scene s;
  s.movie = MovieBuilder()
                .Header()
                .Chunk(3).InitVideo(4, 2, 1, p == 2).EndChunk()
                .Chunk(4).Frame6({0, 0, 4, 2}, 0, first).ShowFrame().EndChunk()
                .Chunk(4).AuxData(std::vector<uint8_t>{0x00, 0xAC, 0x00, 0xB0}).DecodingMap(words)
                .Video16({0, 0, 4, 2}, 1, pixels).ShowFrame().EndMovie()
                .Build();
  Picture a(rb, 16);
  for (uint32_t i = 0; i < 8; ++i) a.Fill((i / 4) * row + (i % 4) * block, static_cast<uint8_t>(i + 1), block, rb);
  Picture b(rb, 16);
  b.Put(0, Pattern(64 * p, 10), block, rb);
  b.Put(2 * block, a.Get(2 * block, block, rb), block, rb);
  b.Put(row, Pattern(64 * p, 10), block, rb);
  b.Put(row + block, Pattern(64 * p, 20), block, rb);
  b.Put(row + 3 * block, a.Get(row + 2 * block, block, rb), block, rb);
  s.frames = {a, b};
  return s;
}

// Row multiplier 2 and the builder's mask: the bits and words of the odd
// field follow the even field's; unchanged slots keep the front buffer.
Scene ChangeMaskAcrossFields(uint32_t p) {
  const uint32_t rb = 16 * p, block = 8 * p;
  OlderVideo first(p);
  for (uint8_t fill = 1; fill <= 4; ++fill) first.RawFill(fill);
  OlderVideo second(p);
  second.Unchanged().RawFill(9).Unchanged().CopyFront(-8);
  Scene s;
  s.movie = MovieBuilder()
                .Header()
                .Chunk(3).InitVideo(2, 1, 2, p == 2).EndChunk()
                .Chunk(4).Frame6({0, 0, 2, 1}, 0, first).ShowFrame().EndChunk()
                .Chunk(4).Frame16({0, 0, 2, 1}, 0, second).ShowFrame().EndMovie()
                .Build();
  Picture a(rb, 16);
  a.Fill(0, 1, block, 2 * rb);
  a.Fill(block, 2, block, 2 * rb);
  a.Fill(rb, 3, block, 2 * rb);
  a.Fill(rb + block, 4, block, 2 * rb);
  Picture b = a;
  b.Fill(block, 9, block, 2 * rb);
  b.Fill(rb + block, 3, block, 2 * rb);
  s.frames = {a, b};
  return s;
}

TEST_F(OlderVideoTest, FramesThroughStepMovie) {
  struct Case {
    const char* name;
    Scene (*scene)(uint32_t pixel_bytes);
  };
  const Case cases[] = {
      {"opVideo6 raw blocks, then front and back copies", RawAndCopies},
      {"opVideo6 interleaved fields", InterleavedFields},
      {"opVideo16 change mask and block words", ChangeMask},
      {"opVideo16 across interleaved fields", ChangeMaskAcrossFields},
  };
  for (const bool hi_colour : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (hi_colour ? ", hi-colour" : ", 8-bit"));
      ReleaseMovie();
      fake_ = FakeDirectDraw{};
      UseDisplay(hi_colour);
      const Scene s = c.scene(hi_colour ? 2 : 1);
      ASSERT_EQ(Prep(s.movie), kMovieContinue);
      ExpectFrames(s.frames);
      EXPECT_EQ(StepMovie(), kMovieEnd);
    }
  }
}

// The changed rectangle counts bytes across and buffer rows down; the shown
// frame passes it to the callback.
TEST_F(OlderVideoTest, ChangedRectangle) {
  struct Case {
    const char* name;
    bool hi_colour;
    uint16_t row_multiplier;
    uint32_t x, y, width, height;
  };
  const Case cases[] = {
      {"8-bit", false, 1, 8, 8, 24, 16},
      {"hi-colour", true, 1, 16, 8, 48, 16},
      {"row multiplier 2", false, 2, 8, 16, 24, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseMovie();
    Host() = HostLog{};
    fake_ = FakeDirectDraw{};
    UseDisplay(c.hi_colour);
    OlderVideo frame(c.hi_colour ? 2 : 1);
    for (int i = 0; i < 6 * c.row_multiplier; ++i) frame.RawFill(5);
    ASSERT_EQ(Prep(MovieBuilder()
                       .Header()
                       .Chunk(3).InitVideo(5, 4, c.row_multiplier, c.hi_colour).Frame6({1, 1, 3, 2}, 0, frame)
                       .ShowFrame().EndMovie()
                       .Build()),
              kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    ASSERT_EQ(Host().shows.size(), 1u);
    const ShowFrameCall& call = Host().shows[0];
    EXPECT_EQ(call.source_x, c.x);
    EXPECT_EQ(call.source_y, c.y);
    EXPECT_EQ(call.width, c.width);
    EXPECT_EQ(call.height, c.height);
  }
}

OlderVideo Fills(int blocks, uint8_t value) {
  OlderVideo v;
  for (int i = 0; i < blocks; ++i) v.RawFill(value);
  return v;
}

TEST_F(OlderVideoTest, ChecksBeforeTheDecoder) {
  struct Case {
    const char* name;
    std::function<void(MovieBuilder&)> video;
    int32_t want;
    int steps_before = 0;  // frames the records show before the checked one
  };
  const Case cases[] = {
      {"opVideo6 whole grid", [](MovieBuilder& b) { b.Frame6({0, 0, 4, 2}, 1, Fills(8, 3)); }, kMovieContinue},
      {"opVideo6 odd width 3", [](MovieBuilder& b) { b.Frame6({1, 0, 3, 2}, 1, Fills(6, 3)); }, kMovieContinue},
      {"opVideo6 width 1", [](MovieBuilder& b) { b.Frame6({3, 1, 1, 1}, 1, Fills(1, 3)); }, kMovieContinue},
      {"opVideo6 width 0", [](MovieBuilder& b) { b.Frame6({0, 0, 0, 1}, 1, Fills(1, 3)); }, kMovieInvalid},
      {"opVideo6 height 0", [](MovieBuilder& b) { b.Frame6({0, 0, 1, 0}, 1, Fills(1, 3)); }, kMovieInvalid},
      {"opVideo6 x + w past the grid", [](MovieBuilder& b) { b.Frame6({3, 0, 2, 1}, 1, Fills(2, 3)); },
       kMovieInvalid},
      {"opVideo6 y + h past the grid", [](MovieBuilder& b) { b.Frame6({0, 2, 1, 1}, 1, Fills(1, 3)); },
       kMovieInvalid},
      {"opVideo6 width 0xFFFF", [](MovieBuilder& b) { b.Frame6({0, 0, 0xFFFF, 1}, 1, Fills(1, 3)); },
       kMovieInvalid},
      {"opVideo16 whole grid", [](MovieBuilder& b) { b.Frame16({0, 0, 4, 2}, 1, Fills(8, 3)); }, kMovieContinue},
      {"opVideo16 odd width 1", [](MovieBuilder& b) { b.Frame16({2, 0, 1, 2}, 1, Fills(2, 3)); }, kMovieContinue},
      {"opVideo16 height 3", [](MovieBuilder& b) { b.Frame16({0, 0, 1, 3}, 1, Fills(3, 3)); }, kMovieInvalid},
      {"opVideo16 without opAuxData",
       [](MovieBuilder& b) {
         const OlderVideo v = Fills(1, 3);
         b.DecodingMap(v.Words()).Video16({0, 0, 1, 1}, 1, v.Pixels());
       },
       kMovieInvalid},
      {"opVideo16 without opDecodingMap",
       [](MovieBuilder& b) {
         const OlderVideo v = Fills(1, 3);
         b.AuxData(v.ChangeMask()).Video16({0, 0, 1, 1}, 1, v.Pixels());
       },
       kMovieInvalid},
      {"opVideo16 with the blocks of the chunk before",
       [](MovieBuilder& b) {
         const OlderVideo v = Fills(1, 3);
         b.AuxData(v.ChangeMask()).DecodingMap(v.Words()).EndChunk().Chunk(4).Video16({0, 0, 1, 1}, 1, v.Pixels());
       },
       kMovieInvalid},
      {"opVideo16 with the blocks of the frame before",
       [](MovieBuilder& b) {
         const OlderVideo v = Fills(1, 3);
         b.AuxData(v.ChangeMask()).DecodingMap(v.Words()).ShowFrame().Video16({0, 0, 1, 1}, 1, v.Pixels());
       },
       kMovieInvalid, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Prep(SmallMovie(c.video)), kMovieContinue);
    for (int i = 0; i <= c.steps_before; ++i) ASSERT_EQ(StepMovie(), kMovieContinue);
    IDirectDrawSurface* front = engine::state.movie.video.front;
    IDirectDrawSurface* back = engine::state.movie.video.back;
    EXPECT_EQ(StepMovie(), c.want);
    // Every one of these records asks for the exchange, which comes first.
    EXPECT_EQ(engine::state.movie.video.front, back);
    EXPECT_EQ(engine::state.movie.video.back, front);
    if (c.want != kMovieContinue) {
      EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    }
  }
}

TEST_F(OlderVideoTest, LockFailureAfterTheExchange) {
  struct Case {
    const char* name;
    FakeSurfaceOptions front, back;
    std::function<void(MovieBuilder&)> video;
  };
  const auto video6 = [](MovieBuilder& b) { b.Frame6({0, 0, 4, 2}, 1, Fills(8, 3)); };
  const auto video16 = [](MovieBuilder& b) { b.Frame16({0, 0, 4, 2}, 1, Fills(8, 3)); };
  // After the exchange the first surface created is the back buffer.
  const Case cases[] = {
      {"opVideo6, front lock fails", {}, {.fail_lock = true}, video6},
      {"opVideo6, back lock fails", {.fail_lock = true}, {}, video6},
      {"opVideo16, front lock fails", {}, {.fail_lock = true}, video16},
      {"opVideo16, back lock fails", {.fail_lock = true}, {}, video16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseMovie();
    fake_ = FakeDirectDraw{};
    fake_.surface_options = {c.front, c.back};
    SetMovieDraw(&fake_);
    ASSERT_EQ(Prep(SmallMovie(c.video)), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(StepMovie(), kMovieSurfaceLost);
    EXPECT_EQ(engine::state.movie.video.front, fake_.surfaces[1]);
    for (FakeSurface* s : fake_.surfaces) EXPECT_FALSE(s->locked());
    EXPECT_EQ(StepMovie(), kMovieNotPrepared);
  }
}

// A step with opAuxData ends in the auxiliary presentation, which shows
// nothing; the palette change of its opShowFrame is applied at once, without
// the black frame, and the frame is neither shown nor dropped.
TEST_F(OlderVideoTest, AuxiliaryPresentation) {
  struct Case {
    const char* name;
    bool aux;
    uint16_t palette_count;
    bool late;
    std::vector<std::string> events;
    uint32_t dropped;
  };
  const Case cases[] = {
      {"opVideo16 step", true, 0, false, {"palette"}, 0},
      {"opVideo16 step with a palette change", true, 2, false, {"palette"}, 0},
      {"opVideo16 step while late", true, 0, true, {"palette"}, 0},
      {"opVideo6 step with a palette change", false, 2, false, {"black", "show", "palette"}, 0},
      {"opVideo6 step while late", false, 0, true, {"palette"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieBuilder b;
    // The first frame waits for its time too: the late flag of the case
    // before survives into this movie, as it survives every PrepMovie.
    b.Header().Chunk(3).Timer(10000, 10).InitVideo(4, 2).SetPalette(3, {{1, 2, 3}, {4, 5, 6}})
        .SyncFrame().ShowFrame().EndChunk();
    b.Chunk(4).SyncFrame();
    if (c.aux) {
      b.Frame16({0, 0, 4, 2}, 0, Fills(8, 7));
    } else {
      b.Frame6({0, 0, 4, 2}, 0, Fills(8, 7));
    }
    b.ShowFrame(3, c.palette_count).EndMovie();
    ASSERT_EQ(Prep(b.Build()), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    Host() = HostLog{};
    if (c.late) MakeNextWaitLate(100);  // frames of 100 ms: late by more than half
    ASSERT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(Host().events, c.events);
    ASSERT_FALSE(Host().palettes.empty());
    const PaletteCall& last = Host().palettes.back();
    EXPECT_FALSE(last.black);
    EXPECT_EQ(last.first, 3u);
    EXPECT_EQ(last.count, c.palette_count);
    EXPECT_EQ(last.palette[9], 1);
    EXPECT_EQ(last.palette[14], 6);
    EXPECT_EQ(framesPlayed, 2u);
    EXPECT_EQ(framesDropped, c.dropped);
    // Decoded either way.
    EXPECT_EQ(FrontPixels(), std::vector<uint8_t>(32 * 16, 7));
  }
}

// The rows of a front-buffer copy, top to bottom, each read before it is
// written (sources more than a row's width away).
void CopyRows(Picture& p, size_t to, size_t from) {
  for (size_t y = 0; y < 8; ++y) {
    uint8_t row[8];
    for (size_t i = 0; i < 8; ++i) row[i] = p.bytes[from + y * p.row_bytes + i];
    for (size_t i = 0; i < 8; ++i) p.bytes[to + y * p.row_bytes + i] = row[i];
  }
}

// Records that break the format's guarantees: the frame ends or the block is
// skipped, and nothing outside the buffers and the record is touched (the
// record ends its chunk but for the shown frame, in an I/O buffer of exactly
// the chunk's size; the platform's surfaces are exactly their size). A first
// frame fills the front buffer with 0x77; the back buffer stays black.
TEST_F(OlderVideoTest, BrokenRecords) {
  struct Case {
    const char* name;
    uint16_t width, height, row_multiplier;
    uint32_t display_mode;
    std::function<void(MovieBuilder&)> video;
    std::function<void(Picture&)> expect;  // from the filled front buffer
  };
  const uint32_t rb = 32;
  const std::vector<uint8_t> raw = Pattern(64, 40);
  const Case cases[] = {
      // Shorter than the words of its 8 slots: no pixel data, 2 words.
      {"opVideo6 words run out", 4, 2, 1, 0,
       [&](MovieBuilder& b) { b.Video6({0, 0, 4, 2}, 0, ByteWriter().U16Le(0xC000).U16Le(0xC000).U8(0).Take()); },
       [&](Picture& p) {
         p.Fill(0, 0, 8, rb);
         p.Fill(8, 0, 8, rb);
       }},
      {"opVideo6 words for every slot, pixel data for none", 4, 2, 1, 0,
       [&](MovieBuilder& b) { b.Video6({0, 0, 4, 2}, 0, std::vector<uint8_t>(16, 0)); },
       [&](Picture&) {}},
      {"opVideo6 pixels run out", 4, 2, 1, 0,
       [&](MovieBuilder& b) {
         OlderVideo v;
         v.Raw(raw).RawFill(9).Word(0).Word(0);
         std::vector<uint8_t> data = v.Video6Data();
         data.pop_back();  // one byte short
         b.Video6({0, 0, 4, 1}, 0, data);
       },
       [&](Picture& p) { p.Put(0, raw, 8, rb); }},
      {"opVideo6 front copy before the buffer", 4, 2, 1, 0,
       [](MovieBuilder& b) {
         OlderVideo v;
         v.CopyFront(-16383).RawFill(9).RawFill(8).CopyFront(-9);
         b.Frame6({0, 0, 4, 1}, 0, v);
       },
       [](Picture& p) {
         p.Fill(8, 9, 8, rb);
         p.Fill(16, 8, 8, rb);
         CopyRows(p, 24, 15);
       }},
      {"opVideo6 back copies past the buffer", 4, 2, 1, 0,
       [](MovieBuilder& b) {
         OlderVideo v;
         v.RawFill(9).CopyBack(16383).CopyBack(8 * 32 - 16).CopyBack(-8 * 32);
         b.Frame6({0, 1, 4, 1}, 0, v);
       },
       [](Picture& p) {
         p.Fill(8 * rb, 9, 8, rb);
         p.Fill(8 * rb + 24, 0, 8, rb);
       }},
      // A source that crosses the right edge goes on in the next row: the
      // test is on the linear range, which lies inside the buffer.
      {"opVideo6 copy across the right edge", 4, 2, 1, 0,
       [&](MovieBuilder& b) {
         OlderVideo v;
         v.RawFill(1).RawFill(2).RawFill(3).Raw(Pattern(64, 4)).CopyFront(28 - 8 * 32).RawFill(5).RawFill(6);
         v.RawFill(7);
         b.Frame6({0, 0, 4, 2}, 0, v);
       },
       [](Picture& p) {
         p.Fill(0, 1, 8, rb);
         p.Fill(8, 2, 8, rb);
         p.Fill(16, 3, 8, rb);
         p.Put(24, Pattern(64, 4), 8, rb);
         p.Fill(8 * rb + 8, 5, 8, rb);
         p.Fill(8 * rb + 16, 6, 8, rb);
         p.Fill(8 * rb + 24, 7, 8, rb);
         CopyRows(p, 8 * rb, 28);
       }},
      {"opVideo16 mask of zero words", 4, 2, 1, 0,
       [&](MovieBuilder& b) {
         b.AuxData(std::vector<uint8_t>(64, 0)).DecodingMap(std::vector<uint8_t>(16, 0));
         b.Video16({0, 0, 4, 2}, 0, Pattern(512, 3));
       },
       [](Picture&) {}},
      {"opVideo16 mask runs out", 4, 2, 1, 0,
       [&](MovieBuilder& b) {
         b.AuxData(ByteWriter().U16Le(0xC000).Take()).DecodingMap(std::vector<uint8_t>(16, 0));
         b.Video16({0, 0, 4, 2}, 0, Pattern(512, 3));
       },
       [](Picture& p) { p.Put(0, Pattern(64, 3), 8, rb); }},
      {"opVideo16 words run out", 4, 2, 1, 0,
       [&](MovieBuilder& b) {
         b.AuxData(Fills(8, 0).ChangeMask()).DecodingMap(std::vector<uint8_t>(3, 0));
         b.Video16({0, 0, 4, 2}, 0, Pattern(512, 3));
       },
       [](Picture& p) { p.Put(0, Pattern(64, 3), 8, rb); }},
      {"opVideo16 pixels run out", 4, 2, 1, 0,
       [&](MovieBuilder& b) {
         b.AuxData(Fills(8, 0).ChangeMask()).DecodingMap(std::vector<uint8_t>(16, 0));
         b.Video16({0, 0, 4, 2}, 0, Pattern(127, 3));
       },
       [](Picture& p) { p.Put(0, Pattern(64, 3), 8, rb); }},
      {"opVideo16 front copy past the buffer", 4, 2, 1, 0,
       [](MovieBuilder& b) {
         OlderVideo v;
         v.RawFill(6).Unchanged().CopyFront(16383).CopyFront(-24);
         b.Frame16({0, 0, 4, 1}, 0, v);
       },
       [](Picture& p) {
         p.Fill(0, 6, 8, rb);
         p.Fill(24, 6, 8, rb);
       }},
      // 4 x 4 blocks in half-height buffers of 16 rows: block rows 2 and 3
      // lie below the buffer.
      {"display mode 4: opVideo6 clipped to the halved buffer", 4, 4, 1, 4,
       [](MovieBuilder& b) { b.Frame6({0, 0, 4, 4}, 0, Fills(16, 5)); },
       [](Picture& p) { p.bytes.assign(p.bytes.size(), 5); }},
      {"display mode 1: opVideo16 with fields clipped to the halved buffer", 4, 2, 2, 1,
       [](MovieBuilder& b) { b.Frame16({0, 0, 4, 2}, 0, Fills(16, 5)); },
       [](Picture& p) { p.bytes.assign(p.bytes.size(), 5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMovieDisplayMode(c.display_mode);
    MovieBuilder b;
    b.Header().Chunk(3).InitVideo(c.width, c.height, c.row_multiplier);
    if (c.row_multiplier == 1) {
      b.Frame17({0, 0, c.width, c.height}, 0, FillBlocks(c.width, c.height, 0x77));
    } else {
      b.Frame6({0, 0, c.width, c.height}, 0, Fills(c.width * c.height * c.row_multiplier, 0x77));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSecondFrame(b, c.video, c.expect));
  }
}

}  // namespace
}  // namespace enginetest

// The frame-by-frame reader: frames one call at a time, its record handler,
// every result it returns, reading interleaved with a movie that plays
// through StepMovie, and what open and close allocate and release.
#include "tests/engine/engine_test_support.h"
#include "tests/engine/fake_ddraw.h"
#include "tests/engine/picture.h"

namespace enginetest {
namespace {

struct HandledRecord {
  uint32_t type, version;
  std::vector<uint8_t> data;  // the first bytes the handler was given
};

// The handler's log and script; reset for every test.
struct HandlerLog {
  std::vector<HandledRecord> records;
  std::function<int32_t(uint32_t type, const uint8_t* data)> answer;
};
// The handler signature has no context argument, so the log has to be reachable from a free
// function. One static object serves all tests, which is why SetUp replaces it.
HandlerLog& Handler() {
  static HandlerLog log;
  return log;
}
// Copies two bytes whatever the record's length, which the handler is not told, so two bytes must
// be readable behind each record header. Without an answer function it returns 0 and the reader
// goes on; a non-zero answer becomes the result of the NextMovieFrame call in progress.
int32_t RecordHandler(uint32_t type, uint32_t version, const uint8_t* data) {
  HandlerLog& h = Handler();
  h.records.push_back({type, version, std::vector<uint8_t>(data, data + 2)});
  return h.answer ? h.answer(type, data) : 0;
}

class FrameReaderTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Handler() = HandlerLog{};
  }
  // The reader is closed before the base class tears down, while the host callbacks and the draw
  // object it uses are still in place. A test that closes the reader itself must clear or reassign
  // reader_, or it would be closed twice here.
  void TearDown() override {
    if (reader_) CloseMovieFrames(reader_);
    reader_ = nullptr;
    EngineTest::TearDown();
  }
  // Replaces the whole MemoryFile, so the read position and any scripted failure start afresh. The
  // reader keeps reading through the pointer to reader_file_, so close an open reader before
  // calling this again; its file would change under it and its handle would be lost.
  MovieFrameReader* Open(std::vector<uint8_t> movie, OpcodeFn handler = nullptr) {
    reader_file_ = MemoryFile{};
    reader_file_.bytes = std::move(movie);
    reader_ = OpenMovieFrames(ReadMemoryFile, &reader_file_, handler);
    return reader_;
  }
  struct Frame {
    int32_t result = 0;
    IDirectDrawSurface* surface = nullptr;
    uint32_t row_bytes = 0, height = 0;
    std::vector<uint8_t> pixels;
  };
  // Copies the pixels at once, because later calls decode into the same pair of buffers. After any
  // result but kMovieContinue the pixels stay empty, so comparing them with a picture also fails.
  Frame Next() {
    Frame f;
    f.result = NextMovieFrame(reader_, &f.surface, &f.row_bytes, &f.height);
    if (f.result == kMovieContinue && f.surface) f.pixels = ReadSurface(f.surface, f.row_bytes, f.height);
    return f;
  }

  MemoryFile reader_file_;
  MovieFrameReader* reader_ = nullptr;
  FakeDirectDraw fake_;
};

// 4 x 2 blocks (32 x 16), one frame per chunk filled with colours 1, 2, ...;
// the first at rectangle `first`, the others whole.
std::vector<uint8_t> ReaderMovie(int frames, BlockRect first = {0, 0, 4, 2}) {
  MovieBuilder b;
  // The setup has a chunk of its own, which fixes the read order the failure cases count on: read
  // 0 is the header, read 1 this chunk, and read 2 + i the chunk of frame i.
  b.Header().Chunk(3).Timer(8341, 8).InitVideo(4, 2).EndChunk();
  for (int i = 0; i < frames; ++i) {
    const BlockRect rect = i == 0 ? first : BlockRect{0, 0, 4, 2};
    b.Chunk(4).SyncFrame().Frame17(rect, 0, FillBlocks(rect.width, rect.height, static_cast<uint8_t>(i + 1)));
    b.ShowFrame();
    // The last frame's chunk closes with the end of the movie instead of the end of a chunk, so
    // the end is met without reading another chunk.
    if (i + 1 < frames) {
      b.EndChunk();
    } else {
      b.EndMovie();
    }
  }
  return b.Build();
}

TEST_F(FrameReaderTest, FramesOneCallAtATime) {
  ASSERT_NE(Open(ReaderMovie(3)), nullptr);
  for (uint8_t colour = 1; colour <= 3; ++colour) {
    SCOPED_TRACE(static_cast<int>(colour));
    const Frame f = Next();
    ASSERT_EQ(f.result, kMovieContinue);
    EXPECT_NE(f.surface, nullptr);
    // A block is 8 x 8 pixels of one byte, so 4 x 2 blocks give rows of 32 bytes and 16 rows.
    EXPECT_EQ(f.row_bytes, 32u);
    EXPECT_EQ(f.height, 16u);
    EXPECT_EQ(f.pixels, std::vector<uint8_t>(32 * 16, colour));
  }
  // The end is final: every later call ends there again.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Next().result, kMovieEnd);
  // No clock, no presentation, no palette: the timer and syncs were skipped.
  EXPECT_EQ(GetMovieClock(), 0);
  EXPECT_TRUE(Host().shows.empty());
  EXPECT_TRUE(Host().palettes.empty());
  // Outputs are optional.
  CloseMovieFrames(reader_);
  // Open stores the new reader in reader_, so TearDown closes this one and not the one closed just
  // above.
  ASSERT_NE(Open(ReaderMovie(1)), nullptr);
  EXPECT_EQ(NextMovieFrame(reader_, nullptr, nullptr, nullptr), kMovieContinue);
}

// A display mode that halves playback's buffers does not touch the reader's:
// full height, the full-height decoder.
TEST_F(FrameReaderTest, DisplayModeIsIgnored) {
  for (const uint32_t mode : {1u, 4u}) {
    SCOPED_TRACE(mode);
    SetMovieDisplayMode(mode);
    ASSERT_NE(Open(ReaderMovie(1)), nullptr);
    const Frame f = Next();
    ASSERT_EQ(f.result, kMovieContinue);
    EXPECT_EQ(f.height, 16u);
    EXPECT_EQ(f.pixels, std::vector<uint8_t>(32 * 16, 1));
    // The reader must work at full height without leaving the global mode changed, as a later Prep
    // depends on it.
    EXPECT_EQ(engine::state.display_mode, mode);
    CloseMovieFrames(reader_);
    reader_ = nullptr;
  }
}

// The reader's file, buffers and rectangle stay apart from the playing
// movie's: each goes on where it was, and the playing movie shows its own
// rectangle even when its frame has no video record after a reader call.
TEST_F(FrameReaderTest, InterleavedWithAPlayingMovie) {
  // The two movies differ in size on purpose: 16 x 8 pixels here against 32 x 16 in the reader, so
  // a row size, rectangle or buffer that crosses over shows up as a wrong number. The second chunk
  // shows a frame without a video record, which leaves the rectangle to what the engine
  // remembered.
  Host().capture_pixels = true;
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).Timer(8341, 8).InitVideo(2, 1).EndChunk()
                     .Chunk(4).SyncFrame().Frame17({0, 0, 2, 1}, 0, FillBlocks(2, 1, 40)).ShowFrame().EndChunk()
                     .Chunk(4).SyncFrame().ShowFrame().EndChunk()
                     .Chunk(4).SyncFrame().Frame17({0, 0, 2, 1}, 1, FillBlocks(2, 1, 41)).ShowFrame().EndMovie()
                     .Build()),
            kMovieContinue);
  ASSERT_NE(Open(ReaderMovie(3, {2, 1, 2, 1})), nullptr);
  std::vector<int32_t> played, read;
  std::vector<Frame> frames;
  // Each round takes one step and one read, so every step after the first follows a reader call.
  // Both movies have three frames, and the fourth round must end both.
  for (int i = 0; i < 4; ++i) {
    played.push_back(StepMovie());
    frames.push_back(Next());
    read.push_back(frames.back().result);
  }
  EXPECT_EQ(played, (std::vector<int32_t>{0, 0, 0, kMovieEnd}));
  EXPECT_EQ(read, (std::vector<int32_t>{0, 0, 0, kMovieEnd}));

  // The reader's first rectangle {2, 1, 2, 1} is in blocks, so it starts at pixel (2 x 8, 1 x 8) =
  // (16, 8). Its two blocks lie at x = 16 and x = 24, and only they carry colour 1.
  Picture first(32, 16);
  first.Fill(first.Offset(16, 8), 1, 8, 32);
  first.Fill(first.Offset(24, 8), 1, 8, 32);
  EXPECT_EQ(frames[0].pixels, first.bytes);
  EXPECT_EQ(frames[1].pixels, std::vector<uint8_t>(32 * 16, 2));
  EXPECT_EQ(frames[2].pixels, std::vector<uint8_t>(32 * 16, 3));

  const std::vector<ShowFrameCall>& shows = Host().shows;
  ASSERT_EQ(shows.size(), 3u);
  for (size_t i = 0; i < shows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(shows[i].surface, frames[0].surface);
    EXPECT_EQ(shows[i].row_bytes, 16u);
    EXPECT_EQ(shows[i].buffer_height, 8u);
    // The reader's first frame had its rectangle at (16, 8), so a rectangle left behind by the
    // reader would appear here as a source other than (0, 0).
    EXPECT_EQ(shows[i].source_x, 0u);
    EXPECT_EQ(shows[i].source_y, 0u);
    EXPECT_EQ(shows[i].width, 16u);
    EXPECT_EQ(shows[i].height, 8u);
  }
  EXPECT_EQ(shows[0].pixels, std::vector<uint8_t>(16 * 8, 40));
  // The frame without a video record shows colour 40 again, the picture of the frame before it,
  // and nothing of the reader's colours.
  EXPECT_EQ(shows[1].pixels, std::vector<uint8_t>(16 * 8, 40));
  EXPECT_EQ(shows[2].pixels, std::vector<uint8_t>(16 * 8, 41));
  // Three frames were read as well, so a counter shared with the reader would stand at 6.
  EXPECT_EQ(framesPlayed, 3u);
  EXPECT_EQ(engine::state.movie.video.row_bytes, 16u);
  // The row table is global too. The reader's 32-byte rows would leave 32 here; the playing movie
  // needs its own 16 back before its next decode.
  EXPECT_EQ(engine::state.row_offsets[1], 16);
}

// The show-frame callback of the playing movie may read a frame: the step
// goes on with its own chunk afterwards.
TEST_F(FrameReaderTest, ReadFromInsideAPlayingStep) {
  ASSERT_EQ(Prep(SimpleMovie(3)), kMovieContinue);
  ASSERT_NE(Open(ReaderMovie(3)), nullptr);
  std::vector<int32_t> read;
  Host().capture_pixels = true;
  // The read happens in the middle of StepMovie, while the step still has records of its chunk to
  // run. Each of the three shows reads one reader frame, so the reader is left just before its
  // end.
  Host().on_show = [&] { read.push_back(Next().result); };
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, 0, kMovieEnd}));
  EXPECT_EQ(read, (std::vector<int32_t>{0, 0, 0}));
  ASSERT_EQ(Host().shows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Host().shows[i].pixels, std::vector<uint8_t>(320 * 200, static_cast<uint8_t>(i + 1)));
  }
  EXPECT_EQ(Next().result, kMovieEnd);
}

TEST_F(FrameReaderTest, HandlerInterruptsAndResumes) {
  const Rgb colours[] = {{1, 2, 3}};
  ASSERT_NE(Open(MovieBuilder()
                     .Header()
                     .Chunk(3).Timer(8341, 8).InitVideo(4, 2).SetPalette(9, colours).Record(200, 5, {0xAB, 0xCD})
                     .Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 6)).ShowFrame(9, 1).EndChunk()
                     .Chunk(4).SyncFrame().SoundSilence(1, 100).ShowFrame().EndMovie()
                     .Build(),
                 RecordHandler),
            nullptr);
  // Only the palette record answers non-zero. The 7 is not one of the engine's own codes, so
  // seeing it as the result proves that the handler's value is passed on unchanged.
  Handler().answer = [](uint32_t type, const uint8_t*) { return type == kOpSetPalette ? 7 : 0; };
  EXPECT_EQ(Next().result, 7);
  // The video setup lies between the timer and the palette but is missing from the log: the reader
  // runs it itself and hands over only records it does not handle.
  ASSERT_EQ(Handler().records.size(), 2u);
  EXPECT_EQ(Handler().records[0].type, kOpCreateTimer);
  // 8341 is 0x2095, so the low byte 0x95 comes first.
  EXPECT_EQ(Handler().records[0].data, (std::vector<uint8_t>{0x95, 0x20}));  // rate 8341
  EXPECT_EQ(Handler().records[1].type, kOpSetPalette);
  EXPECT_EQ(Handler().records[1].data, (std::vector<uint8_t>{9, 0}));  // first entry
  // The next call goes on after the record that interrupted.
  const Frame f = Next();
  EXPECT_EQ(f.result, kMovieContinue);
  EXPECT_EQ(f.pixels, std::vector<uint8_t>(32 * 16, 6));
  // Only the unknown record 200 was added. The palette record is not offered a second time, and
  // the decoding map, video and show records behind it went to the reader.
  ASSERT_EQ(Handler().records.size(), 3u);
  EXPECT_EQ(Handler().records[2].type, 200u);
  EXPECT_EQ(Handler().records[2].version, 5u);
  EXPECT_EQ(Handler().records[2].data, (std::vector<uint8_t>{0xAB, 0xCD}));
  EXPECT_EQ(Next().result, kMovieContinue);
  ASSERT_EQ(Handler().records.size(), 5u);
  EXPECT_EQ(Handler().records[3].type, kOpSyncFrame);
  EXPECT_EQ(Handler().records[4].type, kOpSoundSilence);
  EXPECT_EQ(Next().result, kMovieEnd);
  // The palette record reached the host only through the handler.
  EXPECT_EQ(engine::state.palette[27], 0);
}

// The handler runs with the engine's own state in place: it may step the
// playing movie, but not call its own reader.
TEST_F(FrameReaderTest, HandlerUsesTheEngine) {
  Host().capture_pixels = true;
  ASSERT_EQ(Prep(SimpleMovie(2)), kMovieContinue);
  ASSERT_NE(Open(ReaderMovie(2), RecordHandler), nullptr);
  std::vector<int32_t> played, own;
  // The reader's movie has one sync per frame, so this branch runs twice, each time inside a
  // NextMovieFrame call that has not yet decoded its frame. StepMovie there swaps in no reader
  // state, while both calls on the busy reader must leave it usable.
  Handler().answer = [&](uint32_t type, const uint8_t*) {
    if (type == kOpSyncFrame) {
      played.push_back(StepMovie());
      own.push_back(NextMovieFrame(reader_, nullptr, nullptr, nullptr));
      CloseMovieFrames(reader_);  // refused: the reader is busy
    }
    return 0;
  };
  const Frame first = Next();
  const Frame second = Next();
  EXPECT_EQ(first.result, kMovieContinue);
  EXPECT_EQ(first.pixels, std::vector<uint8_t>(32 * 16, 1));
  EXPECT_EQ(second.pixels, std::vector<uint8_t>(32 * 16, 2));
  EXPECT_EQ(played, (std::vector<int32_t>{0, 0}));
  // The nested call is refused with kMovieInvalid, yet the outer call still returns its frame, so
  // the refusal is not kept as the reader's own result.
  EXPECT_EQ(own, (std::vector<int32_t>{kMovieInvalid, kMovieInvalid}));
  ASSERT_EQ(Host().shows.size(), 2u);
  EXPECT_EQ(Host().shows[1].pixels, std::vector<uint8_t>(320 * 200, 2));
  EXPECT_EQ(Next().result, kMovieEnd);
}

TEST_F(FrameReaderTest, Results) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> movie;
    std::vector<int32_t> want;  // of successive calls
    int fail_read_at = -1;
    FakeSurfaceOptions front = {};  // with the fake display
    bool fake = false;
    bool fail_creation = false;
  };
  const auto frame = [](MovieBuilder& b) { b.Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 5)); };
  // A record that fails ends its call, and the next call goes on with the record after it; only a
  // failed read or a damaged chunk repeats from then on. The wanted lists therefore name one
  // result for each failing record and each shown frame, in file order.
  const Case cases[] = {
      {"the end, again and again", [] { return ReaderMovie(1); }, {0, kMovieEnd, kMovieEnd, kMovieEnd}},
      // Reads: the header, the timer chunk, then one per frame.
      {"a chunk that cannot be read, from then on", [] { return ReaderMovie(3); }, {0, kMovieIoError, kMovieIoError},
       3},
      {"the first chunk cannot be read", [] { return ReaderMovie(1); }, {kMovieIoError, kMovieIoError}, 1},
      {"a file that ends after its last chunk",
       [] { return MovieBuilder().Header().Chunk(3).InitVideo(4, 2).ShowFrame().EndMovie().WithoutTrailer().Build(); },
       {kMovieIoError, kMovieIoError}},
      {"interleaved rows (version 1)",
       [&] {
         // The refused setup leaves no buffers, so the first show fails as well: two errors. The
         // second setup creates plain buffers, its show returns 0, and then comes the end.
         MovieBuilder b;
         b.Header().Chunk(3).InitVideo(4, 2, 2, 0, 1).ShowFrame().InitVideo(4, 2).ShowFrame().EndMovie();
         return b.Build();
       },
       {kMovieVideoBufferError, kMovieVideoBufferError, 0, kMovieEnd}},
      {"interleaved rows need version 1",
       [&] {
         // A version 0 record does not store the third number, so the 2 given here never reaches
         // the file and the setup is accepted.
         MovieBuilder b;
         b.Header().Chunk(3).InitVideo(4, 2, 2, 0, 0).ShowFrame().EndMovie();
         return b.Build();
       },
       {0, kMovieEnd}},
      {"a hi-colour movie",
       [&] { return MovieBuilder().Header().Chunk(3).InitVideo(4, 2, 1, 1).ShowFrame().EndMovie().Build(); },
       {kMovieVideoBufferError, kMovieVideoBufferError, kMovieEnd}},
      {"the hi-colour field needs version 2",
       [&] { return MovieBuilder().Header().Chunk(3).InitVideo(4, 2, 1, 1, 1).ShowFrame().EndMovie().Build(); },
       {0, kMovieEnd}},
      // Then the frame's video record finds no buffers to lock.
      {"buffers that cannot be created", [] { return ReaderMovie(1); },
       {kMovieVideoBufferError, kMovieSurfaceLost, kMovieVideoBufferError, kMovieEnd}, -1, {}, false, true},
      {"presentation flags, then on",
       [&] {
         MovieBuilder b;
         b.Header().Chunk(3).InitVideo(4, 2);
         frame(b);
         // Flags of 2 are refused and flags of 0 accepted. The third show asks for 2 again but as
         // version 0, which has no flags field, so it passes.
         b.ShowFrame(0, 0, 2).ShowFrame(0, 0, 0).ShowFrame(0, 0, 2, 0).EndMovie();
         return b.Build();
       },
       {kMovieInvalid, 0, 0, kMovieEnd}},
      {"opVideo17 version 2",
       [&] {
         // The map and the data are valid; only the version, 2 instead of the builder's usual 3,
         // makes the record fail. The show behind it still returns a frame.
         const BlockData blocks = FillBlocks(4, 2, 5);
         return MovieBuilder().Header().Chunk(3).InitVideo(4, 2).DecodingMap(blocks.Map())
             .Video17({0, 0, 4, 2}, 0, blocks.Data(), 2).ShowFrame().EndMovie().Build();
       },
       {kMovieInvalid, 0, kMovieEnd}},
      {"opVideo17 without a decoding map",
       [&] {
         return MovieBuilder().Header().Chunk(3).InitVideo(4, 2).Video17({0, 0, 4, 2}, 0, std::vector<uint8_t>(8, 0))
             .ShowFrame().EndMovie().Build();
       },
       {kMovieInvalid, 0, kMovieEnd}},
      {"opVideo17 outside the grid",
       [&] { return MovieBuilder().Header().Chunk(3).InitVideo(4, 2).Frame17({2, 0, 4, 2}, 0, FillBlocks(4, 2, 5))
                 .ShowFrame().EndMovie().Build(); },
       {kMovieInvalid, 0, kMovieEnd}},
      {"a record past its chunk, from then on",
       [&] { return MovieBuilder().Header().Chunk(3).InitVideo(4, 2).ShowFrame().RecordHeader(100, 200, 0).Build(); },
       {0, kMovieInvalid, kMovieInvalid}},
      // Each video record fails; each shown frame is handed over undecoded.
      {"a lock failure", [] { return ReaderMovie(2); }, {kMovieSurfaceLost, 0, kMovieSurfaceLost, 0, kMovieEnd}, -1,
       {.fail_lock = true}, true},
      {"a frame before any video buffers",
       [&] { return MovieBuilder().Header().Chunk(3).ShowFrame().InitVideo(4, 2).ShowFrame().EndMovie().Build(); },
       {kMovieVideoBufferError, 0, kMovieEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a new fake, so a lock failure scripted for one case does not reach the
    // next.
    fake_ = FakeDirectDraw{};
    if (c.fake) fake_.surface_options = {c.front};
    SetMovieDraw(c.fake ? static_cast<IDirectDraw*>(&fake_) : draw_);
    // Set before the open, yet the open succeeds: the buffers are created when the first
    // NextMovieFrame call runs the setup record, and the failure surfaces there.
    if (c.fail_creation) cinerun::testing::FailCalls(cinerun::testing::FaultPoint::CreateSurface, 0, 1);
    std::vector<uint8_t> movie = c.movie();
    reader_file_ = MemoryFile{};
    reader_file_.bytes = std::move(movie);
    reader_file_.fail_read_at = c.fail_read_at;
    // Calls the engine directly because Open would replace reader_file_ and with it the
    // fail_read_at just set.
    reader_ = OpenMovieFrames(ReadMemoryFile, &reader_file_, nullptr);
    ASSERT_NE(reader_, nullptr);
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.want.size(); ++i) {
      IDirectDrawSurface* surface = nullptr;
      // The odd starting values tell an output left alone from one written as 0.
      uint32_t row_bytes = 99, height = 99;
      got.push_back(NextMovieFrame(reader_, &surface, &row_bytes, &height));
      if (got.back() != kMovieContinue) {
        // Outputs are set for frames only.
        EXPECT_EQ(surface, nullptr);
        EXPECT_EQ(row_bytes, 99u);
      }
      // A failure of the reader does not stop a movie, nor prepare one.
      EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    }
    EXPECT_EQ(got, c.want);
    CloseMovieFrames(reader_);
    reader_ = nullptr;
    // Removes injected failures that no call has used up, which would otherwise hit the next case.
    cinerun::testing::ClearFailures();
  }
}

TEST_F(FrameReaderTest, OpenFailures) {
  struct Case {
    const char* name;
    std::function<void()> configure;
    std::vector<uint8_t> movie;
    size_t blocks_freed;  // the reader, and an I/O buffer when it got one
  };
  HeaderFields bad_magic;
  bad_magic.magic[0] = 'W';
  const Case cases[] = {
      {"no DirectDraw object", [] { SetMovieDraw(nullptr); }, ReaderMovie(1), 0},
      {"no AllocFn", [] { SetMovieMemory(nullptr, HostFree); }, ReaderMovie(1), 0},
      {"the allocation fails", [] { Host().fail_alloc_at = static_cast<int>(Host().alloc_sizes.size()); },
       ReaderMovie(1), 0},
      {"a wrong magic", [] {}, MovieBuilder().Header(bad_magic).Chunk(3).EndMovie().Build(), 2},
      {"an empty file", [] {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A movie plays meanwhile, undisturbed.
    ASSERT_EQ(Prep(SimpleMovie(2)), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    // Counted after Prep, so blocks released while preparing the movie are not taken for the
    // reader's.
    const size_t freed = Host().freed.size();
    // Runs only now so that the playing movie is prepared under normal conditions. The allocation
    // case picks the index equal to the number of allocations so far, which is the very next one:
    // the reader's.
    c.configure();
    EXPECT_EQ(Open(c.movie), nullptr);
    // With a wrong magic or an empty file the open has already allocated the reader and its I/O
    // buffer before the header check fails, so both must come back. The other cases fail before
    // any block exists.
    EXPECT_EQ(Host().freed.size() - freed, c.blocks_freed);
    SetMovieDraw(draw_);
    SetMovieMemory(HostAlloc, HostFree);
    Host().fail_alloc_at = -1;
    // One frame was shown before the failed open, so one is left, then the end; the failed open
    // must not have disturbed the movie's position.
    EXPECT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(StepMovie(), kMovieEnd);
    EXPECT_EQ(Host().shows.size(), 2u);
    Host() = HostLog{};
  }
}

TEST_F(FrameReaderTest, CloseReleasesEverything) {
  SetMovieDraw(&fake_);
  const size_t allocated = Host().allocated.size();
  ASSERT_NE(Open(ReaderMovie(2)), nullptr);
  ASSERT_EQ(Next().result, kMovieContinue);
  // The front and back buffers; they exist only once the setup record has run, hence the frame
  // read first.
  EXPECT_EQ(fake_.live_surfaces, 2);
  // The reader and its I/O buffer.
  ASSERT_EQ(Host().allocated.size() - allocated, 2u);
  CloseMovieFrames(reader_);
  reader_ = nullptr;
  EXPECT_EQ(fake_.live_surfaces, 0);
  for (size_t i = allocated; i < Host().allocated.size(); ++i) {
    const void* block = Host().allocated[i];
    EXPECT_NE(std::find(Host().freed.begin(), Host().freed.end(), block), Host().freed.end());
  }
  CloseMovieFrames(nullptr);
  // A null reader has no state to report from, so the call returns an error code instead of a
  // frame.
  EXPECT_EQ(NextMovieFrame(nullptr, nullptr, nullptr, nullptr), kMovieIoError);
  // Without a FreeFn the engine cannot give the blocks back; it still releases the surfaces.
  SetMovieMemory(HostAlloc, nullptr);
  ASSERT_NE(Open(ReaderMovie(1)), nullptr);
  ASSERT_EQ(Next().result, kMovieContinue);
  const size_t freed = Host().freed.size();
  CloseMovieFrames(reader_);
  reader_ = nullptr;
  EXPECT_EQ(Host().freed.size(), freed);
  EXPECT_EQ(fake_.live_surfaces, 0);
  // The last two allocations are this reader and its I/O buffer. The engine could not free them,
  // so the test does, or they would stay allocated.
  for (size_t i = Host().allocated.size() - 2; i < Host().allocated.size(); ++i) {
    HostFree(Host().allocated[i]);
  }
}

}  // namespace
}  // namespace enginetest

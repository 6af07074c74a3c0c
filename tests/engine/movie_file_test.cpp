// The file format as the engine reads it: header check, chunk reading with the
// growing I/O buffer, and the record walk that never leaves its chunk.
#include <algorithm>

#include "tests/engine/engine_test_support.h"

namespace enginetest {
namespace {

// Builds small movies in memory, byte by byte where they must be wrong, and plays them through the
// engine's prepare and step calls. Preparing checks the header and reads the first chunk; stepping
// runs that chunk's records and reads later chunks as they are reached, so a broken first chunk
// read fails in Prep and a broken record in StepMovie. After such a failure StepMovie answers
// kMovieNotPrepared. The tests share the host's log of allocations and frees and the engine's
// global state, and a block outlives its movie until ReleaseMovie, so cases that count or fail
// allocations release first.
class MovieFileTest : public EngineTest {};

// The smallest movie that plays: one step shows its frame and the next returns kMovieEnd. The
// header is a parameter, so a test can spoil one field and leave the rest valid.
std::vector<uint8_t> OneFrame(const HeaderFields& header = {}) {
  return MovieBuilder().Header(header).Chunk(3).ShowFrame().EndMovie().Build();
}

// Version and check are tested both as a sum and by value: 0x0101 + 0x1132 gives the right sum
// 0x1233, yet the file is still rejected for its version.
TEST_F(MovieFileTest, HeaderChecks) {
  struct Case {
    const char* name;
    HeaderFields header;
    int32_t want;
  };
  std::vector<Case> cases = {
      {"valid", {}, kMovieContinue},
      {"version 0x0101 with check 0x1133 (sum 0x1234)", {.version = 0x0101}, kMovieInvalid},
      {"check 0x1134", {.check = 0x1134}, kMovieInvalid},
      {"version 0x0101 with check 0x1132 (sum right)", {.version = 0x0101, .check = 0x1132}, kMovieInvalid},
      {"header size 27", {.header_size = 27}, kMovieInvalid},
      {"header size 0", {.header_size = 0}, kMovieInvalid},
  };
  for (int at : {0, 9, 17, 18, 19}) {
    Case c{"magic byte changed", {}, kMovieInvalid};
    // Flipping one bit guarantees a byte different from the valid one, whatever that byte is.
    // Index 19 is the highest one tried.
    c.header.magic[at] ^= 0x20;
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Prep(OneFrame(c.header)), c.want);
    if (c.want == kMovieContinue) {
      EXPECT_EQ(StepMovie(), kMovieContinue);
      EXPECT_EQ(StepMovie(), kMovieEnd);
    } else {
      // A rejected header must leave nothing that can be stepped.
      EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    }
  }
}

TEST_F(MovieFileTest, ShortFiles) {
  const std::vector<uint8_t> movie = OneFrame();
  struct Case {
    size_t length;
    int32_t want;
  };
  // Up to 29 bytes the header read itself fails; from 30 on the first chunk's.
  const Case cases[] = {{0, kMovieInvalid}, {25, kMovieInvalid}, {29, kMovieInvalid},
                        {30, kMovieIoError}, {movie.size() - 1, kMovieIoError}, {movie.size(), kMovieContinue}};
  // A chunk is read together with the 4 bytes after it, so a file short by its last byte still
  // fails, although the chunk's own records are complete.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(Prep({movie.begin(), movie.begin() + static_cast<ptrdiff_t>(c.length)}), c.want);
  }
}

TEST_F(MovieFileTest, LastChunkWithoutTrailerFailsBeforeItsRecordsRun) {
  const std::vector<uint8_t> movie = MovieBuilder()
                                         .Header()
                                         .Chunk(3).SetPalette(0, {{1, 2, 3}}).ShowFrame().EndChunk()
                                         .Chunk(4).SetPalette(0, {{9, 9, 9}}).EndMovie()
                                         .WithoutTrailer()
                                         .Build();
  // Prep succeeds because the first chunk is followed by the second one's header, which completes
  // its read.
  ASSERT_EQ(Prep(movie), kMovieContinue);
  EXPECT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(StepMovie(), kMovieIoError);
  // Still the first chunk's colour: had any record of the second chunk run before the read failed,
  // this would be 9.
  EXPECT_EQ(engine::state.palette[0], 1);
  EXPECT_EQ(StepMovie(), kMovieNotPrepared);

  // With a single chunk the same fault shows up in Prep, which reads the first chunk itself.
  EXPECT_EQ(Prep(MovieBuilder().Header().Chunk(3).EndMovie().WithoutTrailer().Build()), kMovieIoError);
}

TEST_F(MovieFileTest, MissingDirectDrawReadsNothing) {
  SetMovieDraw(nullptr);
  EXPECT_EQ(Prep(OneFrame()), kMovieNoDirectDraw);
  // No read and no allocation happened, so the DirectDraw check must stay ahead of both.
  EXPECT_EQ(file_.reads, 0);
  EXPECT_TRUE(Host().alloc_sizes.empty());
  EXPECT_EQ(StepMovie(), kMovieNotPrepared);
}

TEST_F(MovieFileTest, MissingCallbacksRejectTheFile) {
  struct Case {
    const char* name;
    // Runs after the defaults are restored and file_ is refilled; set any earlier, its fault would
    // be overwritten.
    std::function<void()> configure;
    int32_t want;
  };
  const Case cases[] = {
      {"no read callback", [] { SetMovieRead(nullptr); }, kMovieInvalid},
      {"no allocator and no host buffer", [] { SetMovieMemory(nullptr, nullptr); }, kMovieInvalid},
      {"header allocation fails", [] { Host().fail_alloc_at = 0; }, kMovieInvalid},
      {"first chunk allocation fails", [] { Host().fail_alloc_at = 1; }, kMovieIoError},
      {"first chunk read fails", [this] { file_.fail_read_at = 1; }, kMovieIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the block the case before may have left; a block that is already large enough would be
    // reused, and the allocation meant to fail would never be asked for.
    ReleaseMovie();
    SetMovieMemory(HostAlloc, HostFree);
    SetMovieRead(ReadMemoryFile);
    Host().fail_alloc_at = -1;
    // A first chunk larger than the header block, so that it needs a new block.
    std::vector<uint8_t> movie =
        MovieBuilder().Header().Chunk(3).Record(200, 0, std::vector<uint8_t>(300)).ShowFrame().EndMovie().Build();
    file_ = MemoryFile{};
    file_.bytes = std::move(movie);
    // The host log is not cleared between cases, so its length is the index of the next
    // allocation.
    const size_t allocations = Host().alloc_sizes.size();
    c.configure();
    // Turns the case's relative index into one for the whole log: with 2 blocks logged, 1 becomes
    // 3, the second allocation of this movie. The value -1 means no failure and stays as it is.
    Host().fail_alloc_at += Host().fail_alloc_at >= 0 ? static_cast<int>(allocations) : 0;
    EXPECT_EQ(PrepMovie(&file_, 0, 0, 0), c.want);
    EXPECT_EQ(StepMovie(), kMovieNotPrepared);
  }
}

// Skipping has to advance by the record's own length: if the 10 filler bytes were not passed over
// exactly, the palette record behind them would be misread and the colours 5 and 7 would not
// arrive.
TEST_F(MovieFileTest, MeaninglessRecordTypesAreSkipped) {
  for (uint8_t type : {18, 200, 255}) {
    SCOPED_TRACE(static_cast<int>(type));
    const std::vector<uint8_t> movie = MovieBuilder()
                                           .Header()
                                           .Chunk(3)
                                           .Record(type, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})
                                           .SetPalette(0, {{5, 6, 7}})
                                           .ShowFrame()
                                           .EndMovie()
                                           .Build();
    ASSERT_EQ(Prep(movie), kMovieContinue);
    EXPECT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(engine::state.palette[0], 5);
    EXPECT_EQ(engine::state.palette[2], 7);
    EXPECT_EQ(StepMovie(), kMovieEnd);
  }
}

TEST_F(MovieFileTest, RecordsThatLeaveTheirChunkAreInvalid) {
  struct Case {
    const char* name;
    std::vector<uint8_t> chunk;  // the first chunk's records
  };
  // Built without header or chunk, which leaves the bare record and the 4 trailer bytes that Build
  // appends; without_trailer removes those.
  const std::vector<uint8_t> palette = MovieBuilder().SetPalette(0, {{1, 1, 1}}).Build();
  auto without_trailer = [](std::vector<uint8_t> v) {
    v.resize(v.size() - 4);
    return v;
  };
  const std::vector<uint8_t> set_palette = without_trailer(palette);
  std::vector<uint8_t> one_past = set_palette;
  one_past[0] = static_cast<uint8_t>(one_past[0] + 1);  // the record claims a byte the chunk lacks
  std::vector<uint8_t> cut_header = set_palette;
  // Three bytes, one fewer than a record header needs. The complete palette record before them is
  // valid, so the walk has to repeat its check at each record.
  cut_header.insert(cut_header.end(), {0x00, 0x00, 0x07});
  const Case cases[] = {
      {"a chunk of length 0", {}},
      {"a 4-byte chunk holding only FF FF 11 03", {0xFF, 0xFF, 0x11, 0x03}},
      {"half a record header", {0x00, 0x00}},
      {"a record one byte longer than the chunk", one_past},
      {"a chunk without its closing record", set_palette},
      {"a record header cut by the chunk's end", cut_header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Chunk(4) follows without EndChunk, so the first chunk holds exactly the case's bytes. Prep
    // accepts it because records are examined only when stepped.
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).Bytes(c.chunk).Chunk(4).ShowFrame().EndMovie().Build()),
              kMovieContinue);
    EXPECT_EQ(StepMovie(), kMovieInvalid);
    EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    EXPECT_EQ(GetMovieClock(), 0);
  }
}

// Every record must hold the fixed fields its type and version read: one byte
// fewer is an invalid movie, the full record plays.
TEST_F(MovieFileTest, RecordsShorterThanTheirFieldsAreInvalid) {
  // Sound records must have their full length even when there is no sound to play them: the cut
  // ones still fail.
  SetMovieSound(nullptr);
  struct Case {
    const char* name;
    // The version decides how many bytes are required: opInitVideo needs 4, 6 or 8 for versions 0,
    // 1 and 2.
    uint8_t type, version;
    std::vector<uint8_t> data;
    // Only opVideo17 needs this: without a video set up and a decoding map, even the whole record
    // could not play, and the cut one would prove nothing about its length.
    std::vector<uint8_t> prefix;  // records before it in the same chunk
  };
  const std::vector<uint8_t> video = [] {
    std::vector<uint8_t> v = MovieBuilder().InitVideo(4, 2).DecodingMap(std::vector<uint8_t>{0x11}).Build();
    v.resize(v.size() - 4);
    return v;
  }();
  const Case cases[] = {
      {"opCreateTimer", kOpCreateTimer, 0, {0x95, 0x20, 0, 0, 8, 0}, {}},
      {"opInitSound version 0", kOpInitSound, 0, {0, 0, 0, 0, 0x22, 0x56, 0xE8, 0x03}, {}},
      {"opInitSound version 1", kOpInitSound, 1, {0, 0, 0, 0, 0x22, 0x56, 0xE8, 0x03, 0, 0}, {}},
      {"opInitVideo version 0", kOpInitVideo, 0, {40, 0, 25, 0}, {}},
      {"opInitVideo version 1", kOpInitVideo, 1, {40, 0, 25, 0, 1, 0}, {}},
      {"opInitVideo version 2", kOpInitVideo, 2, {40, 0, 25, 0, 1, 0, 0, 0}, {}},
      {"opVideo17", kOpVideo17, 3, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 0, 0}, video},
      {"opShowFrame version 0", kOpShowFrame, 0, {0, 0, 0, 0}, {}},
      {"opShowFrame version 1", kOpShowFrame, 1, {0, 0, 0, 0, 0, 0}, {}},
      {"opSoundData", kOpSoundData, 0, {0, 0, 1, 0, 0, 0}, {}},
      {"opSoundSilence", kOpSoundSilence, 0, {0, 0, 1, 0, 0, 0}, {}},
      {"opSetMode", kOpSetMode, 0, {0, 0}, {}},
      {"opPaletteGradient", kOpPaletteGradient, 0, {0, 2, 2, 128, 0, 0}, {}},
      {"opSetPalette", kOpSetPalette, 0, {0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    for (bool cut : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cut ? " cut by one byte" : " whole"));
      std::vector<uint8_t> data = c.data;
      // The builder writes the length from the data it is given, so the record stays well formed
      // within its chunk and is merely too short for its type.
      if (cut) data.pop_back();
      ASSERT_EQ(Prep(MovieBuilder()
                         .Header()
                         .Chunk(3)
                         .Bytes(c.prefix)
                         .Record(c.type, c.version, data)
                         .ShowFrame()
                         .EndMovie()
                         .Build()),
                kMovieContinue);
      EXPECT_EQ(StepMovie(), cut ? kMovieInvalid : kMovieContinue);
    }
  }
}

// Chunk lengths 20, 1000, 300, 5000, 4000: each read needs length + 4 bytes
// (the header read 30); a block is replaced only when too small, by one 100
// bytes larger than the read, and the old one is freed.
TEST_F(MovieFileTest, IoBufferGrowsOnlyWhenAChunkNeedsIt) {
  MovieBuilder b;
  b.Header();
  // Worked through: the header read of 30 gives a block of 130, which also holds 20 + 4; 1000 + 4
  // needs 1104; 300 + 4 fits; 5000 + 4 needs 5104; 4000 + 4 fits.
  const uint16_t lengths[] = {20, 1000, 300, 5000, 4000};
  for (size_t i = 0; i < std::size(lengths); ++i) {
    const bool last = i + 1 == std::size(lengths);
    // filler record (4 + n) + opShowFrame (10) + closing record (4)
    b.Chunk(3).Record(200, 0, std::vector<uint8_t>(lengths[i] - 18)).ShowFrame();
    if (last) {
      b.EndMovie();
    } else {
      b.EndChunk();
    }
  }
  ASSERT_EQ(Prep(b.Build()), kMovieContinue);
  EXPECT_EQ(Host().alloc_sizes, (std::vector<uint32_t>{130}));
  // The stored length leaves out the 4 bytes read along with the chunk.
  EXPECT_EQ(engine::state.movie.file.chunk_length, 20u);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, 0, 0, 0, kMovieEnd}));
  EXPECT_EQ(Host().alloc_sizes, (std::vector<uint32_t>{130, 1104, 5104}));
  ASSERT_EQ(Host().allocated.size(), 3u);
  EXPECT_EQ(Host().freed, (std::vector<void*>{Host().allocated[0], Host().allocated[1]}));
  // Reaching the end of the movie keeps the last block; ReleaseMovie below is what frees it.
  EXPECT_EQ(engine::state.movie.file.io.size, 5104u);
  ReleaseMovie();
  EXPECT_EQ(Host().freed.size(), 3u);
  EXPECT_EQ(Host().freed.back(), Host().allocated[2]);
  EXPECT_EQ(engine::state.movie.file.io.size, 0u);
  // A second release must not free the same block again.
  ReleaseMovie();
  EXPECT_EQ(Host().freed.size(), 3u);
}

TEST_F(MovieFileTest, SteadyPlaybackAllocatesNothing) {
  ASSERT_EQ(Prep(SimpleMovie(30)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  const size_t allocations = Host().alloc_sizes.size();
  const std::vector<int32_t> results = StepToEnd();
  // One of the 30 frames is already shown, so 29 frames and the final kMovieEnd remain.
  EXPECT_EQ(results.size(), 30u);
  EXPECT_EQ(results.back(), kMovieEnd);
  EXPECT_EQ(Host().alloc_sizes.size(), allocations);
}

TEST_F(MovieFileTest, HostBuffer) {
  struct Case {
    const char* name;
    uint32_t size;
    // With 64 bytes the 30-byte header read fits but the first chunk does not. The one block
    // allocated for it then serves the smaller chunks that follow.
    size_t engine_allocations;
  };
  // SimpleMovie's largest chunk is the first frame: map, data and records.
  const Case cases[] = {{"large enough", 70000, 0}, {"smaller than a chunk", 64, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Released before the log is reset, so that the free of an earlier block is not counted for
    // this case.
    ReleaseMovie();
    Host() = HostLog{};
    std::vector<uint8_t> host(c.size, 0xAA);
    SetMovieBuffer(host.data(), c.size);
    ASSERT_EQ(Prep(SimpleMovie(3)), kMovieContinue);
    EXPECT_EQ(StepToEnd().back(), kMovieEnd);
    EXPECT_EQ(Host().alloc_sizes.size(), c.engine_allocations);
    // Must come before host goes out of scope, or the engine would keep a pointer to freed memory.
    ReleaseMovie();
    EXPECT_EQ(std::count(Host().freed.begin(), Host().freed.end(), host.data()), 0);
    EXPECT_EQ(Host().freed.size(), c.engine_allocations);
  }
}

TEST_F(MovieFileTest, SetMovieBufferIsIgnoredWhileAMovieIsPrepared) {
  ASSERT_EQ(Prep(SimpleMovie(4)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  // The 0xAA fill makes a stray write visible: the check after playback expects each byte
  // unchanged.
  std::vector<uint8_t> host(70000, 0xAA);
  const size_t frees = Host().freed.size();
  SetMovieBuffer(host.data(), static_cast<uint32_t>(host.size()));
  EXPECT_EQ(Host().freed.size(), frees);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, 0, kMovieEnd}));
  EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](uint8_t v) { return v == 0xAA; }));
  EXPECT_NE(engine::state.movie.file.io.data, host.data());

  // Once stopped, the same call takes the block; a null block never replaces it.
  StopMovie();
  SetMovieBuffer(host.data(), static_cast<uint32_t>(host.size()));
  EXPECT_EQ(engine::state.movie.file.io.data, host.data());
  SetMovieBuffer(nullptr, 100);
  EXPECT_EQ(engine::state.movie.file.io.data, host.data());
  ASSERT_EQ(Prep(SimpleMovie(2)), kMovieContinue);
  EXPECT_EQ(StepToEnd().back(), kMovieEnd);
  ReleaseMovie();
  EXPECT_EQ(std::count(Host().freed.begin(), Host().freed.end(), host.data()), 0);
}

TEST_F(MovieFileTest, ChunkReadFailuresEndTheStep) {
  struct Case {
    const char* name;
    // Called between the two steps, because each fault is worked out from the state reached by
    // then, such as the next read's index or the current file position.
    std::function<void(MemoryFile&)> fault;
  };
  const Case cases[] = {
      {"the next chunk's read fails", [](MemoryFile& f) { f.fail_read_at = f.reads; }},
      {"the file ends inside the next chunk", [](MemoryFile& f) { f.bytes.resize(f.position + 10); }},
      {"the larger block cannot be allocated",
       [](MemoryFile&) { Host().fail_alloc_at = static_cast<int>(Host().alloc_sizes.size()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Also needed for the last case: the first one may already have obtained the larger block, and
    // with that still in place no allocation would be left to fail.
    ReleaseMovie();
    // The second chunk is larger than the first, so reading it needs a new block.
    ASSERT_EQ(Prep(MovieBuilder()
                       .Header()
                       .Chunk(3).ShowFrame().EndChunk()
                       .Chunk(4).Record(200, 0, std::vector<uint8_t>(400)).ShowFrame().EndMovie()
                       .Build()),
              kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    c.fault(file_);
    EXPECT_EQ(StepMovie(), kMovieIoError);
    EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    // Otherwise the failure index would stay armed for allocations made after this case.
    Host().fail_alloc_at = -1;
  }
}

}  // namespace
}  // namespace enginetest

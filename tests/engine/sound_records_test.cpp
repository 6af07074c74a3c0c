// The engine's side of the sound records: parsing opInitSound, feeding the
// selected stream, and applying the clock restart the sound sync asks for.
#include "tests/engine/engine_test_support.h"

namespace enginetest {
namespace {

// Plays short movies with sound records and checks the DirectSound buffer, its write offset and
// the movie clock. An init record creates the buffer, data and silence records fill it from the
// write offset on, and the sync record ties the clock to the sound. Pausing keeps the buffer,
// stopping releases it, and a failed init stops the movie.
class SoundRecordsTest : public EngineTest {};

// The first bytes of the sound buffer.
std::vector<uint8_t> SoundBufferStart(size_t n) {
  IDirectSoundBuffer* buffer = engine::state.movie.sound.buffer;
  std::vector<uint8_t> bytes;
  if (!buffer) return bytes;
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(buffer->Lock(0, static_cast<DWORD>(n), &part1, &n1, &part2, &n2, 0))) return bytes;
  // The first part is enough: a lock from offset 0 has a second part only if it passes the
  // buffer's end, which a few bytes don't.
  bytes.assign(static_cast<uint8_t*>(part1), static_cast<uint8_t*>(part1) + n1);
  buffer->Unlock(part1, n1, part2, n2);
  return bytes;
}

TEST_F(SoundRecordsTest, InitSoundFields) {
  struct Case {
    const char* name;
    uint8_t version;
    std::vector<uint8_t> data;
    uint32_t buffer_size;
    std::vector<uint8_t> decoded;  // what a 4-byte record 00 10 01 00 puts into the buffer
  };
  // The fields are little-endian: flags at offset 2, rate at 4 (0x5622 = 22050), length at 6
  // (0x2710 = 10000). The buffer is one and a half times the length, so 15000 bytes. The 32-bit
  // length 0x12710 = 75536 gives 113304.
  const Case cases[] = {
      // 16-bit mono; flag bit 2 asks for compression.
      {"version 1 compressed", 1, {0, 0, 6, 0, 0x22, 0x56, 0x10, 0x27, 0, 0}, 15000, {0x00, 0x10, 0x01, 0x10}},
      {"version 1 uncompressed", 1, {0, 0, 2, 0, 0x22, 0x56, 0x10, 0x27, 0, 0}, 15000, {0x00, 0x10, 0x01, 0x00}},
      // Version 0 is never compressed, and its length is the u16 at offset 6.
      {"version 0 ignores compression", 0, {0, 0, 6, 0, 0x22, 0x56, 0x10, 0x27, 0xFF, 0xFF}, 15000,
       {0x00, 0x10, 0x01, 0x00}},
      {"version 1 length is 32-bit", 1, {0, 0, 2, 0, 0x22, 0x56, 0x10, 0x27, 1, 0}, 113304,
       {0x00, 0x10, 0x01, 0x00}},
  };
  // Compressed, 00 10 is the whole sample 0x1000 and 01 is a difference, so the next sample is
  // 0x1001, stored as 01 10. Uncompressed, the four bytes are copied unchanged.
  const uint8_t payload[] = {0x00, 0x10, 0x01, 0x00};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Prep(MovieBuilder()
                       .Header()
                       .Chunk(3)
                       .Record(kOpInitSound, c.version, c.data)
                       .SoundData(1, 4, payload)
                       .ShowFrame()
                       .EndMovie()
                       .Build()),
              kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(engine::state.movie.sound.size, c.buffer_size);
    EXPECT_EQ(SoundBufferStart(4), c.decoded);
  }
}

TEST_F(SoundRecordsTest, InitSoundFailures) {
  struct Case {
    const char* name;
    std::function<void()> fault;
    uint32_t length;
    int32_t want;
  };
  // A missing DirectSound object is no error and the movie goes on without sound, while the other
  // three faults end it.
  const Case cases[] = {
      {"a size the module refuses", [] {}, 2, kMovieSoundError},
      {"buffer creation fails", [] { cinerun::testing::FailCalls(cinerun::testing::FaultPoint::CreateSoundBuffer); },
       22050, kMovieSoundError},
      {"GetCaps fails", [] { cinerun::testing::FailCalls(cinerun::testing::FaultPoint::BufferGetCaps); }, 22050,
       kMovieSoundError},
      {"no DirectSound object", [] { SetMovieSound(nullptr); }, 22050, kMovieContinue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The sound object and the failure points outlast a movie, so the previous case's fault is
    // undone before the next one is set.
    SetMovieSound(sound_);
    cinerun::testing::ClearFailures();
    c.fault();
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).InitSound(c.length, 22050, 0).ShowFrame().EndMovie().Build()),
              kMovieContinue);
    EXPECT_EQ(StepMovie(), c.want);
    // This holds even when the buffer was created and GetCaps failed afterwards.
    EXPECT_EQ(engine::state.movie.sound.buffer, nullptr);
    if (c.want != kMovieContinue) {
      EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    }
  }
}

// The sound is 8-bit mono at 22050 bytes a second, so a length of 2205 lasts 100 ms. The first
// chunk shows no frame, so the first step also runs the first sound chunk.
std::vector<uint8_t> SoundMovie(uint16_t first_length, uint16_t second_length) {
  return MovieBuilder()
      .Header()
      .Chunk(3).Timer(8341, 8).InitSound(22050, 22050, 0).EndChunk()
      .Chunk(1).SoundData(1, first_length, std::vector<uint8_t>(first_length, 0x90)).SyncFrame().ShowFrame().EndChunk()
      .Chunk(1).SoundData(1, second_length, std::vector<uint8_t>(second_length, 0x70)).SyncFrame().ShowFrame()
      .EndMovie()
      .Build();
}

TEST_F(SoundRecordsTest, SoundStartRestartsTheClockAtFrameTime) {
  ASSERT_EQ(Prep(SoundMovie(2205, 2205)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(PeekMovieClock(), -67);
  DWORD status = 0;
  ASSERT_EQ(engine::state.movie.sound.buffer->GetStatus(&status), DS_OK);
  EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
}

// The second frame's sound starts 1 s into the buffer while the video is due
// after 84 ms: the sync waits for the sound and restarts the clock at F + F/4.
TEST_F(SoundRecordsTest, CatchUpRestartsTheClockAQuarterFrameEarlier) {
  // The buffer has 22050 * 3 / 2 = 33075 bytes, so the first record fits and the second is written
  // right after it.
  ASSERT_EQ(Prep(SoundMovie(22050, 100)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  const uint32_t before = ClockNow();
  ASSERT_EQ(StepMovie(), kMovieContinue);
  // A quarter of 67 is 16.75, counted as 17, so the clock restarts at -84.
  EXPECT_EQ(PeekMovieClock(), -67 - 17);
  EXPECT_GT(ClockNow() - before, 900u);  // about a second of sound went by
}

TEST_F(SoundRecordsTest, PauseStopsAndStopReleasesTheSound) {
  ASSERT_EQ(Prep(SoundMovie(2205, 2205)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  // Kept to show that the pause leaves the same buffer in place. It must not be used after
  // StopMovie.
  IDirectSoundBuffer* buffer = engine::state.movie.sound.buffer;
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(PauseMovie(), kMovieContinue);
  // Starting from the playing bit, the check below passes only if GetStatus writes a stopped
  // state.
  DWORD status = DSBSTATUS_PLAYING;
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  EXPECT_EQ(engine::state.movie.sound.buffer, buffer);
  StopMovie();
  EXPECT_EQ(engine::state.movie.sound.buffer, nullptr);
}

TEST_F(SoundRecordsTest, SilenceAndOtherStreams) {
  const uint8_t payload[] = {9, 9, 9, 9};
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitSound(22050, 22050, 0).SoundData(1, 4, payload).ShowFrame().EndChunk()
                     .Chunk(1).SoundSilence(1, 4).ShowFrame().EndChunk()
                     .Chunk(1).SoundData(2, 4, payload).ShowFrame().EndMovie()
                     .Build()),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_NE(currentSoundData, nullptr);
  // The offset moves by each selected record's length: 4 after the data and 8 after the silence.
  EXPECT_EQ(engine::state.movie.sound.write_offset, 4u);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(currentSoundData, nullptr);
  EXPECT_EQ(engine::state.movie.sound.write_offset, 8u);
  // Silence is written as 0x80, the middle of the unsigned 8-bit range, and not as 0.
  EXPECT_EQ(SoundBufferStart(8), (std::vector<uint8_t>{9, 9, 9, 9, 0x80, 0x80, 0x80, 0x80}));
  // Stream 1 is not selected: nothing is written and nothing changes.
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(currentSoundData, nullptr);
  EXPECT_EQ(engine::state.movie.sound.write_offset, 8u);
}

}  // namespace
}  // namespace enginetest

// The movie clock and frame pacing, on the platform's fast clock: tests set the
// clock to make a frame late and read back the deadlines the engine waited for.
#include "tests/engine/engine_test_support.h"

namespace enginetest {
namespace {

class ClockTest : public EngineTest {};

// Rate times subdivision, in 32 bits, is rounded to the nearest thousand to give milliseconds:
// 8341 * 8 = 66728 makes 67, 499 makes 0. Up to 10000 ms is accepted; 10000500 rounds to 10001 and
// ends the movie with kMovieTimerError.
TEST_F(ClockTest, FrameDurationFromTheTimerRecord) {
  struct Case {
    uint32_t rate;
    uint16_t subdivision;
    int32_t want;
    int32_t frame_ms;
  };
  const Case cases[] = {
      {8341, 8, kMovieContinue, 67},
      {4170, 8, kMovieContinue, 33},
      {1000, 1, kMovieContinue, 1},
      {0, 0, kMovieContinue, 0},
      {499, 1, kMovieContinue, 0},
      {10000000, 1, kMovieContinue, 10000},
      {10000499, 1, kMovieContinue, 10000},
      {10000500, 1, kMovieTimerError, 0},  // 10001 ms
      {4000000000u, 1, kMovieTimerError, 0},
      {1000, 65535, kMovieTimerError, 0},
      {0x80000000u, 2, kMovieContinue, 0},  // the product wraps to 0 in 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " x " << c.subdivision);
    // Resets the engine so that each case sets its timer on a clock that is not running. Memory,
    // file and drawing are then set again, which is all this test needs.
    ResetMovieEngine();
    SetMovieMemory(HostAlloc, HostFree);
    SetMovieRead(ReadMemoryFile);
    SetMovieDraw(draw_);
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).Timer(c.rate, c.subdivision).ShowFrame().EndMovie().Build()),
              kMovieContinue);
    EXPECT_EQ(StepMovie(), c.want);
    if (c.want == kMovieContinue) {
      EXPECT_EQ(engine::state.clock.frame_time, -c.frame_ms);
      EXPECT_TRUE(engine::state.clock.running);
      // Reads exactly -F, where GetMovieClock would be 1 ms further on because its reading
      // advances the fast clock.
      EXPECT_EQ(PeekMovieClock(), -c.frame_ms);
    } else {
      EXPECT_FALSE(engine::state.clock.running);
      EXPECT_EQ(GetMovieClock(), 0);
      EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    }
  }
}

// After the timer the clock stands one frame before zero: the first deadline is
// F + F/4 away (84 ms for F = 67), every later one F after the one before.
TEST_F(ClockTest, DeadlinesFollowOneFrameApart) {
  ASSERT_EQ(Prep(SimpleMovie(6)), kMovieContinue);
  EXPECT_EQ(StepToEnd().back(), kMovieEnd);
  const std::vector<Wait> waits = RecordedWaits();
  ASSERT_EQ(waits.size(), 6u);
  // The deadline lies where the clock reads -(-67 >> 2). The shift rounds down to -17, so that is
  // 17, and from -67 to 17 is 84 ms, not 67 + 16.
  EXPECT_EQ(waits[0].target - waits[0].start, 84u);
  for (size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(waits[i].reached, waits[i].target);
    if (i > 0) {
      EXPECT_EQ(waits[i].target - waits[i - 1].target, 67u);
    }
  }
  EXPECT_EQ(framesDropped, 0u);
  EXPECT_EQ(Host().shows.size(), 6u);
}

TEST_F(ClockTest, LateByMoreThanHalfAFrameDropsTheFrame) {
  struct Case {
    uint32_t rate;
    uint16_t subdivision;
    uint32_t lateness;
    bool dropped;
  };
  // The limit is half the duration rounded down, and a frame has to be past it: 33 of 67 and 16 of
  // 33 still pass. With F = 1 the half is 0, so 1 ms is enough.
  const Case cases[] = {
      {8341, 8, 33, false}, {8341, 8, 34, true}, {4170, 8, 16, false},
      {4170, 8, 17, true},  {1000, 1, 0, false}, {1000, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " x " << c.subdivision << " late " << c.lateness);
    Host() = HostLog{};
    ASSERT_EQ(Prep(SimpleMovie(2, c.rate, c.subdivision)), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    // Has to follow the step before it, since it works out the next deadline from the clock state
    // which that step left.
    MakeNextWaitLate(c.lateness);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    const std::vector<Wait> waits = RecordedWaits();
    ASSERT_FALSE(waits.empty());
    EXPECT_EQ(waits.back().reached - waits.back().target, c.lateness);
    EXPECT_EQ(engine::state.clock.late_flag, c.dropped ? 1 : 0);
    // A dropped frame counts as played too. Prep starts the counter over, so 2 holds in every
    // case.
    EXPECT_EQ(framesPlayed, 2u);
    EXPECT_EQ(framesDropped, c.dropped ? 1u : 0u);
    EXPECT_EQ(Host().shows.size(), c.dropped ? 1u : 2u);
    EXPECT_EQ(frameDroppedFlag, c.dropped ? 1 : 0);
  }
}

TEST_F(ClockTest, AtMostEveryOtherFrameIsDropped) {
  ASSERT_EQ(Prep(SimpleMovie(8)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  std::vector<int32_t> flags;
  for (int frame = 2; frame <= 8; ++frame) {
    // Each frame from the second on comes 100 ms late, well past the limit of 33. A drop sets
    // frameDroppedFlag; the next wait reads and clears it and lets that frame through. So 2, 4, 6
    // and 8 are dropped, and 1, 3, 5 and 7 shown.
    MakeNextWaitLate(100);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    flags.push_back(frameDroppedFlag);
  }
  EXPECT_EQ(flags, (std::vector<int32_t>{1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(framesPlayed, 8u);
  EXPECT_EQ(framesDropped, 4u);
  EXPECT_EQ(Host().shows.size(), 4u);
}

TEST_F(ClockTest, FrameDroppedFlagKeepsTheNextFrame) {
  // A host that sets the flag after every presented frame (as the capture
  // library does) keeps every frame however late the engine runs.
  Host().on_show = [] { frameDroppedFlag = 1; };
  ASSERT_EQ(Prep(SimpleMovie(6)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  for (int frame = 2; frame <= 6; ++frame) {
    MakeNextWaitLate(1000);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    // The flag set by on_show keeps the frame from being marked late at all, so the show that
    // follows has no reason to drop it.
    EXPECT_EQ(engine::state.clock.late_flag, 0);
  }
  EXPECT_EQ(framesDropped, 0u);
  EXPECT_EQ(Host().shows.size(), 6u);

  // The flag is read and cleared by the next frame wait.
  Host().on_show = nullptr;
  frameDroppedFlag = 1;
  ASSERT_EQ(Prep(SimpleMovie(2)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_EQ(frameDroppedFlag, 0);
}

TEST_F(ClockTest, LateFramesThatChangeThePaletteOrCarryAuxDataAreNotDropped) {
  struct Case {
    const char* name;
    bool palette_change;
    bool aux;
    size_t shows;
  };
  // late_flag is 1 in all three cases; whether the frame is dropped is decided at its show. A
  // frame with auxiliary data is neither shown nor counted as dropped, hence one show and no drop.
  const Case cases[] = {
      {"palette change", true, false, 2},
      {"auxiliary data: not shown, not dropped", false, true, 1},
      {"plain late frame", false, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host() = HostLog{};
    MovieBuilder b;
    b.Header().Chunk(3).Timer(8341, 8).InitVideo(40, 25).SyncFrame().ShowFrame().EndChunk();
    b.Chunk(4).SyncFrame();
    if (c.aux) b.AuxData(std::vector<uint8_t>{1, 2, 3});
    b.ShowFrame(0, c.palette_change ? 16 : 0).EndMovie();
    ASSERT_EQ(Prep(b.Build()), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    MakeNextWaitLate(200);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    EXPECT_EQ(engine::state.clock.late_flag, 1);
    const bool dropped = !c.palette_change && !c.aux;
    EXPECT_EQ(framesDropped, dropped ? 1u : 0u);
    EXPECT_EQ(frameDroppedFlag, dropped ? 1 : 0);
    EXPECT_EQ(Host().shows.size(), c.shows);
    EXPECT_EQ(framesPlayed, 2u);
  }
}

TEST_F(ClockTest, RepeatedTimerRecordLeavesTheClockAlone) {
  const std::vector<uint8_t> movie = MovieBuilder()
                                         .Header()
                                         .Chunk(3).Timer(8341, 8).SyncFrame().ShowFrame().EndChunk()
                                         .Chunk(3).Timer(8341, 8).SyncFrame().ShowFrame().EndChunk()
                                         .Chunk(3).Timer(4170, 8).SyncFrame().ShowFrame().EndMovie()
                                         .Build();
  ASSERT_EQ(Prep(movie), kMovieContinue);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, 0, kMovieEnd}));
  const std::vector<Wait> waits = RecordedWaits();
  ASSERT_EQ(waits.size(), 3u);
  EXPECT_EQ(waits[0].target - waits[0].start, 84u);
  // The repeated record did not restart the clock: that would have put it back to -67 and the next
  // deadline 84 ms after the restart.
  EXPECT_EQ(waits[1].target - waits[0].target, 67u);
  // The new duration restarts the clock at -33: its deadline 33 + 9 ms away.
  EXPECT_EQ(waits[2].target - waits[2].start, 42u);
  EXPECT_EQ(engine::state.clock.frame_time, -33);
}

TEST_F(ClockTest, PauseHoldsTheClockOnEveryCall) {
  ASSERT_EQ(Prep(SimpleMovie(3)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  // The clock reads the fast clock plus this offset, so taking F off sets it back by one frame and
  // moves the next deadline F later.
  const uint32_t offset = engine::state.clock.offset;
  EXPECT_EQ(PauseMovie(), kMovieContinue);
  EXPECT_TRUE(engine::state.paused);
  // Each PauseMovie call takes off another 67, also when the movie is paused already; the next
  // step ends the pause.
  EXPECT_EQ(engine::state.clock.offset, offset - 67);
  EXPECT_EQ(PauseMovie(), kMovieContinue);
  EXPECT_EQ(engine::state.clock.offset, offset - 134);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_FALSE(engine::state.paused);
  // The held clock makes the next frame wait two frame durations longer.
  const std::vector<Wait> waits = RecordedWaits();
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[1].target - waits[0].target, 67u * 3);
}

TEST_F(ClockTest, StopHoldsThenStopsTheClock) {
  ASSERT_EQ(Prep(SimpleMovie(3)), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  const uint32_t offset = engine::state.clock.offset;
  // Stopping takes off one frame duration, as a pause does, and then clears running; from then on
  // the clock reads 0.
  StopMovie();
  EXPECT_FALSE(engine::state.clock.running);
  EXPECT_EQ(engine::state.clock.offset, offset - 67);
  EXPECT_EQ(GetMovieClock(), 0);
  // Holding a stopped clock moves nothing.
  EXPECT_EQ(PauseMovie(), kMovieContinue);
  EXPECT_EQ(engine::state.clock.offset, offset - 67);
}

TEST_F(ClockTest, WithoutATimerNothingWaitsAndNothingIsLate) {
  MovieBuilder b;
  b.Header().Chunk(3).InitVideo(40, 25);
  for (int i = 0; i < 4; ++i) b.SyncFrame().ShowFrame();
  b.EndMovie();
  ASSERT_EQ(Prep(b.Build()), kMovieContinue);
  for (int i = 0; i < 4; ++i) {
    // Ten times the longest duration a timer can set, yet with no timer there is no deadline to
    // miss.
    SetClock(ClockNow() + 100000);
    ASSERT_EQ(StepMovie(), kMovieContinue);
  }
  EXPECT_TRUE(RecordedWaits().empty());
  EXPECT_EQ(framesDropped, 0u);
  EXPECT_EQ(Host().shows.size(), 4u);
  EXPECT_EQ(GetMovieClock(), 0);
}

TEST_F(ClockTest, GetMovieClockReadsTheRunningClock) {
  EXPECT_EQ(GetMovieClock(), 0);
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).Timer(8341, 8).ShowFrame().EndMovie().Build()), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  // The reading itself advances the fast clock by 1 ms.
  EXPECT_EQ(GetMovieClock(), -66);
  // From -66, 100 ms more give 34, and the reading adds its own 1 ms: 35.
  SetClock(ClockNow() + 100);
  EXPECT_EQ(GetMovieClock(), 35);
}

}  // namespace
}  // namespace enginetest

// The movie calls and the configuration calls.
#include "tests/engine/engine_test_support.h"

namespace enginetest {
namespace {

// Drives the movie calls over files held in memory and checks return codes, engine::state and what
// the host saw. A prepared movie is stepped until its end, a stop or a failure. A stop or a
// failure clears the clock and the prepared flag, the end clears neither, and the buffers can stay
// until ReleaseMovie. Scripted idle callbacks steer the play loop, and the configuration tests
// show where the order of the setters matters.
class PlaybackTest : public EngineTest {};

TEST_F(PlaybackTest, StepWithoutPrepChangesNothing) {
  EXPECT_EQ(StepMovie(), kMovieNotPrepared);
  EXPECT_EQ(StepMovie(), kMovieNotPrepared);
  EXPECT_EQ(file_.reads, 0);
  ASSERT_EQ(Prep(SimpleMovie(2)), kMovieContinue);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, 0, kMovieEnd}));
  // Starting at 99 shows that the call writes both values, including the 0.
  uint32_t played = 99, dropped = 99;
  GetMovieStats(&played, &dropped);
  EXPECT_EQ(played, 2u);
  EXPECT_EQ(dropped, 0u);
}

TEST_F(PlaybackTest, EndOfMovieLeavesItPrepared) {
  ASSERT_EQ(Prep(SimpleMovie(1)), kMovieContinue);
  EXPECT_EQ(StepToEnd(), (std::vector<int32_t>{0, kMovieEnd}));
  EXPECT_TRUE(engine::state.prepared);
  EXPECT_NE(GetMovieClock(), 0);  // still running: no stop at the end
  StopMovie();
  EXPECT_EQ(GetMovieClock(), 0);
  EXPECT_EQ(StepMovie(), kMovieNotPrepared);
}

TEST_F(PlaybackTest, FailureStopsTheMovieButKeepsItsBuffers) {
  // The timer gives 8341 * 8 = 66728 microseconds a frame, about 67 ms, and a running clock whose
  // stop can be seen. The second chunk's video record has no data, which makes the second step
  // fail.
  const std::vector<uint8_t> movie = MovieBuilder()
                                         .Header()
                                         .Chunk(3).Timer(8341, 8).InitVideo(40, 25).ShowFrame().EndChunk()
                                         .Chunk(4).Video17({0, 0, 40, 25}, 0, std::vector<uint8_t>{}, 2).ShowFrame().EndMovie()
                                         .Build();
  ASSERT_EQ(Prep(movie), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  EXPECT_NE(GetMovieClock(), 0);
  EXPECT_EQ(StepMovie(), kMovieInvalid);
  EXPECT_EQ(GetMovieClock(), 0);
  EXPECT_FALSE(engine::state.prepared);
  // These stay allocated after the failure, so a host that gives up here still has to call
  // ReleaseMovie.
  EXPECT_NE(engine::state.movie.video.front, nullptr);
  EXPECT_NE(engine::state.movie.file.io.data, nullptr);
  EXPECT_EQ(StepMovie(), kMovieNotPrepared);
  ReleaseMovie();
  EXPECT_EQ(engine::state.movie.video.front, nullptr);
  EXPECT_EQ(engine::state.movie.video.back, nullptr);
  EXPECT_EQ(engine::state.movie.file.io.data, nullptr);
}

TEST_F(PlaybackTest, TrackSelectsTheSoundStream) {
  struct Case {
    uint32_t track;
    uint16_t record_mask;
    bool selected;
  };
  // The low five bits of the track number pick one bit, which is tested against the record's
  // 16-bit mask. Track 33 picks bit 1 and matches mask 2. Tracks 16 and 31 pick bits above the
  // mask, so even 0xFFFF doesn't select them.
  const Case cases[] = {
      {0, 1, true},       {0, 2, false},      {1, 2, true},       {33, 2, true},
      {33, 1, false},     {32, 1, true},      {15, 0x8000, true}, {16, 0xFFFF, false},
      {31, 0xFFFF, false}, {0xFFFFFFFF, 0xFFFF, false}, {0x80000001, 2, true},
  };
  const uint8_t payload[] = {1, 2, 3, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "track " << c.track << " mask " << c.record_mask);
    // A pointer left by an earlier selected case would otherwise pass for a selection in this one.
    currentSoundData = nullptr;
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).SoundData(c.record_mask, 4, payload).ShowFrame().EndMovie().Build(),
                   0, 0, c.track),
              kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);
    if (c.selected) {
      // The payload as it lies in the I/O buffer: after the record's 6 fields.
      ASSERT_NE(currentSoundData, nullptr);
      EXPECT_EQ(std::memcmp(currentSoundData, payload, sizeof payload), 0);
    } else {
      EXPECT_EQ(currentSoundData, nullptr);
    }
  }
}

TEST_F(PlaybackTest, PlayMovieWithIdleCallback) {
  struct Case {
    const char* name;
    std::vector<int32_t> idle_results;  // then 0 for ever
    bool set_idle;
    int32_t want;
    uint32_t frames;
    int pauses;
  };
  // The idle result is read after a frame: 0 goes on, -1 waits without a new frame, and 1 or 7
  // stops and becomes PlayMovie's result. With {0, 0, 7} the third frame is already shown when the
  // 7 arrives, so 3 frames count.
  const Case cases[] = {
      {"complete movie", {}, true, kMovieContinue, 5, 0},
      {"no idle callback counts as next frame", {}, false, kMovieContinue, 5, 0},
      {"aborted after the first frame", {1}, true, 1, 1, 0},
      {"aborted with a host code", {0, 0, 7}, true, 7, 3, 0},
      {"keep waiting three times", {-1, -1, -1, 0}, true, kMovieContinue, 5, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This has to come before the idle function is set below, because it replaces the whole log,
    // that function included.
    Host() = HostLog{};
    SetMovieIdle(c.set_idle ? HostIdle : nullptr);
    size_t next = 0;
    int pauses_seen = 0;
    bool was_paused = false;
    // Counts changes from running to paused, not paused calls. With three answers of -1, calls 2,
    // 3 and 4 see the pause, which is one change.
    Host().idle = [&] {
      pauses_seen += engine::state.paused && !was_paused;
      was_paused = engine::state.paused;
      return next < c.idle_results.size() ? c.idle_results[next++] : 0;
    };
    file_ = MemoryFile{};
    file_.bytes = SimpleMovie(5);
    EXPECT_EQ(PlayMovie(&file_, 0, 0, 0), c.want);
    EXPECT_EQ(framesPlayed, c.frames);
    EXPECT_EQ(Host().shows.size(), c.frames);
    EXPECT_EQ(StepMovie(), kMovieNotPrepared);
    EXPECT_EQ(GetMovieClock(), 0);
    if (c.pauses > 0) {
      EXPECT_EQ(pauses_seen, 1);  // paused once, held three times
    }
  }
}

// Each idle call that answers -1 pauses the movie and holds its clock back by
// one frame duration; the next step clears the pause.
TEST_F(PlaybackTest, KeepWaitingPausesAndHoldsTheClockEachTime) {
  // Both vectors are filled before the callback answers, so element i shows the effect of the
  // answers before it, and element 0 the state before any wait.
  std::vector<uint32_t> offsets;
  std::vector<bool> paused;
  int calls = 0;
  Host().idle = [&] {
    offsets.push_back(engine::state.clock.offset);
    paused.push_back(engine::state.paused);
    return ++calls <= 3 ? -1 : 0;
  };
  file_ = MemoryFile{};
  file_.bytes = SimpleMovie(2);
  EXPECT_EQ(PlayMovieNoStop(&file_, 0, 0, 0), kMovieContinue);
  ASSERT_GE(offsets.size(), 4u);
  for (size_t i = 1; i < 4; ++i) {
    // The offset is unsigned, so a step back by 67 appears as 4294967229, and the comparison holds
    // even when the offset wraps below 0.
    EXPECT_EQ(offsets[i] - offsets[i - 1], static_cast<uint32_t>(-67)) << i;
    EXPECT_TRUE(paused[i]) << i;
  }
  EXPECT_FALSE(paused[0]);
  EXPECT_FALSE(engine::state.paused);  // cleared by the step that followed
  // PlayMovieNoStop leaves the movie prepared, its clock running.
  EXPECT_TRUE(engine::state.prepared);
  EXPECT_NE(GetMovieClock(), 0);
}

TEST_F(PlaybackTest, PlayMovieReturnsPrepFailures) {
  file_ = MemoryFile{};
  file_.bytes = MovieBuilder().Header({.version = 0x0200}).Chunk(3).EndMovie().Build();
  EXPECT_EQ(PlayMovie(&file_, 0, 0, 0), kMovieInvalid);
  EXPECT_EQ(Host().idle_calls, 0);
  // The file still has the refused version, yet the missing DirectDraw object is what gets
  // reported.
  SetMovieDraw(nullptr);
  EXPECT_EQ(PlayMovie(&file_, 0, 0, 0), kMovieNoDirectDraw);
}

// PrepMovie stops a movie still prepared: its clock and sound buffer go.
TEST_F(PlaybackTest, PrepStopsThePreviousMovie) {
  const std::vector<uint8_t> with_sound = MovieBuilder()
                                              .Header()
                                              .Chunk(3).Timer(8341, 8).InitSound(22050, 22050, 0).ShowFrame().EndMovie()
                                              .Build();
  ASSERT_EQ(Prep(with_sound), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  ASSERT_NE(engine::state.movie.sound.buffer, nullptr);
  ASSERT_NE(GetMovieClock(), 0);
  // Both flags are set by hand, so that a reset by the stop or the new preparation would show.
  engine::state.clock.late_flag = 1;
  frameDroppedFlag = 1;
  // This movie has no timer or sound record and is not stepped, so the null buffer and zero clock
  // come from stopping the old one.
  ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).ShowFrame().EndMovie().Build()), kMovieContinue);
  EXPECT_EQ(engine::state.movie.sound.buffer, nullptr);
  EXPECT_EQ(GetMovieClock(), 0);
  // The frame time and both flags survive the stop and the new movie.
  EXPECT_EQ(engine::state.clock.frame_time, -67);
  EXPECT_EQ(engine::state.clock.late_flag, 1);
  EXPECT_EQ(frameDroppedFlag, 1);
}

TEST_F(PlaybackTest, SetMode) {
  struct Case {
    const char* name;
    uint32_t display_mode;
    bool enable;
    uint16_t mode;
    int32_t want;
  };
  // Mode 0 needs no switch when the display mode is 0 or 4. With 1 or 8 it becomes a request for
  // 0x8000, which fails here just as mode 3 does. With switching disabled, even mode 5 is passed
  // over without an error.
  const Case cases[] = {
      {"switching disabled by SetMovieScreen", 0, false, 5, kMovieContinue},
      {"mode 0 with display mode 0", 0, true, 0, kMovieContinue},
      {"mode 3 with display mode 0", 0, true, 3, kMovieModeError},
      {"mode 0 with display mode 4 (bit 2 set)", 4, true, 0, kMovieContinue},
      {"mode 0 with display mode 1 asks for 0x8000", 1, true, 0, kMovieModeError},
      {"mode 0 with display mode 8 asks for 0x8000", 8, true, 0, kMovieModeError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: row bytes depend on the display mode at the time the screen is set, and
    // setting the screen turns switching off, so enabling it comes last.
    SetMovieDisplayMode(c.display_mode);
    DefaultScreen();
    if (c.enable) EnableMovieModeSwitch();
    ASSERT_EQ(Prep(MovieBuilder().Header().Chunk(3).SetMode(c.mode).ShowFrame().EndMovie().Build()), kMovieContinue);
    EXPECT_EQ(StepMovie(), c.want);
    EXPECT_EQ(engine::state.current_mode, 0u);
  }
}

TEST_F(PlaybackTest, ConfigurationCalls) {
  struct ScaleCase {
    int32_t given, stored;
  };
  for (const ScaleCase c : {ScaleCase{3, 3}, {4, 4}, {0, 4}, {2, 4}, {5, 4}, {-3, 4}}) {
    SetMovieScale(c.given);
    EXPECT_EQ(engine::state.scale, c.stored) << c.given;
  }
  EXPECT_EQ(SetMovieDisplayMode(0x1234), 0x1234u);
  EXPECT_EQ(engine::state.display_mode, 0x1234u);

  // Row bytes are doubled by a display-mode bit 2 set before the call, not after.
  struct ScreenCase {
    uint32_t display_mode_before, display_mode_after, stored_row_bytes;
  };
  // The value 4 is bit 2 and doubles 640 to 1280. The value 3 has only bits 0 and 1, so the width
  // stays.
  for (const ScreenCase c : {ScreenCase{0, 0, 640}, {4, 4, 1280}, {0, 4, 640}, {4, 0, 1280}, {3, 3, 640}}) {
    SetMovieDisplayMode(c.display_mode_before);
    // Turned on first, so that the false checked below is the work of SetMovieScreen.
    EnableMovieModeSwitch();
    SetMovieScreen(640, 480, 640, 2, nullptr, 65536, 4096, nullptr, 0);
    SetMovieDisplayMode(c.display_mode_after);
    EXPECT_EQ(engine::state.screen.row_bytes, c.stored_row_bytes);
    EXPECT_FALSE(engine::state.mode_switch_enabled);
    EXPECT_EQ(engine::state.screen.granules_per_window, 16u);
  }
  // A granularity of 0 can't divide the window size, so the count becomes 1.
  SetMovieScreen(640, 480, 640, 0, nullptr, 65536, 0, nullptr, 1);
  EXPECT_EQ(engine::state.screen.granules_per_window, 1u);
  EXPECT_TRUE(engine::state.screen.hi_colour);

  // The leftover 9 shows that enabling the switch also resets the current mode.
  engine::state.current_mode = 9;
  EnableMovieModeSwitch();
  EXPECT_TRUE(engine::state.mode_switch_enabled);
  EXPECT_EQ(engine::state.current_mode, 0u);

  framesPlayed = 12;
  framesDropped = 3;
  uint32_t played = 0, dropped = 0;
  GetMovieStats(&played, &dropped);
  EXPECT_EQ(played, 12u);
  EXPECT_EQ(dropped, 3u);
  GetMovieStats(nullptr, nullptr);
}

// No setter runs between the two movies, so the second plays with the configuration of the first,
// and 2 frames each give 4 shows.
TEST_F(PlaybackTest, ConfigurationSurvivesRelease) {
  ASSERT_EQ(Prep(SimpleMovie(2)), kMovieContinue);
  EXPECT_EQ(StepToEnd().back(), kMovieEnd);
  ReleaseMovie();
  ASSERT_EQ(Prep(SimpleMovie(2)), kMovieContinue);
  EXPECT_EQ(StepToEnd().back(), kMovieEnd);
  EXPECT_EQ(Host().shows.size(), 4u);
}

}  // namespace
}  // namespace enginetest

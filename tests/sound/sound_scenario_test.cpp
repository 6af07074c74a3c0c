// A few seconds of movie with one sound record per frame, played through the
// engine on the headless platform with the fast clock; what the platform
// recorded (clock waits, play cursor observations, underruns) shows how the
// sound and the pictures kept in step.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/movie.h"
#include "tests/sound/sound_movie.h"
#include "tests/support/headless_test.h"

namespace enginesound {
namespace {

namespace ct = cinerun::testing;

struct Step {
  int32_t result;
  size_t events_before, events_after;  // indices into the sound events
  size_t waits_before, waits_after;    // indices into the clock waits
  uint32_t clock_after;
};

TEST(SoundScenario, SoundStartsWithTheFirstSoundFrameAndNeverRunsDry) {
  struct Case {
    const char* name;
    SoundMovieShape shape;
  };
  SoundMovieShape stereo_pcm;
  stereo_pcm.stereo = true;
  stereo_pcm.compressed = false;
  SoundMovieShape mono_11k;
  mono_11k.rate = 11025;
  const Case kCases[] = {
      {"16-bit mono compressed, 22050 Hz", SoundMovieShape{}},
      {"16-bit stereo pcm, 22050 Hz", stereo_pcm},
      {"16-bit mono compressed, 11025 Hz", mono_11k},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const ct::HeadlessPlatform platform;
    const SoundMovie movie = BuildSoundMovie(c.shape);
    MoviePlayer player;
    ASSERT_TRUE(player.ok());
    ASSERT_EQ(player.Prep(movie.file), kMovieContinue);

    std::vector<Step> steps;
    for (uint32_t i = 0; i <= c.shape.frames; ++i) {
      Step s{};
      s.events_before = ct::SoundEvents().size();
      s.waits_before = ct::ClockWaits().size();
      s.result = StepMovie();
      s.events_after = ct::SoundEvents().size();
      s.waits_after = ct::ClockWaits().size();
      s.clock_after = ct::ClockTime();
      steps.push_back(s);
      if (s.result != kMovieContinue) break;
    }
    const std::vector<ct::SoundEvent> events = ct::SoundEvents();
    const std::vector<ct::ClockWait> waits = ct::ClockWaits();
    const ct::SoundTotals totals = ct::SoundTotalsSoFar();
    StopMovie();

    ASSERT_EQ(steps.size(), c.shape.frames + 1);
    EXPECT_EQ(steps.back().result, kMovieEnd);
    EXPECT_EQ(totals.buffers_created, 1u);

    // Frame 0 has no sound: the buffer stays silent. Frame 1 writes the lead
    // and its sync starts the buffer at offset 0, so the first observation of
    // frame 2 (its record's write) finds it playing just past the start.
    for (size_t e = 0; e < steps[1].events_after; ++e) {
      SCOPED_TRACE(testing::Message() << "event " << e);
      EXPECT_FALSE(events[e].playing);
    }
    ASSERT_GT(steps[2].events_after, steps[2].events_before);
    const ct::SoundEvent& first_playing = events[steps[2].events_before];
    EXPECT_TRUE(first_playing.playing);
    EXPECT_LT(first_playing.play_cursor, movie.record_bytes / 4);

    // From then on it never stops, and never plays a byte not written.
    for (size_t e = steps[2].events_before; e < events.size(); ++e) {
      SCOPED_TRACE(testing::Message() << "event " << e);
      EXPECT_EQ(events[e].kind, ct::SoundEventKind::kPosition);
      EXPECT_TRUE(events[e].playing);
    }
    EXPECT_EQ(totals.underruns, 0u);
    EXPECT_EQ(totals.underrun_bytes, 0u);
    // The sound played is about the movie's time since the start.
    const uint32_t bytes_per_ms = movie.record_bytes / movie.frame_ms;
    const uint32_t sound_ms = static_cast<uint32_t>(totals.bytes_played / bytes_per_ms);
    const uint32_t movie_ms = (c.shape.frames - 2) * movie.frame_ms;
    EXPECT_GE(sound_ms + movie.frame_ms, movie_ms);
    EXPECT_LE(sound_ms, movie_ms + 2 * movie.frame_ms);

    // Each step waits once for its frame; whatever time passes after that
    // wait is the sound sync holding the video back, never a frame or more.
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "frame " << i);
      ASSERT_EQ(steps[i].waits_after, steps[i].waits_before + 1);
      const ct::ClockWait& wait = waits[steps[i].waits_before];
      EXPECT_LT(steps[i].clock_after - wait.reached, movie.frame_ms);
      if (i >= 3) {
        const ct::ClockWait& previous = waits[steps[i - 1].waits_before];
        EXPECT_LE(wait.reached - previous.reached, 2 * movie.frame_ms) << "frames keep their pace";
      }
    }
  }
}

}  // namespace
}  // namespace enginesound

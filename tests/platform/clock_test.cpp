// timeGetTime and the frame wait, with the fast and the real clock.
#include <sys/resource.h>

#include <ctime>

#include <gtest/gtest.h>

#include <mmsystem.h>

#include "platform/time/clock.h"
#include "tests/support/headless_test.h"

namespace {

using cinerun::testing::HeadlessPlatform;
using cinerun::testing::TestClock;

// The fast clock steps before it answers, so a clock set to 100 reads 101 first. ClockTime neither
// moves it nor counts as a call, which is why the count stays at 2.
TEST(FastClock, EveryObservationAdvancesOneMillisecond) {
  HeadlessPlatform platform;
  cinerun::testing::SetClock(100);
  EXPECT_EQ(timeGetTime(), 101u);
  EXPECT_EQ(timeGetTime(), 102u);
  EXPECT_EQ(cinerun::testing::ClockTime(), 102u) << "peeking does not observe";
  EXPECT_EQ(cinerun::testing::ClockTime(), 102u);
  EXPECT_EQ(cinerun::testing::TimeGetTimeCalls(), 2u);
  cinerun::testing::SetClock(0xFFFFFFFFu);
  EXPECT_EQ(timeGetTime(), 0u) << "the 32-bit count wraps";
}

// start is the clock before the wait and want the time the wait returns. A target equal to start
// or behind it still costs one observation, so want is then start + 1.
struct WaitCase {
  const char* name;
  uint32_t start;
  uint32_t target;
  uint32_t want;
};

TEST(FastClock, WaitEndsWhereASpinOnTimeGetTimeWould) {
  const WaitCase kCases[] = {
      {"ahead", 100, 150, 150},
      {"next millisecond", 100, 101, 101},
      {"now", 100, 100, 101},
      {"passed", 100, 50, 101},
      {"ahead across the wrap", 0xFFFFFFF0u, 0x10u, 0x10u},
      {"passed across the wrap", 0x10u, 0xFFFFFFF0u, 0x11u},
      {"far ahead", 0, 0x7FFFFFFFu, 0x7FFFFFFFu},
  };
  for (const WaitCase& c : kCases) {
    SCOPED_TRACE(c.name);
    HeadlessPlatform platform;
    cinerun::testing::SetClock(c.start);
    uint32_t spun;
    // The signed difference orders times across the wrap: 0x10 - 0xFFFFFFF0 is 32, so that target
    // lies ahead. The limit of 1000 leaves out the far target, which would take over two billion
    // calls to spin to.
    if (static_cast<int32_t>(c.target - c.start) < 1000) {
      do {
        spun = timeGetTime();
      } while (static_cast<int32_t>(spun - c.target) < 0);
      EXPECT_EQ(spun, c.want);
    }
    // The spin moved the clock, so it is set back for the wait to begin from the same time.
    cinerun::testing::SetClock(c.start);
    EXPECT_EQ(TimeWaitUntil(c.target), c.want);
    EXPECT_EQ(cinerun::testing::ClockTime(), c.want);
    const std::vector<cinerun::testing::ClockWait> waits = cinerun::testing::ClockWaits();
    // The spin by hand through timeGetTime is not recorded as a wait, so one entry is expected.
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].target, c.target);
    EXPECT_EQ(waits[0].start, c.start);
    EXPECT_EQ(waits[0].reached, c.want);
    EXPECT_EQ(waits[0].slept_ms, 0u) << "the fast clock never sleeps";
  }
}

// The cut to 32 bits makes this count wrap as timeGetTime does, so the two can be compared by
// signed difference.
uint32_t MonotonicMillis() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

TEST(RealClock, FollowsTheMonotonicClock) {
  HeadlessPlatform platform(TestClock::kReal);
  uint32_t previous = timeGetTime();
  for (int i = 0; i < 1000; ++i) {
    // Reading the reference on both sides brackets the call: before <= now <= after must hold
    // however long the thread is held up in between.
    const uint32_t before = MonotonicMillis();
    const uint32_t now = timeGetTime();
    const uint32_t after = MonotonicMillis();
    ASSERT_GE(static_cast<int32_t>(now - previous), 0);
    ASSERT_GE(static_cast<int32_t>(now - before), 0);
    ASSERT_LE(static_cast<int32_t>(now - after), 0);
    previous = now;
  }
}

TEST(RealClock, WaitSleepsWhileEarlyAndReachesItsTarget) {
  HeadlessPlatform platform(TestClock::kReal);
  // A thread pushed off its core while it spins spins longer by the wall
  // clock; the spin's bound holds only for a wait the scheduler left alone.
  auto preemptions = [] {
    // RUSAGE_THREAD limits the count of involuntary context switches to the calling thread, so
    // other threads cannot excuse a long spin.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
  };
  const long preempted_before = preemptions();
  const uint32_t target = timeGetTime() + 30;
  const uint32_t reached = TimeWaitUntil(target);
  const bool preempted = preemptions() != preempted_before;
  EXPECT_GE(static_cast<int32_t>(reached - target), 0);
  EXPECT_GE(static_cast<int32_t>(timeGetTime() - target), 0);
  const std::vector<cinerun::testing::ClockWait> waits = cinerun::testing::ClockWaits();
  ASSERT_EQ(waits.size(), 1u);
  // A sleep covers all but a margin of at most 2 ms, which is spun (a late
  // wake on a busy machine leaves less or nothing to spin).
  EXPECT_GT(waits[0].slept_ms, 20u);
  EXPECT_LE(waits[0].slept_ms, 30u + 50u) << "not woken far too late";
  if (!preempted) {
    EXPECT_LE(waits[0].spun_us, 2000u + 1000u);
  }
  // A target already passed returns at once, without sleeping.
  EXPECT_GE(static_cast<int32_t>(TimeWaitUntil(target - 100) - target), 0);
  EXPECT_EQ(cinerun::testing::ClockWaits().back().slept_ms, 0u);
  EXPECT_EQ(cinerun::testing::ClockWaits().back().spun_us, 0u);
}

// margin is the current sleep margin and late how far past its time a wake came, both in
// nanoseconds.
struct MarginCase {
  const char* name;
  uint64_t margin;
  uint64_t late;
  uint64_t want;
};

TEST(RealClock, TheSleepMarginRisesAtOnceAndSinksSlowly) {
  using cinerun::platform::kMaxWakeMarginNanos;
  using cinerun::platform::kMinWakeMarginNanos;
  using cinerun::platform::NextWakeMargin;
  // The lowering row in numbers: 5/4 of 80,000 is 100,000, the distance from 300,000 is 200,000,
  // and 1/32 of that is 6,250, which gives 293,750.
  const MarginCase kCases[] = {
      {"a later wake raises it to 5/4 of the lateness", 100'000, 200'000, 250'000},
      {"up to the top", 100'000, 450'000, kMaxWakeMarginNanos},
      {"an earlier wake lowers it by 1/32 of the distance", 300'000, 80'000, 300'000 - (300'000 - 100'000) / 32},
      {"not below the floor", kMinWakeMarginNanos, 0, kMinWakeMarginNanos},
      {"a wake as late as the top leaves it", 120'000, kMaxWakeMarginNanos, 120'000},
      {"and so does a far later one", 120'000, 8'000'000, 120'000},
  };
  for (const MarginCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextWakeMargin(c.margin, c.late), c.want);
  }
  // After one late wake, prompt wakes bring the margin down over tens of waits.
  uint64_t margin = NextWakeMargin(kMinWakeMarginNanos, 400'000);
  int waits = 0;
  // The cap of 1000 ends the loop even if the margin stops sinking, and the upper bound below then
  // fails.
  while (margin > 2 * kMinWakeMarginNanos && waits < 1000) {
    margin = NextWakeMargin(margin, 0);
    ++waits;
  }
  EXPECT_GT(waits, 30);
  EXPECT_LT(waits, 100);
}

}  // namespace

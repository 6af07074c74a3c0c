#include "platform/time/clock.h"

#include <sys/prctl.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/core/test_control.h"

namespace cinerun::platform {
namespace {

// Start-up code of other libraries may read the clock before this library's
// dynamic initialisers have run, so both are constant-initialised.
constinit std::atomic<int> g_mode{static_cast<int>(ClockMode::kReal)};
constinit std::atomic<uint32_t> g_fast_now{0};

// The real-clock wait sleeps to a margin before the deadline and spins the
// rest. The margin is twice the running mean of how late the sleeps woke
// (a wake more than kMaxMarginNanos late counts as that much: the scheduler
// was busy elsewhere, and no affordable spin covers it), within bounds; a
// wake a little late still meets its millisecond. Program thread only.
constexpr uint64_t kMinMarginNanos = 50'000;
constexpr uint64_t kMaxMarginNanos = 1'000'000;
constinit uint64_t g_mean_late_nanos = 250'000;
constinit bool g_slack_set = false;

uint64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t MillisOf(uint64_t nanos) { return static_cast<uint32_t>(nanos / 1000000u); }

uint32_t RealMillis() { return MillisOf(MonotonicNanos()); }

bool Fast() { return g_mode.load(std::memory_order_relaxed) == static_cast<int>(ClockMode::kFast); }

uint64_t SleepMargin() {
  const uint64_t margin = 2 * g_mean_late_nanos;
  return margin < kMinMarginNanos ? kMinMarginNanos : margin > kMaxMarginNanos ? kMaxMarginNanos : margin;
}

void NoteWakeLateness(uint64_t late_nanos) {
  const int64_t sample = static_cast<int64_t>(late_nanos < kMaxMarginNanos ? late_nanos : kMaxMarginNanos);
  const int64_t mean = static_cast<int64_t>(g_mean_late_nanos);
  g_mean_late_nanos = static_cast<uint64_t>(mean + (sample - mean) / 8);
}

// Absolute, so a signal that interrupts the sleep costs no drift.
void SleepUntilNanos(uint64_t wake) {
  const timespec at{static_cast<time_t>(wake / 1000000000u), static_cast<long>(wake % 1000000000u)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace

void SetClockMode(ClockMode mode) noexcept { g_mode.store(static_cast<int>(mode), std::memory_order_relaxed); }

uint32_t ClockNow() noexcept { return Fast() ? g_fast_now.load(std::memory_order_relaxed) : RealMillis(); }

uint32_t ClockObserve() noexcept {
  if (Fast()) return g_fast_now.fetch_add(1, std::memory_order_relaxed) + 1;
  return RealMillis();
}

void SetFastClock(uint32_t now) noexcept { g_fast_now.store(now, std::memory_order_relaxed); }

uint64_t RealMicros() noexcept { return MonotonicNanos() / 1000u; }

uint32_t ClockWaitUntil(uint32_t target) noexcept {
  ClockWait wait;
  wait.target = target;
  if (Fast()) {
    // Equivalent to spinning on timeGetTime: the first observation that
    // reaches the target, or the one observation if it is already passed.
    const uint32_t start = g_fast_now.load(std::memory_order_relaxed);
    const uint32_t next = start + 1;
    const uint32_t reached = static_cast<int32_t>(target - next) > 0 ? target : next;
    g_fast_now.store(reached, std::memory_order_relaxed);
    wait.start = start;
    wait.reached = reached;
    RecordClockWait(wait);
    return reached;
  }
  const uint64_t start_nanos = MonotonicNanos();
  uint32_t now = MillisOf(start_nanos);
  wait.start = now;
  const int32_t early = static_cast<int32_t>(target - now);
  if (early > 0) {
    // The deadline is the first nanosecond of millisecond `target`.
    const uint64_t deadline = (start_nanos / 1000000u + static_cast<uint64_t>(early)) * 1000000u;
    const uint64_t margin = SleepMargin();
    uint64_t spin_from = start_nanos;
    if (deadline - start_nanos > margin) {
      // The kernel may otherwise add 50 us of slack to every wake, for this
      // thread, the one that waits.
      if (!g_slack_set) {
        (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        g_slack_set = true;
      }
      const uint64_t wake = deadline - margin;
      SleepUntilNanos(wake);
      spin_from = MonotonicNanos();
      NoteWakeLateness(spin_from > wake ? spin_from - wake : 0);
      wait.slept_ms = static_cast<uint32_t>((spin_from - start_nanos) / 1000000u);
    }
    while (static_cast<int32_t>(target - now) > 0) now = RealMillis();
    const uint64_t end_nanos = MonotonicNanos();
    wait.spun_us = static_cast<uint32_t>(end_nanos > spin_from ? (end_nanos - spin_from) / 1000u : 0);
  }
  wait.reached = now;
  RecordClockWait(wait);
  return now;
}

}  // namespace cinerun::platform

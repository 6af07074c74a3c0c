#include "platform/time/clock.h"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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
// rest (NextWakeMargin). Program thread only.
constinit uint64_t g_margin_nanos = 300'000;
constinit bool g_thread_tuned = false;

uint64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t MillisOf(uint64_t nanos) { return static_cast<uint32_t>(nanos / 1000000u); }

uint32_t RealMillis() { return MillisOf(MonotonicNanos()); }

bool Fast() { return g_mode.load(std::memory_order_relaxed) == static_cast<int>(ClockMode::kFast); }

// For the thread that waits: no timer slack (the kernel may otherwise add
// 50 us to every wake), and the shortest time slice the scheduler grants
// (0.1 ms, kernels from 6.12 on), which lets a waking thread preempt a busy
// one sooner; on a loaded machine that halves the wakes that come
// milliseconds late. Neither needs a privilege; a kernel that refuses the
// slice leaves the thread as it was, its nice value kept either way.
void TuneWaitingThread() {
  (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  struct {
    uint32_t size, sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime, sched_deadline, sched_period;
  } attributes{};
  attributes.size = sizeof attributes;
  attributes.sched_policy = SCHED_OTHER;
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0 || sched_getscheduler(0) != SCHED_OTHER) return;
  attributes.sched_nice = nice;
  attributes.sched_runtime = 100'000;
  (void)syscall(SYS_sched_setattr, 0, &attributes, 0);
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

uint64_t NextWakeMargin(uint64_t margin_nanos, uint64_t late_nanos) noexcept {
  if (late_nanos >= kMaxWakeMarginNanos) return margin_nanos;
  const uint64_t wanted = late_nanos + late_nanos / 4;
  if (wanted > margin_nanos) {
    margin_nanos = wanted < kMaxWakeMarginNanos ? wanted : kMaxWakeMarginNanos;
  } else {
    margin_nanos -= (margin_nanos - wanted) / 32;
  }
  return margin_nanos < kMinWakeMarginNanos ? kMinWakeMarginNanos : margin_nanos;
}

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
    const uint64_t margin = g_margin_nanos;
    uint64_t spin_from = start_nanos;
    if (deadline - start_nanos > margin) {
      if (!g_thread_tuned) {
        TuneWaitingThread();
        g_thread_tuned = true;
      }
      const uint64_t wake = deadline - margin;
      SleepUntilNanos(wake);
      spin_from = MonotonicNanos();
      g_margin_nanos = NextWakeMargin(g_margin_nanos, spin_from > wake ? spin_from - wake : 0);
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

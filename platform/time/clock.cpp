#include "platform/time/clock.h"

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

// Above this many milliseconds early, the wait sleeps (leaving this much to spin).
constexpr int32_t kSpinMs = 2;

uint64_t MonotonicNanos() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

uint32_t RealMillis() { return static_cast<uint32_t>(MonotonicNanos() / 1000000u); }

bool Fast() { return g_mode.load(std::memory_order_relaxed) == static_cast<int>(ClockMode::kFast); }

void SleepMillis(int32_t ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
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
  uint32_t now = RealMillis();
  wait.start = now;
  for (;;) {
    const int32_t early = static_cast<int32_t>(target - now);
    if (early <= 0) break;
    if (early > kSpinMs) {
      SleepMillis(early - kSpinMs);
      wait.slept_ms += static_cast<uint32_t>(early - kSpinMs);
    }
    now = RealMillis();
  }
  wait.reached = now;
  RecordClockWait(wait);
  return now;
}

}  // namespace cinerun::platform

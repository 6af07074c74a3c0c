// The platform clock behind timeGetTime, as the other platform parts see it.
//
// Times are milliseconds in 32 bits and wrap; compare them by signed
// difference. The fast clock is a virtual count that only observations move
// (timeGetTime, a sound buffer's GetStatus and GetCurrentPosition, each by
// one millisecond, and the frame wait); peeking does not move it.
#pragma once

#include <cstdint>

#include <win_types.h>

namespace cinerun::platform {

enum class ClockMode { kReal, kFast };

// Set by the registry when it resolves the settings; real until then.
void SetClockMode(ClockMode mode) noexcept;

// The current time without observing it.
CINESYS_API uint32_t ClockNow() noexcept;
// An observation: the fast clock advances by 1 ms first.
CINESYS_API uint32_t ClockObserve() noexcept;
// Returns once the clock has reached `target` (signed difference >= 0),
// with the time then observed, as a spin on ClockObserve would.
uint32_t ClockWaitUntil(uint32_t target) noexcept;

// The real-clock wait sleeps until a margin before the deadline and spins
// the rest. The margin follows how late the sleeps wake: a wake later than
// it raises it at once to 5/4 of that lateness, and it sinks by 1/32 of the
// distance a wait while the wakes come earlier, so that one late wake
// protects the next few deadlines and a quiet spell brings the spin back
// down. A wake kMaxWakeMarginNanos late or more leaves it alone: the
// scheduler was busy elsewhere, and no affordable spin covers that; on a
// loaded machine margins of a millisecond and more met fewer deadlines than
// short ones, as a thread that spins long is the one the scheduler preempts.
inline constexpr uint64_t kMinWakeMarginNanos = 50'000;
inline constexpr uint64_t kMaxWakeMarginNanos = 500'000;
// The margin after a wake `late_nanos` after its time.
CINESYS_API uint64_t NextWakeMargin(uint64_t margin_nanos, uint64_t late_nanos) noexcept;

// The fast clock's current value, settable by tests.
CINESYS_API void SetFastClock(uint32_t now) noexcept;

// Real time in microseconds since an arbitrary start, whatever the mode
// (speed figures, the progress line).
CINESYS_API uint64_t RealMicros() noexcept;

}  // namespace cinerun::platform

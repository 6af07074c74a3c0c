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

// The fast clock's current value, settable by tests.
CINESYS_API void SetFastClock(uint32_t now) noexcept;

// Real time in microseconds since an arbitrary start, whatever the mode
// (speed figures, the progress line).
CINESYS_API uint64_t RealMicros() noexcept;

}  // namespace cinerun::platform

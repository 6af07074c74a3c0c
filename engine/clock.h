// The movie clock and frame pacing.
#pragma once

#include <cstdint>

struct SoundStream;

namespace engine {

// Millisecond clock: C = timeGetTime() + offset while running. All sums are
// done in uint32_t (wrapping) and read as int32_t for signed comparisons.
struct ClockState {
  bool running = false;
  uint32_t offset = 0;
  int32_t frame_time = 0;  // minus the frame duration, ms
  int32_t late_flag = 0;
};

inline constexpr uint32_t kMaxFrameMilliseconds = 10000;

void RestartClock(int32_t value);
void HoldClock();
// Waits until the clock reaches -a, then moves it back one frame; returns how
// many ms the deadline had already passed (0 or more).
int32_t WaitClock(int32_t a);
void StopClock();
// opCreateTimer: 0 or kMovieTimerError.
int32_t CreateTimer(uint32_t rate, uint32_t subdivision);
// opSyncFrame: the clock side, then the sound side of the playing movie's
// stream, whose clock restart is applied here.
void SyncFrame(SoundStream& sound);

}  // namespace engine

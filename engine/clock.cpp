// The host's thread does nothing else while a frame is early: the wait
// returns only at the deadline.
#include "engine/clock.h"

#include <mmsystem.h>

#include "engine/engine_state.h"
#include "sound/sound_stream.h"

namespace engine {
namespace {

int32_t ClockValue() { return static_cast<int32_t>(timeGetTime() + state.clock.offset); }

// Quarter frame, rounded towards minus infinity (C++20 >> is arithmetic).
int32_t QuarterFrame() { return state.clock.frame_time >> 2; }

}  // namespace

void RestartClock(int32_t value) {
  state.clock.offset = static_cast<uint32_t>(value) - timeGetTime();
  state.clock.running = true;
}

void HoldClock() {
  if (state.clock.running) state.clock.offset += static_cast<uint32_t>(state.clock.frame_time);
}

int32_t WaitClock(int32_t a) {
  if (!state.clock.running) return 0;
  // The deadline C + a = 0 as a reading of timeGetTime; the platform waits for
  // it without burning the processor while it is still far off.
  const uint32_t target = 0u - static_cast<uint32_t>(a) - state.clock.offset;
  const uint32_t now = TimeWaitUntil(target);
  const auto lateness = static_cast<int32_t>(now + state.clock.offset + static_cast<uint32_t>(a));
  state.clock.offset += static_cast<uint32_t>(state.clock.frame_time);
  return lateness;
}

void StopClock() { state.clock.running = false; }

int32_t CreateTimer(uint32_t rate, uint32_t subdivision) {
  const uint32_t frame_ms = (rate * subdivision + 500) / 1000;
  // A longer frame would hold the host's thread, deaf to its messages, for
  // minutes at every deadline.
  if (frame_ms > kMaxFrameMilliseconds) return kMovieTimerError;
  const int32_t frame_time = -static_cast<int32_t>(frame_ms);
  if (state.clock.running && state.clock.frame_time == frame_time) return kMovieContinue;
  state.clock.frame_time = frame_time;
  RestartClock(frame_time);
  return kMovieContinue;
}

void SyncFrame(SoundStream& sound) {
  const int32_t q = QuarterFrame();
  const int32_t lateness = WaitClock(q);
  const int32_t half_frame = -state.clock.frame_time >> 1;
  state.clock.late_flag = lateness > half_frame && frameDroppedFlag == 0 ? 1 : 0;
  frameDroppedFlag = 0;
  switch (SyncSound(sound)) {
    case SoundClockRestart::kAfterCatchUp: RestartClock(state.clock.frame_time + q); break;
    case SoundClockRestart::kStarted: RestartClock(state.clock.frame_time); break;
    case SoundClockRestart::kNone: break;
  }
}

}  // namespace engine

int32_t GetMovieClock(void) MOVIE_NOEXCEPT { return engine::state.clock.running ? engine::ClockValue() : 0; }

// Frame-rate detection: the AVI frame duration from the movie's timer record.
#pragma once

#include <cstddef>
#include <cstdint>

// Searches the first 64999 bytes of the movie for one of the two known timer
// records at the start of a chunk of kind 3. Completes the log line that
// "\tFPS autodetection: " began: "14,98" or "29,97" and " frames per second",
// or one of the "failed (...)" texts. The 29,97 record sets 33360 us per frame
// through ForceThirtyFps; nothing else changes the duration.
void DetectFrameRate(const char* movie_name) noexcept;

// Which record the bytes hold, A (8341 x 8 us) winning over B (4170 x 8 us).
enum class TimerPattern { kNone, kA, kB };
TimerPattern FindTimerPattern(const uint8_t* bytes, size_t size) noexcept;

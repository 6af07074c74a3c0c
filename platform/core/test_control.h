// The platform side of the headless test interface: faults the devices
// consult, and what the platform records for tests to read back.
//
// The devices call the hooks (InjectedFault, Record*, Count*) on every
// operation; they cost a relaxed atomic load while nothing is armed or
// recording. Tests drive the controls through tests/support/headless_test.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <win_types.h>

#include "platform/video/video_device.h"

namespace cinerun::platform {

enum class FaultPoint : uint8_t {
  kCreateWindow,  // CreateWindowExA returns null
  kDirectDrawCreate,
  kDdSetCooperativeLevel,
  kSetDisplayMode,
  kCreateSurface,  // primary and off-screen alike
  kCreatePalette,
  kSetPalette,
  kSurfaceLock,
  kBlt,  // e.g. DDERR_WASSTILLDRAWING a few times, or DDERR_SURFACELOST
  kPaletteSetEntries,
  kDirectSoundCreate,
  kDsSetCooperativeLevel,
  kCreateSoundBuffer,
  kBufferGetCaps,
  kBufferLock,
  kBufferPlay,
  kBufferGetStatus,
  kBufferGetCurrentPosition,
  kCount,
};

// 0 to go on, or the result code the operation must return. Each point
// counts its own calls.
CINESYS_API HRESULT InjectedFault(FaultPoint point) noexcept;
// The calls after the next `skip` ones fail, `times` of them, with `code`
// (0: E_FAIL).
CINESYS_API void ArmFault(FaultPoint point, uint32_t skip, uint32_t times, HRESULT code) noexcept;
CINESYS_API void ClearFaults() noexcept;

struct ClockWait {
  uint32_t target = 0;
  uint32_t start = 0;  // the clock when the wait began
  uint32_t reached = 0;  // the time returned
  uint32_t slept_ms = 0;  // real clock only: time asleep, whole milliseconds
  uint32_t spun_us = 0;  // real clock only: time spun after the sleep (or without one)
};

enum class SoundEventKind : uint8_t {
  kPosition,  // an observation: GetStatus or GetCurrentPosition
  kUnderrun,  // the cursor entered bytes not written since they last played
};

struct SoundEvent {
  SoundEventKind kind = SoundEventKind::kPosition;
  uint32_t buffer = 0;  // the buffer's serial, from 1 in creation order
  uint32_t time = 0;  // ClockNow() when recorded (device thread: as read there)
  uint32_t play_cursor = 0;
  bool playing = false;
  uint64_t bytes = 0;  // Underrun: stale bytes played in this run so far
};

struct SoundTotals {
  uint32_t buffers_created = 0;
  uint64_t bytes_played = 0;
  uint32_t underruns = 0;  // runs of stale bytes entered
  uint64_t underrun_bytes = 0;
};

struct MessageBoxRecord {
  std::string caption;
  std::string text;
  uint32_t type = 0;
  bool had_owner = false;
};

// Event logs are kept only while recording is on (off at start and after a
// reset); the totals and counters always.
CINESYS_API void SetRecording(bool on) noexcept;

CINESYS_API void CountTimeGetTime() noexcept;
CINESYS_API uint64_t TimeGetTimeCalls() noexcept;
CINESYS_API void RecordClockWait(const ClockWait& wait) noexcept;
CINESYS_API std::vector<ClockWait> ClockWaits();

CINESYS_API uint32_t NextSoundBufferSerial() noexcept;
CINESYS_API void RecordSoundPosition(uint32_t buffer, uint32_t time, uint32_t play_cursor, bool playing) noexcept;
// Called from any thread. `starts_run` opens a new underrun; otherwise the
// bytes extend the buffer's current one.
CINESYS_API void RecordUnderrun(uint32_t buffer, uint32_t time, uint32_t play_cursor, uint64_t bytes,
                                bool starts_run) noexcept;
CINESYS_API void CountBytesPlayed(uint64_t bytes) noexcept;
CINESYS_API std::vector<SoundEvent> SoundEvents();
CINESYS_API SoundTotals SoundTotalsSoFar() noexcept;

CINESYS_API void RecordMessageBox(const char* caption, const char* text, uint32_t type, bool had_owner);
CINESYS_API std::vector<MessageBoxRecord> MessageBoxes();

// Headless backend: queues an event its PollEvent will report (the window
// layer turns it into a message when the program next asks for messages).
CINESYS_API void InjectHeadlessEvent(const VideoEvent& event) noexcept;
// Headless backend: where the progress line goes; null (the default) means
// standard error when it is a terminal, nowhere otherwise.
CINESYS_API void SetHeadlessProgressStream(std::FILE* stream) noexcept;

// Headless backend: the palette of the last Present; false before any.
CINESYS_API bool LastPresentedPalette(PALETTEENTRY* entries256) noexcept;

// Returns the platform to its state at process start: no window, no classes,
// empty queue, backends and settings unresolved (the environment is read
// again), black screen, counters and logs empty, faults cleared, fast clock
// at 0. Objects the test still holds are not touched; release them first.
CINESYS_API void ResetPlatformForTest() noexcept;

}  // namespace cinerun::platform

/*
 * Lets tests make chosen calls fail and read back what the platform did: clock waits, sound events
 * and totals, message boxes. Platform code calls InjectedFault and the Record and Count functions
 * as it runs; tests arm faults, switch recording on and fetch copies of the lists. One mutex
 * guards the lists, totals and fault table, while relaxed atomics beside it let the common case,
 * nothing armed or recorded, return without locking.
 */
#include "platform/core/test_control.h"

#include <array>
#include <atomic>
#include <mutex>

#include "platform/backends/headless/headless_backend.h"
#include "platform/core/backend_registry.h"
#include "platform/core/process_status.h"
#include "platform/core/screen.h"
#include "platform/time/clock.h"
#include "platform/win32/window_internal.h"

namespace cinerun::platform {

namespace {

// The plan for one fault point: let skip calls through, then fail the next times calls. calls
// counts those seen since arming.
struct Fault {
  uint32_t calls = 0;
  uint32_t skip = 0;
  uint32_t times = 0;
  HRESULT code = 0;
};

constexpr size_t kFaultPoints = static_cast<size_t>(FaultPoint::kCount);
constexpr size_t kMaxMessageBoxes = 64;

struct Records {
  std::mutex lock;
  std::array<Fault, kFaultPoints> faults{};
  std::vector<ClockWait> waits;
  std::vector<SoundEvent> sound;
  std::vector<MessageBoxRecord> boxes;
  SoundTotals totals;
};

constinit std::atomic<bool> g_faults_armed{false};
constinit std::atomic<bool> g_recording{false};
constinit std::atomic<uint64_t> g_time_calls{0};
constinit std::atomic<uint32_t> g_buffer_serial{0};

Records& State() {
  // Allocated and never deleted, so calls made during static destruction still find a valid mutex.
  static Records& records = *new Records;
  return records;
}

}  // namespace

HRESULT InjectedFault(FaultPoint point) noexcept {
  if (!g_faults_armed.load(std::memory_order_relaxed)) return 0;
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  Fault& f = r.faults[static_cast<size_t>(point)];
  const uint32_t call = f.calls++;
  // With skip 2 and times 1, calls 0 and 1 pass, call 2 fails (2 - 2 < 1) and call 3 passes again.
  // Subtracting after the first test cannot wrap, whereas skip + times could.
  if (call < f.skip || call - f.skip >= f.times) return 0;
  // Zero means no fault to the caller, so an armed code of 0 becomes E_FAIL.
  return f.code != 0 ? f.code : E_FAIL;
}

void ArmFault(FaultPoint point, uint32_t skip, uint32_t times, HRESULT code) noexcept {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  // Replacing the whole entry restarts its count, so skip is measured from this moment.
  r.faults[static_cast<size_t>(point)] = Fault{0, skip, times, code};
  g_faults_armed.store(true, std::memory_order_relaxed);
}

void ClearFaults() noexcept {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  r.faults.fill(Fault{});
  g_faults_armed.store(false, std::memory_order_relaxed);
}

void SetRecording(bool on) noexcept { g_recording.store(on, std::memory_order_relaxed); }

void CountTimeGetTime() noexcept { g_time_calls.fetch_add(1, std::memory_order_relaxed); }

uint64_t TimeGetTimeCalls() noexcept { return g_time_calls.load(std::memory_order_relaxed); }

void RecordClockWait(const ClockWait& wait) noexcept {
  if (!g_recording.load(std::memory_order_relaxed)) return;
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  r.waits.push_back(wait);
}

std::vector<ClockWait> ClockWaits() {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  // The copy is made under the lock, so the caller can walk it while other threads go on
  // recording.
  return r.waits;
}

uint32_t NextSoundBufferSerial() noexcept {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  ++r.totals.buffers_created;
  // fetch_add gives the old value, so the first buffer gets serial 1.
  return g_buffer_serial.fetch_add(1, std::memory_order_relaxed) + 1;
}

void RecordSoundPosition(uint32_t buffer, uint32_t time, uint32_t play_cursor, bool playing) noexcept {
  if (!g_recording.load(std::memory_order_relaxed)) return;
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  r.sound.push_back(SoundEvent{SoundEventKind::kPosition, buffer, time, play_cursor, playing, 0});
}

// The totals grow whether or not recording is on; only the event list depends on it.
void RecordUnderrun(uint32_t buffer, uint32_t time, uint32_t play_cursor, uint64_t bytes,
                    bool starts_run) noexcept {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  if (starts_run) ++r.totals.underruns;
  r.totals.underrun_bytes += bytes;
  if (!g_recording.load(std::memory_order_relaxed)) return;
  // A continuing run adds its bytes to the newest underrun event of the same buffer, searched from
  // the back. If there is none, as when recording began in mid-run, a new event is added.
  if (!starts_run) {
    for (auto it = r.sound.rbegin(); it != r.sound.rend(); ++it) {
      if (it->kind == SoundEventKind::kUnderrun && it->buffer == buffer) {
        it->bytes += bytes;
        return;
      }
    }
  }
  r.sound.push_back(SoundEvent{SoundEventKind::kUnderrun, buffer, time, play_cursor, true, bytes});
}

void CountBytesPlayed(uint64_t bytes) noexcept {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  r.totals.bytes_played += bytes;
}

std::vector<SoundEvent> SoundEvents() {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.sound;
}

SoundTotals SoundTotalsSoFar() noexcept {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.totals;
}

void RecordMessageBox(const char* caption, const char* text, uint32_t type, bool had_owner) {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  // Boxes are kept even with recording off, so the list is bounded by dropping the oldest.
  if (r.boxes.size() >= kMaxMessageBoxes) r.boxes.erase(r.boxes.begin());
  r.boxes.push_back(MessageBoxRecord{caption, text, type, had_owner});
}

std::vector<MessageBoxRecord> MessageBoxes() {
  Records& r = State();
  std::lock_guard<std::mutex> hold(r.lock);
  return r.boxes;
}

void ResetPlatformForTest() noexcept {
  // The window layer goes before ResetBackends, which must not run with a window open.
  ResetWindowLayer();
  ClearRunFailure();
  ResetHeadlessBackend();
  ResetBackends();
  ResetScreen();
  ClearFaults();
  SetRecording(false);
  SetFastClock(0);
  g_time_calls.store(0, std::memory_order_relaxed);
  g_buffer_serial.store(0, std::memory_order_relaxed);
  Records& r = State();
  // Taken only now because ClearFaults locks the same non-recursive mutex; holding it from the
  // start would deadlock.
  std::lock_guard<std::mutex> hold(r.lock);
  r.waits.clear();
  r.sound.clear();
  r.boxes.clear();
  r.totals = SoundTotals{};
}

}  // namespace cinerun::platform

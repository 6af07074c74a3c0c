/*
 * Passes a test's wishes to the platform layer and reads back what happened there. Setup goes
 * through environment variables and a platform reset; faults, desktop events and clock times are
 * then handed on, and results come from the platform's records and its screen. No state is kept
 * here, so a reset of the platform affects everything these functions report.
 */
#include "tests/support/headless_test.h"

#include <cstdlib>

#include "base/le_bytes.h"
#include "platform/core/screen.h"
#include "platform/time/clock.h"

namespace cinerun::testing {

HeadlessPlatform::HeadlessPlatform(TestClock clock) {
  // The variables come before the reset, since the platform reads them again on next use after it.
  // The final 1 overwrites values already in the environment, and they remain set after the
  // destructor. Recording is turned on last, so the reset cannot undo it.
  setenv("CINERUN_VIDEO", "none", 1);
  setenv("CINERUN_AUDIO", "none", 1);
  setenv("CINERUN_CLOCK", clock == TestClock::kFast ? "fast" : "real", 1);
  platform::ResetPlatformForTest();
  platform::SetRecording(true);
}

HeadlessPlatform::~HeadlessPlatform() { platform::ResetPlatformForTest(); }

void ResetPlatform() { platform::ResetPlatformForTest(); }

// With skip 2 and times 1, the next two calls pass, the third fails and the fourth passes again.
void FailCalls(FaultPoint point, uint32_t skip, uint32_t times, HRESULT code) {
  platform::ArmFault(point, skip, times, code);
}

void FailAlways(FaultPoint point, HRESULT code) { platform::ArmFault(point, 0, UINT32_MAX, code); }

void ClearFailures() { platform::ClearFaults(); }

namespace {

// `key` matters for key events; the other kinds leave it 0.
void Inject(platform::VideoEventKind kind, uint32_t key = 0) {
  platform::VideoEvent event;
  event.kind = kind;
  event.virtual_key = key;
  platform::InjectHeadlessEvent(event);
}

}  // namespace

// Sends the key-down alone; no key-up follows.
void PressKey(uint32_t virtual_key) { Inject(platform::VideoEventKind::kKeyDown, virtual_key); }
void LoseFocus() { Inject(platform::VideoEventKind::kFocusLost); }
void GainFocus() { Inject(platform::VideoEventKind::kFocusGained); }
void CloseWindowByUser() { Inject(platform::VideoEventKind::kQuit); }

void SetClock(uint32_t now_ms) { platform::SetFastClock(now_ms); }
uint32_t ClockTime() { return platform::ClockNow(); }
uint64_t TimeGetTimeCalls() { return platform::TimeGetTimeCalls(); }
std::vector<ClockWait> ClockWaits() { return platform::ClockWaits(); }

std::vector<SoundEvent> SoundEvents() { return platform::SoundEvents(); }
SoundTotals SoundTotalsSoFar() { return platform::SoundTotalsSoFar(); }

// Keeps the order of the record and drops other buffers and other kinds of event.
std::vector<uint32_t> PlayCursors(uint32_t buffer_serial) {
  std::vector<uint32_t> cursors;
  for (const SoundEvent& e : platform::SoundEvents()) {
    if (e.kind == SoundEventKind::kPosition && e.buffer == buffer_serial) cursors.push_back(e.play_cursor);
  }
  return cursors;
}

uint32_t ScreenBitsPerPixel() { return platform::TheScreen().bits_per_pixel; }

// No copy is made here; a test that compares two moments must copy the pixels itself.
const uint8_t* ScreenPixels() { return platform::TheScreen().pixels; }

// For the 8-bit mode, one byte per pixel: (2, 1) is at 1 * 640 + 2 = 642. The bounds check comes
// first because a negative x would otherwise land in the row above.
uint8_t ScreenPixel(int x, int y) {
  if (x < 0 || y < 0 || x >= platform::kScreenWidth || y >= platform::kScreenHeight) return 0;
  return platform::TheScreen().pixels[y * platform::kScreenWidth + x];
}

uint16_t ScreenPixel16(int x, int y) {
  if (x < 0 || y < 0 || x >= platform::kScreenWidth || y >= platform::kScreenHeight) return 0;
  // Two bytes per pixel, so (2, 1) starts at byte (640 + 2) * 2 = 1284.
  return base::LoadU16Le(platform::TheScreen().pixels + (size_t(y) * platform::kScreenWidth + size_t(x)) * 2);
}

// The screen's palette at the time of the call, which can differ from the one last presented.
std::array<PALETTEENTRY, 256> ScreenPalette() {
  std::array<PALETTEENTRY, 256> palette;
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = platform::TheScreen().palette[i];
  return palette;
}

uint64_t Presents() { return platform::TheScreen().presents; }
uint64_t FramesShown() { return platform::TheScreen().primary_blits; }

bool LastPresentedPalette(std::array<PALETTEENTRY, 256>* palette) {
  return platform::LastPresentedPalette(palette->data());
}

std::vector<MessageBoxRecord> MessageBoxes() { return platform::MessageBoxes(); }

void SetProgressStream(std::FILE* stream) { platform::SetHeadlessProgressStream(stream); }

}  // namespace cinerun::testing

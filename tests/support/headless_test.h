// The headless backend's test interface.
//
// A HeadlessPlatform object gives a test a fresh platform: headless video
// and audio, the fast clock at 0, no window, black screen, nothing armed or
// recorded but what the test asks for. Everything here runs on the test's
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <win_types.h>

#include "platform/core/test_control.h"

namespace cinerun::testing {

using platform::ClockWait;
using platform::FaultPoint;
using platform::MessageBoxRecord;
using platform::SoundEvent;
using platform::SoundEventKind;
using platform::SoundTotals;

enum class TestClock { kFast, kReal };

class HeadlessPlatform {
 public:
  // Sets CINERUN_VIDEO=none, CINERUN_AUDIO=none and CINERUN_CLOCK to the
  // clock asked for, resets the platform and turns recording on.
  explicit HeadlessPlatform(TestClock clock = TestClock::kFast);
  // Resets again, so the next test starts fresh too.
  ~HeadlessPlatform();
  HeadlessPlatform(const HeadlessPlatform&) = delete;
  HeadlessPlatform& operator=(const HeadlessPlatform&) = delete;
};

// Re-reads the environment on next use: for tests of the settings, after
// they set the CINERUN_* variables themselves.
void ResetPlatform();

// Devices. The calls of `point` after the next `skip` fail, `times` of
// them, with `code` (0: E_FAIL). Each point counts its own calls.
void FailCalls(FaultPoint point, uint32_t skip = 0, uint32_t times = 1, HRESULT code = 0);
void FailAlways(FaultPoint point, HRESULT code = 0);
void ClearFailures();

// Desktop events, seen by the program at its next ask for messages.
void PressKey(uint32_t virtual_key);
void LoseFocus();
void GainFocus();
void CloseWindowByUser();

// Clock.
void SetClock(uint32_t now_ms);
uint32_t ClockTime();  // without observing it
uint64_t TimeGetTimeCalls();
std::vector<ClockWait> ClockWaits();

// Sound.
std::vector<SoundEvent> SoundEvents();
SoundTotals SoundTotalsSoFar();
// The observed play cursors of one buffer, in order.
std::vector<uint32_t> PlayCursors(uint32_t buffer_serial);

// Screen: 640 x 480 pixels, rows contiguous: palette indices in the 8-bit
// mode, little-endian 5-5-5 words (1280 bytes a row) in the 16-bit one.
// Outside the screen a pixel reads as 0.
uint32_t ScreenBitsPerPixel();
const uint8_t* ScreenPixels();
uint8_t ScreenPixel(int x, int y);
uint16_t ScreenPixel16(int x, int y);
std::array<PALETTEENTRY, 256> ScreenPalette();
uint64_t Presents();
uint64_t FramesShown();  // blits that reached the screen
// The palette the backend last presented; false before any present.
bool LastPresentedPalette(std::array<PALETTEENTRY, 256>* palette);

std::vector<MessageBoxRecord> MessageBoxes();
// Where the headless progress line goes (null: a terminal stderr only).
void SetProgressStream(std::FILE* stream);

}  // namespace cinerun::testing

// The screen: the pixels and palette of the 640x480 display mode, 8-bit
// palettised or 16-bit 5-5-5.
//
// It lives here, in libcinesys, so that the software DirectDraw (which
// writes it through the primary surface) and the window layer (which has
// the video backend present it) share one copy. Program thread only.
#pragma once

#include <cstdint>

#include <win_types.h>

#include "platform/video/video_device.h"

namespace cinerun::platform {

inline constexpr uint32_t kScreenMaxBytesPerPixel = 2;

struct Screen {
  // Rows contiguous, 640 x bytes per pixel apart: palette indices in the 8-bit
  // mode, little-endian 5-5-5 words in the 16-bit one. Sized for the larger.
  uint8_t pixels[kScreenWidth * kScreenHeight * kScreenMaxBytesPerPixel];
  PALETTEENTRY palette[256];  // kept, but not shown, in the 16-bit mode
  uint32_t bits_per_pixel;  // 8 or 16: the display mode last set
  bool changed;  // since the last present
  uint64_t primary_blits;  // blits that reached the screen: frames shown
  uint64_t presents;
};

CINESYS_API Screen& TheScreen() noexcept;

// Pixels were written (a blit or an unlock of the primary surface).
CINESYS_API void ScreenPixelsWritten(bool counts_as_frame) noexcept;
// Entries [first, first + count) now show these colours; marks the screen
// changed only if a colour differs. Out-of-range entries are ignored.
CINESYS_API void ScreenSetPalette(uint32_t first, uint32_t count, const PALETTEENTRY* entries) noexcept;
// The display mode was set to 8 or 16 bits: black pixels, the palette unchanged.
CINESYS_API void ScreenSetMode(uint32_t bits_per_pixel) noexcept;

// Presents through `device` if the screen changed since the last present.
void PresentScreenIfChanged(VideoDevice& device) noexcept;

void ResetScreen() noexcept;

}  // namespace cinerun::platform

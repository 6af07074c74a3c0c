/*
 * Holds the one in-memory copy of the display's pixels and palette, and tracks whether the video
 * device still has to be shown it. Code that writes pixels directly must then call
 * ScreenPixelsWritten, or the new content waits until something else sets the flag. Writes between
 * two presents share a single Present call.
 */
#include "platform/core/screen.h"

#include <cstring>

namespace cinerun::platform {

Screen& TheScreen() noexcept {
  // Black pixels and palette before any use, in the 8-bit mode.
  static constinit Screen screen{.pixels = {}, .palette = {}, .bits_per_pixel = 8, .changed = false,
                                 .primary_blits = 0, .presents = 0};
  return screen;
}

void ScreenPixelsWritten(bool counts_as_frame) noexcept {
  Screen& s = TheScreen();
  s.changed = true;
  if (counts_as_frame) ++s.primary_blits;
}

void ScreenSetPalette(uint32_t first, uint32_t count, const PALETTEENTRY* entries) noexcept {
  if (entries == nullptr || first >= 256) return;
  // Comparing with 256 - first avoids a sum that could wrap: first 250 with count 10 is cut to 6.
  if (count > 256 - first) count = 256 - first;
  Screen& s = TheScreen();
  if (std::memcmp(&s.palette[first], entries, count * sizeof(PALETTEENTRY)) == 0) return;
  std::memcpy(&s.palette[first], entries, count * sizeof(PALETTEENTRY));
  s.changed = true;
}

void ScreenSetMode(uint32_t bits_per_pixel) noexcept {
  Screen& s = TheScreen();
  s.bits_per_pixel = bits_per_pixel;
  std::memset(s.pixels, 0, sizeof(s.pixels));
  s.changed = true;
}

void PresentScreenIfChanged(VideoDevice& device) noexcept {
  Screen& s = TheScreen();
  if (!s.changed) return;
  s.changed = false;
  ++s.presents;
  ScreenImage image;
  image.pixels = s.pixels;
  image.bits_per_pixel = static_cast<int>(s.bits_per_pixel);
  image.palette = s.palette;
  device.Present(image);
}

void ResetScreen() noexcept {
  Screen& s = TheScreen();
  // This clears changed too, so the black screen is not presented until the next write.
  std::memset(&s, 0, sizeof(s));
  s.bits_per_pixel = 8;
}

}  // namespace cinerun::platform

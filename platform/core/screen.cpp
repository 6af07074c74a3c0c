#include "platform/core/screen.h"

#include <cstring>

namespace cinerun::platform {

Screen& TheScreen() noexcept {
  // Zero-initialised storage: black pixels and palette before any use.
  static constinit Screen screen{};
  return screen;
}

void ScreenPixelsWritten(bool counts_as_frame) noexcept {
  Screen& s = TheScreen();
  s.changed = true;
  if (counts_as_frame) ++s.primary_blits;
}

void ScreenSetPalette(uint32_t first, uint32_t count, const PALETTEENTRY* entries) noexcept {
  if (entries == nullptr || first >= 256) return;
  if (count > 256 - first) count = 256 - first;
  Screen& s = TheScreen();
  if (std::memcmp(&s.palette[first], entries, count * sizeof(PALETTEENTRY)) == 0) return;
  std::memcpy(&s.palette[first], entries, count * sizeof(PALETTEENTRY));
  s.changed = true;
}

void ScreenClear() noexcept {
  Screen& s = TheScreen();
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
  image.palette = s.palette;
  device.Present(image);
}

void ResetScreen() noexcept {
  Screen& s = TheScreen();
  std::memset(&s, 0, sizeof(s));
}

}  // namespace cinerun::platform

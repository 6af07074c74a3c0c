// The movie palette and its three records.
#pragma once

#include <cstdint>

namespace engine {

inline constexpr uint8_t kBlackPalette[768] = {};

void PaletteGradient(const uint8_t* data);
void SetPalette(const uint8_t* data, uint32_t length);
void PaletteCompressed(const uint8_t* data, uint32_t length);
// The record's palette range clipped to entries 0..255.
struct PaletteRange {
  uint32_t first = 0, count = 0;
};
PaletteRange ClipPaletteRange(uint32_t first, uint32_t count);
// Hands entries of `palette` to the host's PaletteFn; none on a hi-colour screen.
void CallPalette(const uint8_t* palette, PaletteRange range);

}  // namespace engine

// The movie palette and its three records. Records change only the engine's
// copy; the host hears of a change at the opShowFrame that names its range.
// Every range is clipped to entries 0..255 and to the record's own bytes.
#include "engine/palette.h"

#include <algorithm>
#include <cstring>

#include "base/le_bytes.h"
#include "engine/engine_state.h"

namespace engine {
namespace {

constexpr uint32_t kEntries = 256;

// One ramp block: steps of red (or green), each with `shades` blues from 0 to
// 39. A single step or shade has the value 0, where the ramp would divide by 0.
void Ramp(uint32_t first, uint32_t steps, uint32_t shades, bool red) {
  for (uint32_t i = 0; i < steps; ++i) {
    const auto level = static_cast<uint8_t>(steps > 1 ? 63 * i / (steps - 1) : 0);
    for (uint32_t j = 0; j < shades; ++j) {
      const uint32_t entry = first + i * shades + j;
      if (entry >= kEntries) return;  // entries only grow from here
      const auto blue = static_cast<uint8_t>(shades > 1 ? 63 * j / (shades - 1) * 5 / 8 : 0);
      uint8_t* rgb = state.palette + entry * 3;
      rgb[0] = red ? level : 0;
      rgb[1] = red ? 0 : level;
      rgb[2] = blue;
    }
  }
}

}  // namespace

void PaletteGradient(const uint8_t* data) {
  Ramp(data[0], data[1], data[2], true);
  Ramp(data[3], data[4], data[5], false);
}

void SetPalette(const uint8_t* data, uint32_t length) {
  const uint32_t first = base::LoadU16Le(data);
  if (first >= kEntries) return;
  const uint32_t count = std::min({static_cast<uint32_t>(base::LoadU16Le(data + 2)), kEntries - first, (length - 4) / 3});
  std::memcpy(state.palette + first * 3, data + 4, count * 3);
}

void PaletteCompressed(const uint8_t* data, uint32_t length) {
  uint32_t at = 0;
  for (uint32_t group = 0; group < 32 && at < length; ++group) {
    const uint8_t mask = data[at++];
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if (!(mask >> bit & 1)) continue;
      if (length - at < 3) return;
      std::memcpy(state.palette + (group * 8 + bit) * 3, data + at, 3);
      at += 3;
    }
  }
}

PaletteRange ClipPaletteRange(uint32_t first, uint32_t count) {
  if (first >= kEntries) return {};
  return {first, std::min(count, kEntries - first)};
}

void CallPalette(const uint8_t* palette, PaletteRange range) {
  if (state.screen.hi_colour || !state.palette_fn) return;
  state.palette_fn(palette, range.first, range.count);
}

}  // namespace engine

// The host's screen and the software blitter that draws into it.
#pragma once

#include <cstdint>

#include "decoders/decoders.h"
#include "engine/movie.h"

namespace engine {

// The host's screen. A directly addressed one (window_base set) holds
// height rows of memory_row_bytes bytes: the software blitter draws nothing
// outside them, nor past width pixels of a row.
struct Screen {
  uint32_t width = 0, height = 0;
  uint32_t row_bytes = 0;  // doubled when display-mode bit 2 was set at SetMovieScreen
  uint32_t memory_row_bytes = 0;  // as the host gave it: the distance between rows in memory
  bool line_skip = false;  // row_bytes was doubled
  uint32_t start_bank = 0;
  uint8_t* window_base = nullptr;  // null: no directly addressed screen (the player)
  uint32_t window_size = 0;
  uint32_t granularity = 0;
  uint32_t granules_per_window = 1;
  BankSwitchFn bank_switch = nullptr;
  bool hi_colour = false;  // 15-bit pixels and no palette
};

// Draws rows [changed.y, changed.y + changed.height) of the front buffer
// (source, row_bytes x buffer_height bytes) into the configured screen window
// as one field: buffer row changed.y + i goes to screen row
// 2 * (y + changed.y + i), or the row below it when bit 0 of flags is set
// (rows of the stored, maybe doubled, row bytes). x (bytes) and y (rows) place
// the buffer's top-left corner. Under scale 4 the bytes
// [changed.x, changed.x + changed.width) of each row go to screen column
// x + changed.x, less row_bytes / 2 for a rectangle in the buffer's right
// half; under scale 3 the caller passes changed.x 0 and the shown width, and
// each 3 source bytes become 4. The rectangle is clipped to the buffer, each
// row to the described screen; a banked window moves as often as a row needs.
// Draws nothing for a banked description with a granularity of 0 or a window
// smaller than one granule.
void BlitToScreen(const uint8_t* source, uint32_t row_bytes, uint32_t buffer_height, const ChangedRect& changed,
                  uint64_t x, uint64_t y, uint32_t flags);

}  // namespace engine

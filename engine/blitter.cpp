// The software frame blitter: the front buffer's changed rows drawn as one
// field of an interlaced picture into a screen the host addresses directly,
// either linear or seen through a movable bank window.
#include "engine/blitter.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_state.h"

namespace engine {
namespace {

// The widest row the 4:3 widening builds: 3 source bytes become 4, and a
// buffer row is at most 255 blocks of hi-colour pixels (4080 bytes).
constexpr uint64_t kMaxBufferRowBytes = 255 * 8 * 2;
constexpr uint64_t kMaxWidenedRow = kMaxBufferRowBytes / 3 * 4;

// Writes runs of bytes at offsets of screen memory. A banked screen shows
// window_size bytes from bank * granularity on; the window moves on by whole
// windows (granules_per_window banks) as often as the bytes ahead need, so a
// row may start several windows on or cross several windows. Offsets only grow
// during one blit.
class ScreenWriter {
 public:
  explicit ScreenWriter(const Screen& screen)
      : s_(screen), step_(uint64_t{screen.granules_per_window} * screen.granularity) {}

  void Write(uint64_t at, const uint8_t* bytes, uint64_t n) {
    if (!s_.bank_switch) {
      std::memcpy(s_.window_base + at, bytes, n);
      return;
    }
    while (n > 0) {
      if (!window_set_ || at < window_start_) {
        if (!Select(at / s_.granularity)) return;
      } else if (at - window_start_ >= s_.window_size) {
        const uint64_t moves = (at - window_start_ - s_.window_size) / step_ + 1;
        if (!Select(bank_ + moves * s_.granules_per_window)) return;
      }
      const uint64_t inside = std::min(n, window_start_ + s_.window_size - at);
      std::memcpy(s_.window_base + (at - window_start_), bytes, inside);
      at += inside;
      bytes += inside;
      n -= inside;
    }
  }

 private:
  // False when the bank number does not fit the callback's argument.
  bool Select(uint64_t bank) {
    if (bank > UINT32_MAX) return false;
    bank_ = bank;
    window_start_ = bank * s_.granularity;
    window_set_ = true;
    s_.bank_switch(s_.start_bank & 0xFF, static_cast<uint32_t>(bank));
    return true;
  }

  const Screen& s_;
  const uint64_t step_;  // bytes the window moves per whole window: at most window_size
  bool window_set_ = false;
  uint64_t bank_ = 0;
  uint64_t window_start_ = 0;  // screen-memory offset of the window's first byte
};

// Destination byte 4k + j is source byte 3k + j (k < dwords, j < 4): each
// group's 4th byte repeats the next group's first. The last group of the last
// row repeats its own last byte instead, so nothing past the rectangle is read.
void Widen(const uint8_t* source, uint64_t dwords, bool last_row, uint8_t* out) {
  for (uint64_t k = 0; k + 1 < dwords; ++k) std::memcpy(out + 4 * k, source + 3 * k, 4);
  const uint64_t k = dwords - 1;
  std::memcpy(out + 4 * k, source + 3 * k, 3);
  out[4 * k + 3] = source[last_row ? 3 * k + 2 : 3 * k + 3];
}

}  // namespace

void BlitToScreen(const uint8_t* source, uint32_t row_bytes, uint32_t buffer_height, const ChangedRect& changed,
                  uint64_t x, uint64_t y, uint32_t flags) {
  const Screen& s = state.screen;
  if (!source || !s.window_base || row_bytes == 0 || row_bytes > kMaxBufferRowBytes) return;
  // Moving the window by whole windows needs a window of at least one granule.
  if (s.bank_switch && (s.granularity == 0 || s.window_size < s.granularity)) return;
  if (changed.y >= buffer_height || changed.x >= row_bytes) return;
  const uint32_t rows = std::min(changed.height, buffer_height - changed.y);
  const bool widen = state.scale == 3;
  const uint64_t source_bytes = row_bytes - changed.x;
  // Dwords per row: each takes 4 source bytes, or 3 when widening.
  const uint64_t dwords = widen ? std::min<uint64_t>(changed.width / 4, source_bytes / 3)
                                : std::min<uint64_t>(changed.width, source_bytes) / 4;
  if (rows == 0 || dwords == 0) return;

  uint64_t column = x + changed.x;
  if (changed.x >= row_bytes / 2) column -= row_bytes / 2;
  const uint64_t pixel_bytes = s.hi_colour ? 2 : 1;
  const uint64_t visible = std::min<uint64_t>(uint64_t{s.width} * pixel_bytes, s.memory_row_bytes);
  if (column >= visible) return;
  const uint64_t drawn = std::min(4 * dwords, visible - column);

  // Buffer row changed.y + i goes to row 2 * (first + i) + (flags & 1) of the
  // stored row bytes, each of which is 1 or (line skipping) 2 memory rows.
  const uint64_t first = y + changed.y;
  if (first >= s.height) return;
  const uint64_t rows_per_stored_row = s.line_skip ? 2 : 1;
  ScreenWriter writer(s);
  uint8_t widened[kMaxWidenedRow];
  for (uint32_t i = 0; i < rows; ++i) {
    const uint64_t memory_row = rows_per_stored_row * (2 * (first + i) + (flags & 1));
    if (memory_row >= s.height) break;
    const uint8_t* row = source + (uint64_t{changed.y} + i) * row_bytes + changed.x;
    const uint64_t at = memory_row * s.memory_row_bytes + column;
    if (widen) {
      Widen(row, dwords, i + 1 == rows, widened);
      writer.Write(at, widened, drawn);
    } else {
      writer.Write(at, row, drawn);
    }
  }
}

}  // namespace engine

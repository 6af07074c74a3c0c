/*
 * Keeps a small state machine in captureState.blank. An all-zero SetEntries on the primary palette
 * arms it, TakeBlankedBlit counts the blit, and a SetEntries over the same range completes the
 * pair.
 */
#include "capture/palette_blank.h"

#include "capture/capture_state.h"

namespace {
constinit PaletteBlank& blank = captureState.blank;
}  // namespace

void NotePrimaryPalette(const void* palette) noexcept {
  blank = PaletteBlank{};
  blank.primary_palette = palette;
}

PaletteCall NotePaletteEntries(const void* palette, DWORD first, DWORD count, const PALETTEENTRY* entries,
                               HRESULT result) noexcept {
  if (palette == nullptr || palette != blank.primary_palette) return PaletteCall::kOther;
  // Zeros at first 10, count 236, then one blit, then another call with 10 and 236 gives
  // kRestoring; with no blit between, the call is judged afresh below.
  if (blank.armed && blank.blits == 1 && first == blank.first && count == blank.count) {
    blank.armed = false;
    return PaletteCall::kRestoring;
  }
  blank.armed = false;
  // A successful call lies within the 256 entries, so `entries` holds `count`.
  if (FAILED(result) || count == 0 || entries == nullptr) return PaletteCall::kOther;
  for (DWORD i = 0; i < count; ++i) {
    if (entries[i].peRed != 0 || entries[i].peGreen != 0 || entries[i].peBlue != 0) return PaletteCall::kOther;
  }
  blank.armed = true;
  blank.first = first;
  blank.count = count;
  blank.blits = 0;
  return PaletteCall::kOther;
}

void ForgetPalette(const void* palette) noexcept {
  if (palette == nullptr || palette != blank.primary_palette) return;
  // Clearing the address keeps a later wrapper allocated there from passing as the primary
  // palette.
  blank = PaletteBlank{};
}

bool TakeBlankedBlit() noexcept {
  if (!blank.armed) return false;
  if (blank.blits == 0) {
    blank.blits = 1;
    return true;
  }
  // A second blit: the calls were not the engine's pair.
  blank.armed = false;
  return false;
}

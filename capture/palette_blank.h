// The blank-palette tracker: recognises the engine's pair of palette calls
// around a palette-changing frame (the same first and count, zeros then the
// colours, with one primary blit between), so that a frame shown with
// blanked colours can be told from one the movie made black.
//
// The palette wrappers report their calls and the frame capture asks about
// each primary blit; the tracker calls neither, it answers.
#pragma once

#include <win_types.h>

#include <cstdint>

// The palette wrapper now attached to the primary surface (null: none).
void NotePrimaryPalette(const void* palette) noexcept;

enum class PaletteCall {
  kOther,      // blanking or an ordinary change, or not the primary palette
  kRestoring,  // restores what the last call blanked, after one blit
};
// After a forwarded SetEntries on `palette` with its arguments and result.
PaletteCall NotePaletteEntries(const void* palette, DWORD first, DWORD count, const PALETTEENTRY* entries,
                               HRESULT result) noexcept;

// A palette wrapper is being destroyed.
void ForgetPalette(const void* palette) noexcept;

// For each primary blit: true for the one blit that follows a blanking call.
bool TakeBlankedBlit() noexcept;

// The video buffer pair of a movie: creation and geometry, locking,
// exchanging, the three video records, and putting the front buffer on the
// screen.
#pragma once

#include <cstdint>

#include <ddraw.h>

#include "engine/movie_file.h"
#include "engine/record_fields.h"

namespace engine {

struct Movie;

// The video buffer pair and its geometry (set by opInitVideo). The surfaces are
// the movie's own references; memory addresses are valid between a lock and
// its unlock.
struct VideoState {
  IDirectDrawSurface* front = nullptr;
  IDirectDrawSurface* back = nullptr;
  uint8_t* front_memory = nullptr;
  uint8_t* back_memory = nullptr;
  uint8_t width_blocks = 0;
  uint8_t height_blocks = 0;
  uint8_t row_multiplier = 0;
  bool hi_colour = false;
  uint32_t row_bytes = 0;  // bytes per buffer row, 2 per pixel for hi-colour
  uint32_t buffer_height = 0;  // rows, halved under a non-zero display-mode word
  uint32_t block_row_advance = 0;  // end of a block row's 8 pixels to the next row's start
  uint32_t block_stride = 0;  // one row of blocks to the next
  uint32_t last_row_offset = 0;  // first to last row of a block
};

// Releases the pair and creates a new one with its geometry through the
// configured IDirectDraw object; `halve` halves the buffer height. 0 or -5.
int32_t CreateVideoBuffers(VideoState& video, const InitVideoFields& fields, bool halve);
// opInitVideo of the playing movie: the buffers under the display-mode word,
// then the fit check against the screen and placement. 0, -5 or -6.
int32_t InitVideo(VideoState& video, const InitVideoFields& fields);
[[nodiscard]] bool LockVideoBuffers(VideoState& video);
void UnlockVideoBuffers(VideoState& video);
void ExchangeVideoBuffers(VideoState& video);
void ReleaseVideoBuffers(VideoState& video);
// The engine's row offset table for these buffers' row bytes.
void RebuildRowOffsets(const VideoState& video);
// Puts the movie's front buffer on the screen at the placement (negative
// centres): through ShowFrameFn, or with non-zero flags and a screen window
// through BlitToScreen.
void PresentFrame(const Movie& movie, int32_t x, int32_t y, uint32_t flags);

// The video records. Each exchanges the buffers first when its flags ask for
// it, checks its rectangle against the block grid, locks, decodes from spans
// bounded by the record lengths into the movie's changed rectangle, unlocks.
// 0, -8 or -12.
// opVideo17 decodes at half height when display_mode's low bits are 1 or 2;
// a hi-colour movie needs display_mode 0.
int32_t Video17(Movie& movie, const Record& record, const StepData& step, uint32_t display_mode);
int32_t Video6(Movie& movie, const Record& record);
// Needs the step's opAuxData (change mask) and opDecodingMap (block words).
int32_t Video16(Movie& movie, const Record& record, const StepData& step);

}  // namespace engine

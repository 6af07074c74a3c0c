// The engine's module state and the operations its files share. Not for hosts:
// tests and the fuzz target read it to check geometry and pacing, and reset it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoders/decoders.h"
#include "engine/movie.h"
#include "engine/record_types.h"

// Returns the engine to the state of a fresh process. What it still holds (the
// video buffers, the sound buffer, an owned I/O buffer) is released first, as
// ReleaseMovie does, so call it while the devices and the FreeFn it was given
// are still alive. Also resets the sound module and the shared counters.
void ResetMovieEngine() noexcept;

namespace engine {

// Movie files are little-endian; fields may lie at any alignment.
inline uint16_t LoadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The block that holds the current chunk. Owned blocks came from AllocFn and go
// back through FreeFn; a host's block is never freed by the engine.
struct IoBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool owned = false;
};

// Everything about the open file. The chunk's records are chunk[0, chunk_length);
// the 4 bytes after them were the next chunk header, copied to next_header.
struct MovieFile {
  ReadFn read = nullptr;
  IoBuffer io;
  void* handle = nullptr;
  uint8_t next_header[4] = {};
  const uint8_t* chunk = nullptr;  // null after a failed read: nothing to walk
  uint32_t chunk_length = 0;
  uint32_t resume_offset = 0;  // next record of the next step
};

// The video buffer pair and its geometry (set by opInitVideo). The surfaces are
// the engine's own references; memory addresses are valid between a lock and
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

// Millisecond clock: C = timeGetTime() + offset while running. All sums are
// done in uint32_t (wrapping) and read as int32_t for signed comparisons.
struct ClockState {
  bool running = false;
  uint32_t offset = 0;
  int32_t frame_time = 0;  // minus the frame duration, ms
  int32_t late_flag = 0;
};

inline constexpr uint32_t kMaxFrameMilliseconds = 10000;

struct EngineState {
  // Configuration: survives StopMovie and ReleaseMovie.
  AllocFn alloc = nullptr;
  FreeFn free_fn = nullptr;
  ShowFrameFn show_frame = nullptr;
  PaletteFn palette_fn = nullptr;
  IdleFn idle = nullptr;
  IDirectDraw* draw = nullptr;
  IDirectSound* sound = nullptr;
  Screen screen;
  uint32_t display_mode = 0;
  int32_t scale = 4;
  bool mode_switch_enabled = true;
  uint32_t current_mode = 0;

  // The playing movie.
  MovieFile file;
  VideoState video;
  int32_t place_x = 0, place_y = 0;  // screen placement; negative centres
  uint32_t stream_mask = 1;
  bool prepared = false;
  bool paused = false;

  ClockState clock;
  ChangedRect changed;
  int32_t row_offsets[256] = {};
  uint8_t palette[768] = {};  // 6-bit red, green, blue per entry
};

extern EngineState state;

inline constexpr uint8_t kBlackPalette[768] = {};

// movie_file.cpp --------------------------------------------------------------
// The current I/O buffer holding at least n bytes, read from the file.
[[nodiscard]] bool ReadIntoIoBuffer(uint32_t n);
// Header and first chunk header; false rejects the file.
[[nodiscard]] bool CheckHeader();
// Reads the chunk the kept next header announces; false leaves no chunk.
[[nodiscard]] bool ReadNextChunk();
void ReleaseIoBuffer();

struct Record {
  uint8_t type = 0;
  uint8_t version = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};
// Takes the record at *offset of the current chunk and advances past it. False
// when its header or data would reach past the chunk, or its length is shorter
// than the fields its type and version hold.
[[nodiscard]] bool TakeRecord(uint32_t* offset, Record* record);
uint32_t MinimumRecordLength(uint8_t type, uint8_t version);

// clock.cpp -------------------------------------------------------------------
void RestartClock(int32_t value);
void HoldClock();
// Waits until the clock reaches -a, then moves it back one frame; returns how
// many ms the deadline had already passed (0 or more).
int32_t WaitClock(int32_t a);
void StopClock();
// opCreateTimer: 0 or kMovieTimerError.
int32_t CreateTimer(uint32_t rate, uint32_t subdivision);
// opSyncFrame, clock and sound sides.
void SyncFrame();

// palette.cpp -----------------------------------------------------------------
void PaletteGradient(const uint8_t* data);
void SetPalette(const uint8_t* data, uint32_t length);
void PaletteCompressed(const uint8_t* data, uint32_t length);
// The record's palette range clipped to entries 0..255.
struct PaletteRange {
  uint32_t first = 0, count = 0;
};
PaletteRange ClipPaletteRange(uint32_t first, uint32_t count);
void CallPalette(const uint8_t* palette, PaletteRange range);

// video.cpp -------------------------------------------------------------------
// Releases the pair and creates a new one with its geometry (version defaults
// applied to the fields); `halve` halves the buffer height. 0 or -5.
int32_t CreateVideoBuffers(uint16_t width, uint16_t height, uint16_t row_multiplier, uint16_t hi_colour,
                           bool halve);
// opInitVideo: the buffers under the display-mode word, then the fit check. 0, -5 or -6.
int32_t InitVideo(uint16_t width, uint16_t height, uint16_t row_multiplier, uint16_t hi_colour);
[[nodiscard]] bool LockVideoBuffers();
void UnlockVideoBuffers();
void ExchangeVideoBuffers();
void ReleaseVideoBuffers();
void RebuildRowOffsets();
// Puts the front buffer on the screen at the placement (negative centres):
// through ShowFrameFn, or with non-zero flags and a screen window through
// BlitToScreen.
void PresentFrame(int32_t x, int32_t y, uint32_t flags);

struct StepData {
  bool has_aux = false;
  ByteSpan aux;
  bool has_map = false;
  ByteSpan map;
};
// The video records. Each exchanges the buffers first when its flags ask for
// it, checks its rectangle against the block grid, locks, decodes from spans
// bounded by the record lengths, unlocks. 0, -8 or -12.
// opVideo17 decodes at half height when display_mode's low bits are 1 or 2;
// a hi-colour movie needs display_mode 0.
int32_t Video17(const Record& record, const StepData& step, uint32_t display_mode);
int32_t Video6(const Record& record);
// Needs the step's opAuxData (change mask) and opDecodingMap (block words).
int32_t Video16(const Record& record, const StepData& step);

// blitter.cpp -----------------------------------------------------------------
// Draws rows [changed.y, changed.y + changed.height) of the front buffer
// (source, row_bytes x buffer_height bytes) into the screen window as one
// field: buffer row changed.y + i goes to screen row 2 * (y + changed.y + i),
// or the row below it when bit 0 of flags is set (rows of the stored, maybe
// doubled, row bytes). x (bytes) and y (rows) place the buffer's top-left
// corner. Under scale 4 the bytes [changed.x, changed.x + changed.width) of
// each row go to screen column x + changed.x, less row_bytes / 2 for a
// rectangle in the buffer's right half; under scale 3 the caller passes
// changed.x 0 and the shown width, and each 3 source bytes become 4. The
// rectangle is clipped to the buffer, each row to the described screen; a
// banked window moves as often as a row needs. Draws nothing for a banked
// description with a granularity of 0 or a window smaller than one granule.
void BlitToScreen(const uint8_t* source, uint32_t row_bytes, uint32_t buffer_height, const ChangedRect& changed,
                  uint64_t x, uint64_t y, uint32_t flags);

}  // namespace engine

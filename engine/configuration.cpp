// The host's configuration calls. Each stores its arguments; the state they
// set survives StopMovie and ReleaseMovie.
#include "engine/movie.h"

#include "engine/engine_state.h"

using engine::state;

// The two belong together: a block the engine owns comes from alloc and goes back through free_fn.
void SetMovieMemory(AllocFn alloc, FreeFn free_fn) MOVIE_NOEXCEPT {
  state.alloc = alloc;
  state.free_fn = free_fn;
}

void SetMovieRead(ReadFn read) MOVIE_NOEXCEPT { state.movie.file.read = read; }

void SetMovieBuffer(void* buffer, uint32_t size) MOVIE_NOEXCEPT {
  // The playing movie's resume position points into the current block.
  if (!buffer || state.prepared) return;
  // Must come before the assignment below, which overwrites the only record of the old block.
  engine::ReleaseIoBuffer(state.movie.file);
  // owned is false, so the engine never frees the host's memory.
  state.movie.file.io = engine::IoBuffer{static_cast<uint8_t*>(buffer), size, false};
}

void SetMovieSound(IDirectSound* sound) MOVIE_NOEXCEPT { state.sound = sound; }

void SetMovieDraw(IDirectDraw* draw) MOVIE_NOEXCEPT { state.draw = draw; }

void SetMovieScreen(uint32_t width, uint32_t height, uint32_t row_bytes, uint32_t start_bank,
                    uint8_t* window_base, uint32_t window_size, uint32_t granularity, BankSwitchFn bank_switch,
                    int32_t hi_colour) MOVIE_NOEXCEPT {
  engine::Screen& s = state.screen;
  s.width = width;
  s.height = height;
  // Sampled here, so a later SetMovieDisplayMode does not change it until this is called again.
  // With bit 2 set, 640 row bytes are stored as 1280, while memory_row_bytes stays 640.
  s.line_skip = (state.display_mode & 4) != 0;
  s.row_bytes = s.line_skip ? row_bytes * 2 : row_bytes;
  s.memory_row_bytes = row_bytes;
  s.start_bank = start_bank;
  s.window_base = window_base;
  s.window_size = window_size;
  s.granularity = granularity;
  // Rounds down, so a whole-window move never skips bytes: 65536 / 4096 gives 16. The zero test
  // avoids dividing by zero.
  s.granules_per_window = granularity != 0 ? window_size / granularity : 1;
  s.bank_switch = bank_switch;
  s.hi_colour = hi_colour != 0;
  // Describing a screen turns mode switching off until EnableMovieModeSwitch is called.
  state.mode_switch_enabled = false;
}

void SetMovieShowFrame(ShowFrameFn show_frame) MOVIE_NOEXCEPT { state.show_frame = show_frame; }

void SetMoviePalette(PaletteFn palette) MOVIE_NOEXCEPT { state.palette_fn = palette; }

void SetMovieIdle(IdleFn idle) MOVIE_NOEXCEPT { state.idle = idle; }

// Returns the word just stored, not the previous one.
uint32_t SetMovieDisplayMode(uint32_t display_mode) MOVIE_NOEXCEPT {
  state.display_mode = display_mode;
  return display_mode;
}

// Anything but 3 becomes 4, so the blitter widens only for 3.
void SetMovieScale(int32_t scale) MOVIE_NOEXCEPT { state.scale = scale == 3 ? 3 : 4; }

void EnableMovieModeSwitch(void) MOVIE_NOEXCEPT {
  state.mode_switch_enabled = true;
  state.current_mode = 0;
}

// Either pointer may be null to skip that count.
void GetMovieStats(uint32_t* played, uint32_t* dropped) MOVIE_NOEXCEPT {
  if (played) *played = framesPlayed;
  if (dropped) *dropped = framesDropped;
}

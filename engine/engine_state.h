// The engine's state: its configuration, the playing movie and what the
// engine keeps for the life of the process. Not for hosts: tests and the fuzz
// target read it to check geometry and pacing, and reset it.
#pragma once

#include <cstdint>

#include "decoders/decoders.h"
#include "engine/blitter.h"
#include "engine/clock.h"
#include "engine/movie.h"
#include "engine/movie_file.h"
#include "engine/video_buffers.h"
#include "sound/sound_stream.h"

// Returns the engine to the state of a fresh process. What it still holds (the
// video buffers, the sound buffer, an owned I/O buffer) is released first, as
// ReleaseMovie does, so call it while the devices and the FreeFn it was given
// are still alive. Also resets the shared variables.
void ResetMovieEngine() noexcept;

namespace engine {

// One open movie: the playing one, or a frame reader's.
struct Movie {
  MovieFile file;
  VideoState video;
  ChangedRect changed;  // what the last video record rewrote in the front buffer
  SoundStream sound;    // the playing movie's only: a reader plays no sound
};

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
  Movie movie;
  int32_t place_x = 0, place_y = 0;  // screen placement; negative centres
  uint32_t stream_mask = 1;
  bool prepared = false;
  bool paused = false;

  ClockState clock;
  int32_t row_offsets[256] = {};  // of the playing movie's row bytes
  uint8_t palette[768] = {};  // 6-bit red, green, blue per entry
};

extern EngineState state;

}  // namespace engine

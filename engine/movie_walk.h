// A walk over a whole movie's chunks and records, without decoding video or
// sound and without touching the playing movie: what a host needs to describe
// a movie (its size, rate, frames, sound, palette changes, record kinds) and
// where its structure breaks. The records are taken and their fields parsed
// exactly as playback does. It uses the configured AllocFn and FreeFn.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/movie.h"

namespace engine {

struct MovieWalk {
  // The header's fault, static text; null when the header is a movie's.
  const char* header_problem = nullptr;
  uint32_t chunks = 0;
  uint64_t records = 0;
  uint64_t record_counts[256] = {};  // by record type
  bool ended = false;  // opEndMovie reached

  bool has_timer = false;  // the first opCreateTimer
  uint32_t timer_rate = 0;  // microseconds per tick
  uint32_t timer_subdivision = 0;  // ticks per frame

  bool has_video = false;  // the first opInitVideo
  uint32_t width_blocks = 0, height_blocks = 0, row_multiplier = 1;
  bool hi_colour = false;

  bool has_sound = false;  // the first opInitSound
  uint32_t sample_rate = 0;
  bool stereo = false, sixteen_bit = false, compressed = false;
  uint64_t sound_bytes = 0;  // bytes of stream 0 (data and silence) put into the sound buffer

  uint32_t frames = 0;  // opShowFrame records
  std::vector<uint32_t> palette_frames;  // frames (from 1) whose opShowFrame applies a palette change

  // Where the walk stopped early: -2 a chunk cannot be read in full, -8 a
  // record reaches past its chunk or is shorter than its fields; 0 when the
  // walk reached opEndMovie (or the header was refused, see above).
  int32_t problem = kMovieContinue;
  uint32_t problem_chunk = 0;  // from 1
  uint32_t problem_offset = 0;  // of the record, in its chunk
  bool problem_at_chunk_end = false;  // -8: the chunk's records ran out before opEndChunk
};

// Walks the file from its start. False only when the walk could not run
// (no AllocFn); a broken movie is described in `out`.
[[nodiscard]] bool WalkMovie(ReadFn read, void* file, MovieWalk* out);

}  // namespace engine

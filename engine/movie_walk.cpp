/*
 * Goes through a movie from header to opEndMovie and gathers its description in a MovieWalk. It
 * uses the same chunk and record functions as playback, on a local MovieFile, so only the
 * allocator settings are shared with the engine. TakeFields picks out what each record tells,
 * while the loop itself counts records and chunks and notes where the structure breaks.
 */
#include "engine/movie_walk.h"

#include <cstring>

#include "engine/engine_state.h"
#include "engine/movie_file.h"
#include "engine/movie_header.h"
#include "engine/record_fields.h"

namespace engine {
namespace {

// For timer, video and sound setup the first record wins: its has_ flag keeps later ones from
// overwriting the values.
void TakeFields(const Record& r, MovieWalk* out) {
  switch (r.type) {
    case kOpCreateTimer:
      if (!out->has_timer) {
        const TimerFields timer = ParseTimer(r);
        out->has_timer = true;
        out->timer_rate = timer.rate;
        out->timer_subdivision = timer.subdivision;
      }
      break;
    case kOpInitVideo:
      if (!out->has_video) {
        const InitVideoFields video = ParseInitVideo(r);
        out->has_video = true;
        out->width_blocks = video.width;
        out->height_blocks = video.height;
        out->row_multiplier = video.row_multiplier;
        out->hi_colour = video.hi_colour != 0;
      }
      break;
    case kOpInitSound:
      if (!out->has_sound) {
        const SoundFormat format = ParseInitSound(r);
        out->has_sound = true;
        out->sample_rate = format.sample_rate;
        out->stereo = format.stereo;
        out->sixteen_bit = format.sixteen_bit;
        out->compressed = format.compressed;
      }
      break;
    case kOpSoundData:
    case kOpSoundSilence: {
      const SoundFields sound = ParseSound(r);
      // Bit 0 of the mask is stream 0: a mask of 3 adds the length once, a mask of 2 adds nothing.
      if ((sound.stream_mask & 1u) != 0) out->sound_bytes += sound.length;
      break;
    }
    case kOpShowFrame:
      ++out->frames;
      if (ParseShowFrame(r).palette_count != 0) out->palette_frames.push_back(out->frames);
      break;
    default:
      break;
  }
}

}  // namespace

bool WalkMovie(ReadFn read, void* file, MovieWalk* out) {
  *out = MovieWalk{};
  if (state.alloc == nullptr) return false;
  MovieFile movie;
  movie.read = read;
  movie.handle = file;
  // The header is read as the engine reads it; its fault is then told by
  // what was read, or by how little there was.
  const bool header_read = ReadIntoIoBuffer(movie, kMovieHeaderBytes);
  if (!header_read) {
    out->header_problem = "the file ends inside its header";
  } else {
    out->header_problem = MovieHeaderProblem(movie.io.data, kMovieHeaderBytes);
  }
  if (out->header_problem != nullptr) {
    ReleaseIoBuffer(movie);
    return true;
  }
  // Bytes 26 to 29 are the first chunk's header, from which ReadNextChunk takes its length.
  std::memcpy(movie.next_header, movie.io.data + kMovieHeaderBytes - 4, 4);
  StepData step;
  uint32_t offset = 0;
  int32_t result = ReadNextChunk(movie) ? kMovieContinue : kMovieIoError;
  if (result == kMovieContinue) out->chunks = 1;
  while (result == kMovieContinue) {
    Record r;
    const uint32_t at = offset;
    if (!TakeRecord(movie, &offset, &r)) {
      result = kMovieInvalid;
      out->problem_offset = at;
      // Equality means every record fitted and the chunk simply stopped without an opEndChunk;
      // otherwise the record at this offset is itself broken.
      out->problem_at_chunk_end = at == movie.chunk_length;
      break;
    }
    ++out->records;
    ++out->record_counts[r.type];
    if (r.type == kOpEndMovie) {
      out->ended = true;
      break;
    }
    if (r.type == kOpEndChunk) {
      // A failure leaves the loop through its condition, with the chunk count still at the last
      // chunk loaded.
      result = EndChunk(movie, &offset, &step);
      if (result == kMovieContinue) ++out->chunks;
      continue;
    }
    TakeFields(r, out);
  }
  if (result != kMovieContinue) {
    out->problem = result;
    // A failed read concerns the chunk after those counted: with 3 loaded it reports 4, while a
    // broken record reports 3.
    out->problem_chunk = out->chunks + (result == kMovieIoError ? 1 : 0);
  }
  // MovieFile has no destructor that frees its block, so each way out after the first read
  // releases it explicitly.
  ReleaseIoBuffer(movie);
  return true;
}

}  // namespace engine

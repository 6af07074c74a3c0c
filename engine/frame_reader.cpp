// The frame-by-frame reader: decodes an 8-bit movie one shown frame per call,
// with no clock, sound or presentation. A reader is a movie of its own (file,
// I/O buffer, video buffers, changed rectangle), so a movie playing through
// StepMovie (even one inside whose callbacks the reader is called) never sees
// it.
#include "engine/movie.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/engine_state.h"
#include "engine/record_fields.h"

// Allocated through AllocFn, which need not align it: the reader lives at the
// first suitably aligned address of `block`.
struct MovieFrameReader {
  void* block = nullptr;
  OpcodeFn handler = nullptr;
  engine::Movie movie;
  bool busy = false;  // a call on this reader is running (its handler may try another)
};

namespace engine {
namespace {

// Runs the reader's records up to the next frame. The reader's position is
// file.resume_offset; the end and a broken record are sticky: the position
// stays on them, so every later call ends there again. A failed chunk read
// leaves no chunk: -2 from then on.
int32_t ReadFrame(MovieFrameReader* reader, IDirectDrawSurface** surface, uint32_t* row_bytes,
                  uint32_t* buffer_height) {
  Movie& movie = reader->movie;
  MovieFile& file = movie.file;
  if (!file.chunk) return kMovieIoError;
  StepData step;
  uint32_t offset = file.resume_offset;
  for (;;) {
    const uint32_t at = offset;
    Record r;
    if (!TakeRecord(file, &offset, &r)) {
      file.resume_offset = at;
      return kMovieInvalid;
    }
    int32_t result = kMovieContinue;
    switch (r.type) {
      case kOpEndMovie:
        file.resume_offset = at;
        return kMovieEnd;
      case kOpEndChunk: result = EndChunk(file, &offset, &step); break;
      case kOpInitVideo: {
        // 8-bit buffers of full height with single rows only, whatever the display mode.
        const InitVideoFields fields = ParseInitVideo(r);
        if (fields.row_multiplier != 1 || fields.hi_colour != 0) {
          result = kMovieVideoBufferError;
        } else {
          result = CreateVideoBuffers(movie.video, fields, false);
        }
        break;
      }
      case kOpShowFrame: {
        file.resume_offset = offset;
        if (ParseShowFrame(r).flags != 0) return kMovieInvalid;
        // No buffers yet: no frame to hand over.
        if (!movie.video.front) return kMovieVideoBufferError;
        if (surface) *surface = movie.video.front;
        if (row_bytes) *row_bytes = movie.video.row_bytes;
        if (buffer_height) *buffer_height = movie.video.buffer_height;
        return kMovieContinue;
      }
      case kOpDecodingMap: step.TakeMap(r); break;
      case kOpVideo17:
        // Display mode 0: the full-height decoder. The buffers are never
        // hi-colour, since this opInitVideo refuses such movies.
        RebuildRowOffsets(movie.video);
        result = Video17(movie, r, step, 0);
        break;
      default:
        if (!reader->handler) break;
        // The engine's own movie is untouched meanwhile, so the handler may
        // use the engine (play a step, read another movie).
        file.resume_offset = offset;
        result = reader->handler(r.type, r.version, r.data);
        break;
    }
    if (result != kMovieContinue) {
      file.resume_offset = offset;
      return result;
    }
  }
}

}  // namespace
}  // namespace engine

using engine::state;

MovieFrameReader* OpenMovieFrames(ReadFn read, void* file, OpcodeFn handler) MOVIE_NOEXCEPT {
  if (!state.draw || !state.alloc) return nullptr;
  constexpr uint32_t kBlockBytes = sizeof(MovieFrameReader) + alignof(MovieFrameReader) - 1;
  void* block = state.alloc(kBlockBytes);
  if (!block) return nullptr;
  std::memset(block, 0, kBlockBytes);
  void* place = block;
  size_t space = kBlockBytes;
  place = std::align(alignof(MovieFrameReader), sizeof(MovieFrameReader), place, space);
  auto* reader = new (place) MovieFrameReader{};
  reader->block = block;
  reader->handler = handler;
  engine::MovieFile& movie_file = reader->movie.file;
  movie_file.read = read;
  movie_file.handle = file;

  const bool valid = engine::CheckHeader(movie_file);
  // A first chunk that cannot be read leaves none: every call then gives -2.
  if (valid) static_cast<void>(engine::ReadNextChunk(movie_file));
  if (!valid) {
    CloseMovieFrames(reader);
    return nullptr;
  }
  return reader;
}

int32_t NextMovieFrame(MovieFrameReader* reader, IDirectDrawSurface** surface, uint32_t* row_bytes,
                       uint32_t* buffer_height) MOVIE_NOEXCEPT {
  if (!reader) return kMovieIoError;
  if (reader->busy) return kMovieInvalid;
  reader->busy = true;
  const int32_t result = engine::ReadFrame(reader, surface, row_bytes, buffer_height);
  // The table is the playing movie's again.
  engine::RebuildRowOffsets(state.movie.video);
  reader->busy = false;
  return result;
}

void CloseMovieFrames(MovieFrameReader* reader) MOVIE_NOEXCEPT {
  if (!reader || reader->busy) return;
  engine::ReleaseIoBuffer(reader->movie.file);
  engine::ReleaseVideoBuffers(reader->movie.video);
  void* block = reader->block;
  reader->~MovieFrameReader();
  if (state.free_fn) state.free_fn(block);
}

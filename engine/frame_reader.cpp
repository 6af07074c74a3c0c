// The frame-by-frame reader: decodes an 8-bit movie one shown frame per call,
// with no clock, sound or presentation. A reader holds its own file, I/O
// buffer, video buffers and changed rectangle, and each call swaps them with
// the engine's for its duration, so a movie playing through StepMovie (even
// one inside whose callbacks the reader is called) never sees them.
#include "engine/engine_internal.h"

#include <memory>
#include <new>
#include <utility>

namespace engine {

// What a reader call swaps with the engine.
struct PerMovieState {
  MovieFile file;
  VideoState video;
  ChangedRect changed;
};

namespace {

void SwapPerMovieState(PerMovieState& other) {
  std::swap(state.file, other.file);
  std::swap(state.video, other.video);
  std::swap(state.changed, other.changed);
}

}  // namespace
}  // namespace engine

// Allocated through AllocFn, which need not align it: the reader lives at the
// first suitably aligned address of `block`. While a call runs, `movie` holds
// the engine's own state and the engine the reader's.
struct MovieFrameReader {
  void* block = nullptr;
  OpcodeFn handler = nullptr;
  engine::PerMovieState movie;
  bool busy = false;  // a call on this reader is running (its handler may try another)
};

namespace engine {
namespace {

// Runs the reader's records up to the next frame with the reader's state
// swapped in. The reader's position is file.resume_offset; the end and a
// broken record are sticky: the position stays on them, so every later call
// ends there again. A failed chunk read leaves no chunk: -2 from then on.
int32_t ReadFrame(MovieFrameReader* reader, IDirectDrawSurface** surface, uint32_t* row_bytes,
                  uint32_t* buffer_height) {
  MovieFile& file = state.file;
  if (!file.chunk) return kMovieIoError;
  StepData step;
  uint32_t offset = file.resume_offset;
  for (;;) {
    const uint32_t at = offset;
    Record r;
    if (!TakeRecord(&offset, &r)) {
      file.resume_offset = at;
      return kMovieInvalid;
    }
    int32_t result = kMovieContinue;
    switch (r.type) {
      case kOpEndMovie:
        file.resume_offset = at;
        return kMovieEnd;
      case kOpEndChunk:
        if (!ReadNextChunk()) return kMovieIoError;
        offset = 0;
        step = StepData{};
        continue;
      case kOpInitVideo: {
        // 8-bit buffers of full height with single rows only, whatever the display mode.
        const uint16_t row_multiplier = r.version >= 1 ? LoadU16(r.data + 4) : 1;
        const uint16_t hi_colour = r.version >= 2 ? LoadU16(r.data + 6) : 0;
        if (row_multiplier != 1 || hi_colour != 0) {
          result = kMovieVideoBufferError;
        } else {
          result = CreateVideoBuffers(LoadU16(r.data), LoadU16(r.data + 2), 1, 0, false);
        }
        break;
      }
      case kOpShowFrame: {
        file.resume_offset = offset;
        const uint32_t flags = r.version >= 1 ? LoadU16(r.data + 4) : 0;
        if (flags != 0) return kMovieInvalid;
        // No buffers yet: no frame to hand over.
        if (!state.video.front) return kMovieVideoBufferError;
        if (surface) *surface = state.video.front;
        if (row_bytes) *row_bytes = state.video.row_bytes;
        if (buffer_height) *buffer_height = state.video.buffer_height;
        return kMovieContinue;
      }
      case kOpDecodingMap:
        step.has_map = true;
        step.map = ByteSpan{r.data, r.length};
        continue;
      case kOpVideo17:
        // Display mode 0: the full-height decoder. The buffers are never
        // hi-colour, since this opInitVideo refuses such movies.
        RebuildRowOffsets();
        result = Video17(r, step, 0);
        break;
      default:
        if (!reader->handler) continue;
        // The handler runs with the engine's own state in place, so that it
        // may use the engine (play a step, read another movie) meanwhile.
        file.resume_offset = offset;
        SwapPerMovieState(reader->movie);
        result = reader->handler(r.type, r.version, r.data);
        SwapPerMovieState(reader->movie);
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
  reader->movie.file.read = read;
  reader->movie.file.handle = file;

  engine::SwapPerMovieState(reader->movie);
  const bool valid = engine::CheckHeader();
  // A first chunk that cannot be read leaves none: every call then gives -2.
  if (valid) static_cast<void>(engine::ReadNextChunk());
  engine::SwapPerMovieState(reader->movie);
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
  engine::SwapPerMovieState(reader->movie);
  const int32_t result = engine::ReadFrame(reader, surface, row_bytes, buffer_height);
  engine::SwapPerMovieState(reader->movie);
  engine::RebuildRowOffsets();
  reader->busy = false;
  return result;
}

void CloseMovieFrames(MovieFrameReader* reader) MOVIE_NOEXCEPT {
  if (!reader || reader->busy) return;
  engine::SwapPerMovieState(reader->movie);
  engine::ReleaseIoBuffer();
  engine::ReleaseVideoBuffers();
  engine::SwapPerMovieState(reader->movie);
  void* block = reader->block;
  reader->~MovieFrameReader();
  if (state.free_fn) state.free_fn(block);
}

// The colour mode a movie plays in, read from the file's beginning: a
// hi-colour movie needs a 16-bit screen and has no palette, and the engine
// only learns that at its first opInitVideo, after the player chose the
// display mode and the capture chose its outputs. Header-only, so that the
// player and the capture library share one reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "base/le_bytes.h"

namespace base {

enum class MovieColourMode { kIndexed8, kHiColour };

// The walk never reads past this many bytes of the file.
inline constexpr size_t kColourModeReadLimit = size_t{1} << 20;

namespace colour_mode_detail {

inline constexpr size_t kHeaderBytes = 26;
inline constexpr size_t kChunkHeaderBytes = 4;
inline constexpr size_t kRecordHeaderBytes = 4;
inline constexpr size_t kMaxChunkBytes = 65535 + kChunkHeaderBytes;
// Record types of the movie format.
inline constexpr uint8_t kEndMovie = 0;
inline constexpr uint8_t kEndChunk = 1;
inline constexpr uint8_t kInitVideo = 5;
// opInitVideo from version 2 on: width, height, row multiplier, hi-colour flag.
inline constexpr size_t kInitVideoBytes = 8;

enum class ChunkWalk { kNextChunk, kIndexed8, kHiColour };

inline ChunkWalk WalkChunk(const uint8_t* records, size_t length) noexcept {
  size_t at = 0;
  while (length - at >= kRecordHeaderBytes) {
    const size_t data_length = LoadU16Le(records + at);
    const uint8_t type = records[at + 2];
    const uint8_t version = records[at + 3];
    if (length - at - kRecordHeaderBytes < data_length) break;
    const uint8_t* data = records + at + kRecordHeaderBytes;
    if (type == kEndMovie) return ChunkWalk::kIndexed8;
    if (type == kEndChunk) return ChunkWalk::kNextChunk;
    if (type == kInitVideo) {
      if (version < 2 || data_length < kInitVideoBytes) return ChunkWalk::kIndexed8;
      return LoadU16Le(data + 6) != 0 ? ChunkWalk::kHiColour : ChunkWalk::kIndexed8;
    }
    at += kRecordHeaderBytes + data_length;
  }
  return ChunkWalk::kIndexed8;  // a broken chunk: the engine's to report
}

}  // namespace colour_mode_detail

// Reads `file` from where it stands, chunk by chunk as the engine does, up to
// the first opInitVideo: hi-colour when that record is version 2 or later
// and its hi-colour flag is non-zero. Whatever keeps the walk from getting
// there (a short read, a record past its chunk, opEndMovie first, the read
// limit, no memory) gives kIndexed8, the original player's screen: the engine
// then reports what it finds, as it always did.
inline MovieColourMode ReadMovieColourMode(std::FILE* file) noexcept {
  using namespace colour_mode_detail;
  uint8_t start[kHeaderBytes + kChunkHeaderBytes];
  if (file == nullptr || std::fread(start, 1, sizeof start, file) != sizeof start) return MovieColourMode::kIndexed8;
  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kMaxChunkBytes]);
  if (chunk == nullptr) return MovieColourMode::kIndexed8;
  size_t length = LoadU16Le(start + kHeaderBytes);
  size_t read = sizeof start;
  while (read + length + kChunkHeaderBytes <= kColourModeReadLimit) {
    // The chunk and the header of the next one, as the engine reads them.
    if (std::fread(chunk.get(), 1, length + kChunkHeaderBytes, file) != length + kChunkHeaderBytes) break;
    read += length + kChunkHeaderBytes;
    switch (WalkChunk(chunk.get(), length)) {
      case ChunkWalk::kNextChunk:
        length = LoadU16Le(chunk.get() + length);
        break;
      case ChunkWalk::kIndexed8:
        return MovieColourMode::kIndexed8;
      case ChunkWalk::kHiColour:
        return MovieColourMode::kHiColour;
    }
  }
  return MovieColourMode::kIndexed8;
}

// The same for the movie named `path`, opened and closed here; a name that
// cannot be opened gives kIndexed8.
inline MovieColourMode DetectMovieColourMode(const char* path) noexcept {
  if (path == nullptr) return MovieColourMode::kIndexed8;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return MovieColourMode::kIndexed8;
  const MovieColourMode mode = ReadMovieColourMode(file);
  std::fclose(file);
  return mode;
}

}  // namespace base

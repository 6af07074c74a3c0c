/*
 * Walks a movie file's chunks until the first opInitVideo settles whether the movie is indexed or
 * hi-colour. Walk stays one chunk header ahead: each read brings a whole chunk and the 4 bytes
 * after it, which hold the next chunk's length. WalkChunk then steps through the records in the
 * shared chunk_buffer, so only one detection may run at a time.
 */
#include "player/colour_mode.h"

#include <cstdio>

#include "base/le_bytes.h"
#include "engine/record_types.h"

namespace {

constexpr size_t kHeaderBytes = 26;
constexpr size_t kChunkHeaderBytes = 4;
constexpr size_t kRecordHeaderBytes = 4;
// Bytes of opInitVideo from version 2 on: width, height, row multiplier, flag.
constexpr size_t kInitVideoBytes = 8;

enum class ChunkWalk { kNextChunk, kIndexed8, kHiColour };

ChunkWalk WalkChunk(const uint8_t* records, size_t length) {
  size_t at = 0;
  while (length - at >= kRecordHeaderBytes) {
    const size_t data_length = base::LoadU16Le(records + at);
    const uint8_t type = records[at + 2];
    const uint8_t version = records[at + 3];
    const uint8_t* data = records + at + kRecordHeaderBytes;
    // `at` stays within `length`, since a record is checked to fit before it is stepped over; the
    // unsigned subtractions depend on that. A record with 8 data bytes moves `at` by 12.
    if (length - at - kRecordHeaderBytes < data_length) break;
    switch (type) {
      case kOpEndMovie:
        return ChunkWalk::kIndexed8;
      case kOpEndChunk:
        return ChunkWalk::kNextChunk;
      case kOpInitVideo:
        if (version < 2 || data_length < kInitVideoBytes) return ChunkWalk::kIndexed8;
        return base::LoadU16Le(data + 6) != 0 ? ChunkWalk::kHiColour : ChunkWalk::kIndexed8;
      default:
        break;
    }
    at += kRecordHeaderBytes + data_length;
  }
  return ChunkWalk::kIndexed8;  // a broken chunk: the engine's to report
}

// One chunk and the header of the next, as the engine reads them; reused.
constinit uint8_t chunk_buffer[65535 + kChunkHeaderBytes];

MovieColourMode Walk(std::FILE* file) {
  uint8_t start[kHeaderBytes + kChunkHeaderBytes];
  if (std::fread(start, 1, sizeof start, file) != sizeof start) return MovieColourMode::kIndexed8;
  size_t length = base::LoadU16Le(start + kHeaderBytes);
  size_t read = sizeof start;
  // The limit is checked before the read. After the 30 bytes at the start, a chunk of 1000 brings
  // the total to 1034. A length of 65535, the largest a 16-bit field holds, just fills the buffer.
  while (read + length + kChunkHeaderBytes <= kColourModeReadLimit) {
    if (std::fread(chunk_buffer, 1, length + kChunkHeaderBytes, file) != length + kChunkHeaderBytes) break;
    read += length + kChunkHeaderBytes;
    switch (WalkChunk(chunk_buffer, length)) {
      case ChunkWalk::kNextChunk:
        length = base::LoadU16Le(chunk_buffer + length);
        break;
      case ChunkWalk::kIndexed8:
        return MovieColourMode::kIndexed8;
      case ChunkWalk::kHiColour:
        return MovieColourMode::kHiColour;
    }
  }
  return MovieColourMode::kIndexed8;
}

}  // namespace

MovieColourMode DetectMovieColourMode(const char* movie_name) noexcept {
  if (movie_name == nullptr) return MovieColourMode::kIndexed8;
  std::FILE* file = std::fopen(movie_name, "rb");
  if (file == nullptr) return MovieColourMode::kIndexed8;
  const MovieColourMode mode = Walk(file);
  std::fclose(file);
  return mode;
}

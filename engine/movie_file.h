// The movie file: header check, chunks read into the growing I/O buffer, and
// a checked cursor that takes records off a chunk without reading past it.
#pragma once

#include <cstdint>

#include "engine/movie.h"

namespace engine {

// The block that holds the current chunk. Owned blocks came from AllocFn and go
// back through FreeFn; a host's block is never freed by the engine.
struct IoBuffer {
  uint8_t* data = nullptr;
  uint32_t size = 0;
  bool owned = false;
};

// Everything about one open file. The chunk's records are chunk[0, chunk_length);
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

struct Record {
  uint8_t type = 0;
  uint8_t version = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
};

// The file's I/O buffer holding at least n bytes, read from the file. Grows
// through the engine's AllocFn and FreeFn.
[[nodiscard]] bool ReadIntoIoBuffer(MovieFile& file, uint32_t n);
// Header and first chunk header; false rejects the file.
[[nodiscard]] bool CheckHeader(MovieFile& file);
// Reads the chunk the kept next header announces; false leaves no chunk.
[[nodiscard]] bool ReadNextChunk(MovieFile& file);
void ReleaseIoBuffer(MovieFile& file);

// Takes the record at *offset of the current chunk and advances past it. False
// when its header or data would reach past the chunk, or its length is shorter
// than the fields its type and version hold.
[[nodiscard]] bool TakeRecord(const MovieFile& file, uint32_t* offset, Record* record);
uint32_t MinimumRecordLength(uint8_t type, uint8_t version);

}  // namespace engine

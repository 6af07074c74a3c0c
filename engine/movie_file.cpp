/*
 * Loads a movie one chunk at a time and hands out its records. CheckHeader and ReadNextChunk both
 * fetch their bytes through ReadIntoIoBuffer, and TakeRecord then cuts records off the loaded
 * chunk. Each of these reads also takes in the 4 bytes behind its own part, the next chunk's
 * header, and keeps them in next_header to size the following read. So CheckHeader comes before
 * the first ReadNextChunk, and a new chunk ends the life of the data pointers taken from the old
 * one.
 */
#include "engine/movie_file.h"

#include <cstring>

#include "base/le_bytes.h"
#include "engine/engine_state.h"
#include "engine/movie_header.h"
#include "engine/record_types.h"

namespace engine {
namespace {

constexpr uint32_t kHeaderBytes = 26;
constexpr uint32_t kChunkHeaderBytes = 4;
constexpr uint32_t kRecordHeaderBytes = 4;
// A grown buffer gets this much room beyond the chunk that needed it.
constexpr uint32_t kIoSlack = 100;

using base::LoadU16Le;

}  // namespace

void ReleaseIoBuffer(MovieFile& file) {
  IoBuffer& io = file.io;
  if (io.data && io.owned && state.free_fn) state.free_fn(io.data);
  io = IoBuffer{};
  file.chunk = nullptr;
  file.chunk_length = 0;
}

bool ReadIntoIoBuffer(MovieFile& file, uint32_t n) {
  if (!file.read) return false;
  if (file.io.data == nullptr || file.io.size < n) {
    if (!state.alloc) return false;
    // The old block goes first, so its contents are lost and a failed allocation leaves neither
    // buffer nor chunk; next_header survives because it is a copy.
    ReleaseIoBuffer(file);
    const uint32_t size = n + kIoSlack;  // n is at most 65539
    auto* block = static_cast<uint8_t*>(state.alloc(size));
    if (!block) return false;
    file.io = IoBuffer{block, size, true};
  }
  return file.read(file.handle, file.io.data, n) != 0;
}

bool CheckHeader(MovieFile& file) {
  if (!ReadIntoIoBuffer(file, kHeaderBytes + kChunkHeaderBytes)) return false;
  const uint8_t* h = file.io.data;
  if (MovieHeaderProblem(h, kHeaderBytes + kChunkHeaderBytes) != nullptr) return false;
  std::memcpy(file.next_header, h + kHeaderBytes, kChunkHeaderBytes);
  return true;
}

bool ReadNextChunk(MovieFile& file) {
  file.chunk = nullptr;
  file.chunk_length = 0;
  const uint32_t length = LoadU16Le(file.next_header);
  // A length of 1000 reads 1004 bytes: records in 0 to 999, the next chunk's header in 1000 to
  // 1003.
  if (!ReadIntoIoBuffer(file, length + kChunkHeaderBytes)) return false;
  std::memcpy(file.next_header, file.io.data + length, kChunkHeaderBytes);
  file.chunk = file.io.data;
  file.chunk_length = length;
  return true;
}

uint32_t MinimumRecordLength(uint8_t type, uint8_t version) {
  switch (type) {
    case kOpCreateTimer: return 6;
    case kOpInitSound: return version == 0 ? 8 : 10;
    case kOpInitVideo: return version == 0 ? 4 : version == 1 ? 6 : 8;
    case kOpVideo6:
    case kOpVideo16:
    case kOpVideo17: return 14;
    case kOpShowFrame: return version == 0 ? 4 : 6;
    case kOpSoundData:
    case kOpSoundSilence: return 6;
    case kOpSetMode: return 2;
    case kOpPaletteGradient: return 6;
    // SetPalette subtracts 4 from the unsigned length, which would wrap for anything shorter.
    case kOpSetPalette: return 4;
    default: return 0;  // no fixed fields; opPaletteCompressed stops at its end
  }
}

bool TakeRecord(const MovieFile& file, uint32_t* offset, Record* record) {
  const uint32_t at = *offset;
  // The position is compared before the subtraction, so the remainder cannot wrap.
  if (!file.chunk || at > file.chunk_length || file.chunk_length - at < kRecordHeaderBytes) return false;
  const uint8_t* header = file.chunk + at;
  const uint32_t length = LoadU16Le(header);
  // With a 20-byte chunk and a record at 10, 6 bytes remain after its header: length 6 passes, 7
  // fails.
  if (file.chunk_length - at - kRecordHeaderBytes < length) return false;
  record->length = length;
  record->type = header[2];
  record->version = header[3];
  record->data = header + kRecordHeaderBytes;
  if (length < MinimumRecordLength(record->type, record->version)) return false;
  *offset = at + kRecordHeaderBytes + length;
  return true;
}

}  // namespace engine

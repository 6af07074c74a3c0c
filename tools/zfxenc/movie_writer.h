// Writes a movie chunk by chunk: records are gathered into the open chunk and
// the chunk goes to the file when the next one starts.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace zfxenc {

class MovieWriter {
 public:
  // A chunk holds at most this many bytes of records.
  static constexpr size_t kChunkLimit = 65535;

  // The file stays the caller's; the writer only appends. Writes the header.
  explicit MovieWriter(std::FILE* file);

  void Chunk(uint16_t kind);
  void Record(uint8_t type, uint8_t version, std::span<const uint8_t> data);
  // Bytes of records in the open chunk.
  size_t ChunkSize() const { return chunk_.size(); }
  // Writes the open chunk and the 4-byte chunk header a reader takes after the last one.
  [[nodiscard]] bool Finish();
  // False once any write failed.
  bool ok() const { return ok_; }
  uint64_t bytes_written() const { return written_; }

 private:
  void Flush();

  std::FILE* file_;
  std::vector<uint8_t> chunk_;
  uint16_t kind_ = 0;
  bool open_ = false;
  bool ok_ = true;
  uint64_t written_ = 0;
};

}  // namespace zfxenc

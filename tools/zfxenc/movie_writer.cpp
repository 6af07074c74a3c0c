/*
 * Writes a movie as a file header, a run of chunks and a zero trailer. Chunk starts a chunk and
 * Record appends to it in memory; the next Chunk or Finish writes it out, because its size goes
 * before its data. Errors collect in ok_, which Finish returns.
 */
#include "tools/zfxenc/movie_writer.h"

#include "base/le_bytes.h"

namespace zfxenc {

MovieWriter::MovieWriter(std::FILE* file) : file_(file) {
  static constexpr uint8_t kHeader[26] = {'V', 'a', 'n', 't', 'o', 'r', 'i', 'n', 'e', ' ', 'Z', 'F', 'X',
                                          ' ', 'F', 'i', 'l', 'e', 0x1A, 0x00, 26, 0, 0x00, 0x01, 0x33, 0x11};
  ok_ = std::fwrite(kHeader, 1, sizeof kHeader, file_) == sizeof kHeader;
  written_ = sizeof kHeader;
}

void MovieWriter::Flush() {
  if (!open_) return;
  uint8_t header[4];
  base::StoreU16Le(header, static_cast<uint16_t>(chunk_.size()));
  base::StoreU16Le(header + 2, kind_);
  // An oversized chunk is refused before any of its bytes reach the file.
  if (chunk_.size() > kChunkLimit || std::fwrite(header, 1, 4, file_) != 4 ||
      std::fwrite(chunk_.data(), 1, chunk_.size(), file_) != chunk_.size()) {
    ok_ = false;
  }
  // Advances even after a failure, so the count is meaningful only while ok_ holds.
  written_ += 4 + chunk_.size();
  chunk_.clear();
  open_ = false;
}

void MovieWriter::Chunk(uint16_t kind) {
  Flush();
  kind_ = kind;
  open_ = true;
}

void MovieWriter::Record(uint8_t type, uint8_t version, std::span<const uint8_t> data) {
  uint8_t header[4];
  base::StoreU16Le(header, static_cast<uint16_t>(data.size()));
  header[2] = type;
  header[3] = version;
  if (data.size() > 0xFFFF) ok_ = false;
  chunk_.insert(chunk_.end(), header, header + 4);
  chunk_.insert(chunk_.end(), data.begin(), data.end());
}

bool MovieWriter::Finish() {
  Flush();
  static constexpr uint8_t kTrailer[4] = {0, 0, 0, 0};
  if (std::fwrite(kTrailer, 1, 4, file_) != 4) ok_ = false;
  written_ += 4;
  return ok_;
}

}  // namespace zfxenc

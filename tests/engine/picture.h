// Expected video buffer contents, built block by block from visible bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace enginetest {

// row_bytes x rows bytes, rows contiguous. Blocks are addressed by the byte
// offset of their top-left corner; their 8 rows lie `row_step` bytes apart.
struct Picture {
  Picture(uint32_t row_bytes_, uint32_t rows_) : row_bytes(row_bytes_), rows(rows_), bytes(size_t{row_bytes_} * rows_) {}

  // 8 rows of `width` bytes; rows past the end are dropped.
  void Put(size_t offset, std::span<const uint8_t> block, uint32_t width, size_t row_step) {
    for (size_t y = 0; y < 8; ++y) {
      for (size_t i = 0; i < width; ++i) {
        const size_t at = offset + y * row_step + i;
        if (at < bytes.size()) bytes[at] = block[y * width + i];
      }
    }
  }
  std::vector<uint8_t> Get(size_t offset, uint32_t width, size_t row_step) const {
    std::vector<uint8_t> block(size_t{8} * width);
    for (size_t y = 0; y < 8; ++y) {
      for (size_t i = 0; i < width; ++i) block[y * width + i] = bytes.at(offset + y * row_step + i);
    }
    return block;
  }
  void Fill(size_t offset, uint8_t value, uint32_t width, size_t row_step) {
    Put(offset, std::vector<uint8_t>(size_t{8} * width, value), width, row_step);
  }
  size_t Offset(uint32_t x, uint32_t y) const { return size_t{y} * row_bytes + x; }

  uint32_t row_bytes, rows;
  std::vector<uint8_t> bytes;
};

// n distinct-looking bytes: seed, seed + 7, seed + 14, ...
inline std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + 7 * i);
  return v;
}

}  // namespace enginetest

// Fixtures for the decoder tests: the byte builder and buffers held in heap
// blocks of exactly their size, so that any access past an end is caught by
// the sanitizer build.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "decoders/decoders.h"
#include "tools/moviebuilder/byte_writer.h"

namespace decoder_test {

// Builds block data and maps from visible bytes.
using Bytes = moviebuilder::ByteWriter;

// A heap block of exactly `size` bytes (a distinct valid block also for 0).
class ExactBytes {
 public:
  explicit ExactBytes(size_t size, uint8_t fill = 0) : data_(new uint8_t[size]), size_(size) {
    std::memset(data_.get(), fill, size);
  }
  explicit ExactBytes(const std::vector<uint8_t>& bytes) : ExactBytes(bytes.size()) {
    if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
  }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  ByteSpan span() const { return ByteSpan{data_.get(), size_}; }
  std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(data_.get(), data_.get() + size_); }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_;
};

// A pair of video buffers of row_bytes x rows, each an exact heap block.
struct BufferPair {
  BufferPair(uint32_t row_bytes, uint32_t rows, uint8_t front_fill, uint8_t back_fill,
             uint32_t row_multiplier = 1, bool hi_colour = false)
      : front(size_t{row_bytes} * rows, front_fill), back(size_t{row_bytes} * rows, back_fill) {
    buffers.front = front.data();
    buffers.back = back.data();
    buffers.row_bytes = row_bytes;
    buffers.buffer_height = rows;
    buffers.row_multiplier = row_multiplier;
    buffers.hi_colour = hi_colour;
  }
  // Bytes [x, x + n) of row y of the front buffer as text.
  std::string Front(uint32_t x, uint32_t y, uint32_t n) const {
    const uint8_t* p = front.data() + size_t{y} * buffers.row_bytes + x;
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  uint16_t FrontWord(uint32_t x_pixel, uint32_t y) const {
    const uint8_t* p = front.data() + size_t{y} * buffers.row_bytes + 2 * x_pixel;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  void SetFrontWord(uint32_t x_pixel, uint32_t y, uint16_t v) {
    uint8_t* p = front.data() + size_t{y} * buffers.row_bytes + 2 * x_pixel;
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }

  ExactBytes front;
  ExactBytes back;
  VideoBuffers buffers;
};

// A distinct value for every buffer position, so a copy shows where it read.
inline uint8_t PositionByte(size_t offset, uint8_t salt) {
  return static_cast<uint8_t>((offset * 37 + (offset >> 8) * 11 + salt) & 0xFF);
}
inline void FillPositions(ExactBytes& bytes, uint8_t salt) {
  for (size_t i = 0; i < bytes.size(); ++i) bytes.data()[i] = PositionByte(i, salt);
}

}  // namespace decoder_test

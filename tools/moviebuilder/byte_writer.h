// Little-endian byte appender: the movie builders' and the tests' one byte builder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace moviebuilder {

// Appends multi-byte values low byte first, whatever the host's byte order, to one growing vector.
// Appending calls return the writer, so a payload can be built in one chained expression; patching
// needs its two bytes to exist already.
class ByteWriter {
 public:
  ByteWriter() = default;
  ByteWriter(std::initializer_list<uint8_t> v) : bytes_(v) {}

  ByteWriter& U8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  ByteWriter& U16Le(uint16_t v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  ByteWriter& U32Le(uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(v >> shift));
    return *this;
  }
  ByteWriter& Bytes(std::span<const uint8_t> v) {
    // The span must not view this writer's own bytes, because the insertion may reallocate them.
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
  }
  ByteWriter& Bytes(std::initializer_list<uint8_t> v) {
    bytes_.insert(bytes_.end(), v.begin(), v.end());
    return *this;
  }
  ByteWriter& Repeat(size_t n, uint8_t v) {
    bytes_.insert(bytes_.end(), n, v);
    return *this;
  }
  // The characters of `text`, without a terminator.
  ByteWriter& Text(std::string_view text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  // Overwrites two bytes already written at `at`.
  void PatchU16Le(size_t at, uint16_t v) {
    // at() throws std::out_of_range past the end, so a patch never extends the buffer.
    bytes_.at(at) = static_cast<uint8_t>(v);
    bytes_.at(at + 1) = static_cast<uint8_t>(v >> 8);
  }

  size_t size() const { return bytes_.size(); }
  // The reference lives as long as the writer: on a chained temporary it ends with the full
  // expression.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace moviebuilder

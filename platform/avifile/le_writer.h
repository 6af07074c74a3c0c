// Little-endian byte builder over a caller's buffer, for RIFF structures
// written field by field. Running past the capacity latches a failure and
// writes nothing more, so a builder is checked once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/le_bytes.h"

namespace avifile {

class LeWriter {
 public:
  LeWriter(uint8_t* data, size_t capacity) : data_(data), capacity_(capacity) {}

  void U8(uint32_t v) {
    if (Room(1)) data_[size_++] = static_cast<uint8_t>(v);
  }
  void U16(uint32_t v) {
    if (!Room(2)) return;
    base::StoreU16Le(data_ + size_, static_cast<uint16_t>(v));
    size_ += 2;
  }
  void U32(uint32_t v) {
    if (!Room(4)) return;
    base::StoreU32Le(data_ + size_, v);
    size_ += 4;
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  // Four characters, as RIFF chunk identifiers are stored.
  void Tag(const char* four) { Bytes(four, 4); }
  void Bytes(const void* bytes, size_t n) {
    if (!Room(n)) return;
    if (n != 0) std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }
  void Zeros(size_t n) {
    if (!Room(n)) return;
    std::memset(data_ + size_, 0, n);
    size_ += n;
  }
  // Rewrites a 32-bit field written earlier at byte `at`.
  void PatchU32(size_t at, uint32_t v) {
    if (at > size_ || size_ - at < 4) {
      ok_ = false;
      return;
    }
    base::StoreU32Le(data_ + at, v);
  }

  size_t size() const { return size_; }
  bool ok() const { return ok_; }

 private:
  bool Room(size_t n) {
    if (!ok_ || n > capacity_ - size_) {
      ok_ = false;
      return false;
    }
    return true;
  }

  uint8_t* data_;
  size_t capacity_;
  size_t size_ = 0;
  bool ok_ = true;
};

}  // namespace avifile

// An AllocFn and FreeFn for the fuzz hosts that hand out a few fixed blocks
// again and again instead of fresh memory: a fuzz input then costs no fresh
// pages for its I/O buffers. The sanitizer still sees each block as exactly
// the size asked for: the rest, and a freed block, are poisoned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/poison.h"

namespace fuzzsupport {

class BlockPool {
 public:
  // Room for the largest chunk the engine reads (65535 + 4 bytes) and its slack.
  static constexpr size_t kBlockBytes = 65536 + 4 + 128;
  // The playing movie's I/O buffer, a reader, its I/O buffer, and a spare.
  static constexpr size_t kBlocks = 4;

  void* Allocate(uint32_t size) {
    if (size <= kBlockBytes) {
      for (size_t i = 0; i < kBlocks; ++i) {
        if (used_[i]) continue;
        if (blocks_[i] == nullptr) {
          blocks_[i] = static_cast<uint8_t*>(std::malloc(kBlockBytes));
          if (blocks_[i] == nullptr) return nullptr;
        }
        used_[i] = true;
        FUZZ_UNPOISON(blocks_[i], size);
        FUZZ_POISON(blocks_[i] + size, kBlockBytes - size);
        return blocks_[i];
      }
    }
    return std::malloc(size);
  }

  void Free(void* block) {
    for (size_t i = 0; i < kBlocks; ++i) {
      if (block != blocks_[i] || block == nullptr) continue;
      used_[i] = false;
      FUZZ_POISON(blocks_[i], kBlockBytes);
      return;
    }
    std::free(block);
  }

  // Every block free again; for the start of an input.
  bool AllFree() const {
    for (bool used : used_) {
      if (used) return false;
    }
    return true;
  }

 private:
  uint8_t* blocks_[kBlocks] = {};
  bool used_[kBlocks] = {};
};

}  // namespace fuzzsupport

// Surface pixels for the fuzz hosts in a few slots of address space that
// stay mapped from one input to the next, so a new surface costs zeroing but
// no fresh pages. The sanitizer sees each surface as exactly its size: the
// rest of its slot, and a slot given back, are poisoned.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/poison.h"
#include "tests/support/fake_ddraw.h"

namespace fuzzsupport {

class PixelArena final : public testsupport::PixelStore {
 public:
  PixelArena() = default;
  PixelArena(const PixelArena&) = delete;
  PixelArena& operator=(const PixelArena&) = delete;
  ~PixelArena() {
    for (Slot& slot : slots_) {
      if (slot.base == nullptr) continue;
      FUZZ_UNPOISON(slot.base, kSlotBytes);
      munmap(slot.base, kSlotBytes);
    }
  }

  uint8_t* Take(size_t bytes) override {
    if (bytes > kSlotBytes) return nullptr;
    for (Slot& slot : slots_) {
      if (slot.used) continue;
      if (slot.base == nullptr) {
        void* mapped = mmap(nullptr, kSlotBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                            -1, 0);
        if (mapped == MAP_FAILED) return nullptr;
        slot.base = static_cast<uint8_t*>(mapped);
        FUZZ_POISON(slot.base, kSlotBytes);
      }
      slot.used = true;
      FUZZ_UNPOISON(slot.base, bytes);
      std::memset(slot.base, 0, bytes);
      return slot.base;
    }
    return nullptr;
  }

  void Give(uint8_t* pixels, size_t bytes) override {
    for (Slot& slot : slots_) {
      if (slot.base != pixels || !slot.used) continue;
      FUZZ_POISON(slot.base, bytes);
      slot.used = false;
      return;
    }
  }

 private:
  // The fake DirectDraw's largest surface.
  static constexpr size_t kSlotBytes = testsupport::FakeDirectDraw::kMaxSurfaceBytes;
  // Two movies of two buffers each are alive at most.
  static constexpr size_t kSlots = 6;

  struct Slot {
    uint8_t* base = nullptr;
    bool used = false;
  };
  Slot slots_[kSlots];
};

}  // namespace fuzzsupport

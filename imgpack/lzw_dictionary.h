#ifndef IMGPACK_LZW_DICTIONARY_H_
#define IMGPACK_LZW_DICTIONARY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imgpack/allocator.h"
#include "imgpack/bit_packer.h"

namespace imgpack {

// The memory of a compression: the string table's hash slots, child hints
// and paths, and the packer's output buffer. Its size is the same for every
// image, so it is taken once and serves every compression after; all or none.
class LzwStorage {
 public:
  static constexpr std::uint32_t kMaxCodes = 4096;
  static constexpr std::uint32_t kSlotCount = 1u << 15;

  constexpr explicit LzwStorage(Allocator allocator) noexcept : allocator_(allocator) {}
  ~LzwStorage() { Release(); }
  LzwStorage(const LzwStorage&) = delete;
  LzwStorage& operator=(const LzwStorage&) = delete;

  // Takes the memory unless it is held already. On failure whatever was
  // obtained is released, and a later call tries again.
  [[nodiscard]] bool Allocate() noexcept;
  void Release() noexcept;

  std::uint8_t* output() const noexcept { return output_; }  // BitPacker::kBufferBytes

 private:
  friend class LzwDictionary;
  Allocator allocator_;
  std::uint32_t* slots_ = nullptr;
  std::uint32_t* hints_ = nullptr;
  std::uint32_t* paths_ = nullptr;
  std::uint8_t* output_ = nullptr;
};

// The LZW string table over an allocated LzwStorage. Each code is a prefix
// code and one suffix byte; strings are never stored. Root codes (single
// pixels, the clear and end codes) are never looked up, so only the added
// codes are in the table.
//
// The table is 32768 slots of 32 bits for at most 4096 entries, probed
// linearly from a multiplicative hash of the pair. So sparse a table makes a
// lookup's first slot the answer at least seven times in eight, even when the
// dictionary is full, and a probe that goes on is a mispredicted branch. A slot
// holds its entry: the pair (prefix << 8 | suffix, 20 bits) above the code
// (12 bits). 0 is empty, which no entry can be since added codes are never 0.
// Clearing is a memset.
//
// Each code also keeps a hint: its child last added or found, as the suffix
// above the code. Where the same strings grow again and again (flat areas),
// checking the hint first is one load that the processor can run ahead on,
// where the hash is a multiply and a load. A hint is always a real entry
// (they are cleared with the table), so one that fits answers the lookup.
// 0xFFFFFFFF, the cleared hint, fits no suffix.
//
// Each code also keeps a path: two suffixes and the code they lead to, the
// last two steps found from it one at a time. Where it fits the next two
// pixels the encoder takes both with one load, which halves the dependent
// loads along the long strings of flat areas. Paths are real entries too
// (both steps exist until the table is cleared), and the cleared path fits
// no two suffixes.
//
// Everything is inline so that a local table keeps its state in registers.
class LzwDictionary {
 public:
  static constexpr std::uint32_t kMaxCodes = LzwStorage::kMaxCodes;
  static constexpr std::uint32_t kSlotCount = LzwStorage::kSlotCount;

  explicit LzwDictionary(const LzwStorage& storage) noexcept
      : slots_(storage.slots_), hints_(storage.hints_), paths_(storage.paths_) {}

  // Empties the table; the first code added is 2^min_code_size + 2.
  // min_code_size is 2 to 8.
  void Reset(unsigned min_code_size) noexcept {
    std::memset(slots_, 0, kSlotCount * sizeof *slots_);
    std::memset(hints_, 0xFF, kMaxCodes * sizeof *hints_);
    std::memset(paths_, 0xFF, kMaxCodes * sizeof *paths_);
    next_code_ = (1u << min_code_size) + 2;
  }

  // prefix is below kMaxCodes and suffix below 256.
  static std::uint32_t Pair(std::uint32_t prefix, std::uint32_t suffix) noexcept { return prefix << 8 | suffix; }

  // Returns pair's entry, or 0 when it is not in the table; `slot` is set to
  // where the entry is or where Add must put it.
  std::uint32_t Lookup(std::uint32_t pair, std::uint32_t& slot) const noexcept {
    std::uint32_t at = (pair * 0x9E3779B1u) >> (32 - kSlotBits);
    for (;;) {
      const std::uint32_t entry = slots_[at];
      if (entry == 0 || entry >> kCodeBits == pair) {
        slot = at;
        return entry;
      }
      at = (at + 1) & (kSlotCount - 1);
    }
  }

  static std::uint32_t CodeOf(std::uint32_t entry) noexcept { return entry & kCodeMask; }

  // Stores pair, which Lookup did not find, as the next free code, and makes
  // it its prefix's hint. Only while full() is false.
  void Add(std::uint32_t pair, std::uint32_t slot) noexcept {
    slots_[slot] = pair << kCodeBits | next_code_;
    hints_[pair >> 8] = (pair & 0xFF) << kCodeBits | next_code_;
    ++next_code_;
  }

  // The hint of `prefix`; HintFits tells whether it is the child with suffix.
  std::uint32_t Hint(std::uint32_t prefix) const noexcept { return hints_[prefix]; }
  static bool HintFits(std::uint32_t hint, std::uint32_t suffix) noexcept { return hint >> kCodeBits == suffix; }
  void SetHint(std::uint32_t prefix, std::uint32_t suffix, std::uint32_t code) noexcept {
    hints_[prefix] = suffix << kCodeBits | code;
  }

  // The path of `prefix`: two suffixes (the first in the low byte) and the
  // code they reach; PathFits tells whether it is the path of those two.
  std::uint32_t Path(std::uint32_t prefix) const noexcept { return paths_[prefix]; }
  static bool PathFits(std::uint32_t path, std::uint32_t suffixes) noexcept { return path >> kCodeBits == suffixes; }
  void SetPath(std::uint32_t prefix, std::uint32_t suffixes, std::uint32_t code) noexcept {
    paths_[prefix] = suffixes << kCodeBits | code;
  }

  bool full() const noexcept { return next_code_ >= kMaxCodes; }
  // The code added next; kMaxCodes when full.
  std::uint32_t next_code() const noexcept { return next_code_; }

 private:
  static constexpr unsigned kSlotBits = 15;
  static constexpr unsigned kCodeBits = 12;
  static constexpr std::uint32_t kCodeMask = (1u << kCodeBits) - 1;
  static_assert(kSlotCount == 1u << kSlotBits && kSlotCount >= 2 * kMaxCodes);

  std::uint32_t* slots_;  // kSlotCount entries
  std::uint32_t* hints_;  // kMaxCodes hints, indexed by prefix
  std::uint32_t* paths_;  // kMaxCodes paths, indexed by prefix
  std::uint32_t next_code_ = 0;
};

}  // namespace imgpack

#endif  // IMGPACK_LZW_DICTIONARY_H_

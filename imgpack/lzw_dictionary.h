#ifndef IMGPACK_LZW_DICTIONARY_H_
#define IMGPACK_LZW_DICTIONARY_H_

#include <cstdint>

#include "imgpack/allocator.h"

namespace imgpack {

// The memory of one LZW string table, taken at the start of a compression
// and given back at its end: 4096 suffix bytes, 4096 32-bit prefix codes,
// 9973 32-bit hash slots and 4096 16-bit child hints. All or none.
class LzwStorage {
 public:
  static constexpr std::uint32_t kMaxCodes = 4096;
  static constexpr std::uint32_t kSlotCount = 9973;

  explicit LzwStorage(Allocator allocator) noexcept : allocator_(allocator) {}
  ~LzwStorage() { Release(); }
  LzwStorage(const LzwStorage&) = delete;
  LzwStorage& operator=(const LzwStorage&) = delete;

  // On failure whatever was obtained is released.
  [[nodiscard]] bool Allocate() noexcept;
  void Release() noexcept;

 private:
  friend class LzwDictionary;
  Allocator allocator_;
  std::uint8_t* suffixes_ = nullptr;
  std::uint32_t* prefixes_ = nullptr;
  std::uint32_t* slots_ = nullptr;
  std::uint16_t* hints_ = nullptr;
};

// The LZW string table over an allocated LzwStorage: each code is a prefix
// code and one suffix byte, found through an open-addressed hash table of
// 9973 slots (a prime, for at most 4096 codes) probed with a fixed step of
// 2039. Strings are never stored. Root entries (single pixels, then the
// clear and end codes) have no prefix; lookups always pass a real code as
// prefix, so they never match a root.
//
// Each code also keeps a hint: the child code last found or added under it.
// A lookup tries the hint before the hash and takes it only when that code's
// prefix and suffix are the pair sought, so the answer is always the hash's;
// in flat areas, where the same strings grow again and again, it saves most
// of the probing. Hints are cleared with the table, and a cleared hint
// (code 0, a root) never matches.
//
// Everything is inline so that a local table keeps its state in registers.
class LzwDictionary {
 public:
  static constexpr std::uint32_t kMaxCodes = LzwStorage::kMaxCodes;
  static constexpr std::uint32_t kSlotCount = LzwStorage::kSlotCount;
  static constexpr std::uint32_t kProbeStep = 2039;
  static constexpr std::uint32_t kNone = 0xFFFF;  // no prefix, empty slot, no code

  explicit LzwDictionary(const LzwStorage& storage) noexcept
      : suffixes_(storage.suffixes_), prefixes_(storage.prefixes_), slots_(storage.slots_), hints_(storage.hints_) {}

  // Empties the table and adds the 2^min_code_size + 2 root entries, through
  // the hash like any entry, so they take slots on the probe paths.
  // min_code_size is 2 to 8.
  void Reset(unsigned min_code_size) noexcept {
    for (std::uint32_t i = 0; i < kSlotCount; ++i) slots_[i] = kNone;
    for (std::uint32_t i = 0; i < kMaxCodes; ++i) hints_[i] = 0;
    next_code_ = 0;
    const std::uint32_t root_count = (1u << min_code_size) + 2;
    for (std::uint32_t i = 0; i < root_count; ++i) {
      const std::uint32_t suffix = i & 0xFF;
      std::uint32_t at = Key(kNone, suffix) % kSlotCount;
      while (slots_[at] != kNone) at = NextSlot(at);
      Store(kNone, suffix, at);
    }
  }

  // Returns the code of (prefix, suffix), or kNone with `slot` set to the
  // empty slot where Add must store that pair. prefix is below kMaxCodes.
  std::uint32_t Find(std::uint32_t prefix, std::uint32_t suffix, std::uint32_t& slot) noexcept {
    const std::uint32_t hint = hints_[prefix];
    if (suffixes_[hint] == suffix && prefixes_[hint] == prefix) return hint;
    std::uint32_t at = Key(prefix, suffix) % kSlotCount;
    for (;;) {
      const std::uint32_t code = slots_[at];
      if (code == kNone) break;
      if (suffixes_[code] == suffix && prefixes_[code] == prefix) {
        hints_[prefix] = static_cast<std::uint16_t>(code);
        return code;
      }
      at = NextSlot(at);
    }
    slot = at;
    return kNone;
  }

  // Stores (prefix, suffix) as the next free code at the slot a failed Find
  // gave; returns that code, or kNone (storing nothing) when all 4096 are used.
  std::uint32_t Add(std::uint32_t prefix, std::uint32_t suffix, std::uint32_t slot) noexcept {
    if (next_code_ >= kMaxCodes) return kNone;
    hints_[prefix] = static_cast<std::uint16_t>(next_code_);
    return Store(prefix, suffix, slot);
  }

  std::uint32_t next_code() const noexcept { return next_code_; }

 private:
  // At most 4096 of the 9973 slots are taken, so probing always ends.
  static std::uint32_t Key(std::uint32_t prefix, std::uint32_t suffix) noexcept { return (suffix << 8) ^ prefix; }
  static std::uint32_t NextSlot(std::uint32_t at) noexcept {
    at += kProbeStep;
    return at >= kSlotCount ? at - kSlotCount : at;
  }
  std::uint32_t Store(std::uint32_t prefix, std::uint32_t suffix, std::uint32_t slot) noexcept {
    const std::uint32_t code = next_code_++;
    slots_[slot] = code;
    prefixes_[code] = prefix;
    suffixes_[code] = static_cast<std::uint8_t>(suffix);
    return code;
  }

  std::uint8_t* suffixes_;    // kMaxCodes bytes
  std::uint32_t* prefixes_;   // kMaxCodes codes, kNone for roots
  std::uint32_t* slots_;      // kSlotCount codes, kNone when empty
  std::uint16_t* hints_;      // kMaxCodes codes, indexed by prefix
  std::uint32_t next_code_ = 0;
};

}  // namespace imgpack

#endif  // IMGPACK_LZW_DICTIONARY_H_

// What a test's COM fake saw, and the failure of its Nth call.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include <win_types.h>

namespace testsupport {

inline constexpr HRESULT kFakeCode = 0x4000;  // + slot: what each recording method returns
inline constexpr ULONG kFakeCount = 7;        // what recording AddRef and Release return

// The last call: its slot in the interface's published order and its
// arguments as bits; `calls` counts every call.
struct CallRecord {
  int slot = -1;
  std::vector<uint64_t> args;
  int calls = 0;
};

template <typename T>
uint64_t ArgBits(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

template <typename... Args>
HRESULT Hit(CallRecord& record, int slot, Args... args) {
  record.slot = slot;
  record.args = {ArgBits(args)...};
  ++record.calls;
  return kFakeCode + slot;
}

// Counts calls of one kind; true for the one, 0-based, that is to fail.
struct NthCallFailure {
  int fail_at = -1;  // -1: none fails
  int calls = 0;
  bool Fails() { return calls++ == fail_at; }
};

}  // namespace testsupport

#ifndef IMGPACK_ALLOCATOR_H_
#define IMGPACK_ALLOCATOR_H_

#include <cstddef>
#include <cstdlib>

namespace imgpack {

// Where the writer takes its memory; tests substitute one that fails.
// allocate returns nullptr on failure; release accepts nullptr.
struct Allocator {
  void* (*allocate)(std::size_t size) noexcept;
  void (*release)(void* block) noexcept;
};

inline void* HeapAllocate(std::size_t size) noexcept { return std::malloc(size); }
inline void HeapRelease(void* block) noexcept { std::free(block); }

inline constexpr Allocator kHeapAllocator{HeapAllocate, HeapRelease};

}  // namespace imgpack

#endif  // IMGPACK_ALLOCATOR_H_

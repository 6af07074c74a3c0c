// A movie file in memory, read through the engine's ReadFn: the tests', the
// fuzz target's and the benchmarks' one reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport {

struct MemoryMovie {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  int reads = 0;
  int fail_read_at = -1;  // index of the read that fails, -1 none
};

// ReadFn over a MemoryMovie: all `size` bytes or 0. A short read hands over
// what is left and leaves the position at the end.
int32_t ReadMemoryMovie(void* file, void* buffer, uint32_t size);

}  // namespace testsupport

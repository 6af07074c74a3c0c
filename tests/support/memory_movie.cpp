/*
 * Copies the next bytes of an in-memory movie to the caller and can fail one chosen read, so a
 * caller's error path can be run.
 */
#include "tests/support/memory_movie.h"

#include <cstring>

namespace testsupport {

int32_t ReadMemoryMovie(void* file, void* buffer, uint32_t size) {
  auto* movie = static_cast<MemoryMovie*>(file);
  const int index = movie->reads++;
  // The count has already moved on but the position has not, so the read after a refused one goes
  // on from the same byte.
  if (index == movie->fail_read_at) return 0;
  const size_t left = movie->bytes.size() - movie->position;
  const size_t n = size < left ? size : left;
  if (n > 0) std::memcpy(buffer, movie->bytes.data() + movie->position, n);
  movie->position += n;
  return n == size ? 1 : 0;
}

}  // namespace testsupport

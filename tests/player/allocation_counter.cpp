// Preloaded into the real program (LD_PRELOAD) to count its heap
// allocations by the frame being played: each malloc, calloc, realloc and
// aligned allocation (operator new comes through malloc) is charged to the
// value of the program's framesPlayed at that moment. At exit the counts go
// to the file named by CINERUN_TEST_ALLOCATIONS, one line "frame count" per
// frame that allocated, frames beyond the table summed on the last line.
//
// The counters are plain statics: the program allocates from one thread
// (the headless devices start none), and the hook must not allocate itself.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

constexpr uint32_t kFrames = 1 << 16;
uint64_t counts[kFrames + 1];
const uint32_t* frames_played = nullptr;

void Count() {
  const uint32_t frame = frames_played != nullptr ? *frames_played : 0;
  ++counts[frame < kFrames ? frame : kFrames];
}

__attribute__((constructor)) void FindFrameCounter() {
  frames_played = static_cast<const uint32_t*>(dlsym(RTLD_DEFAULT, "framesPlayed"));
}

__attribute__((destructor)) void Report() {
  const char* path = std::getenv("CINERUN_TEST_ALLOCATIONS");
  if (path == nullptr) return;
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[48];
  for (uint32_t frame = 0; frame <= kFrames; ++frame) {
    if (counts[frame] == 0) continue;
    const int n = std::snprintf(line, sizeof line, "%u %llu\n", static_cast<unsigned>(frame),
                                static_cast<unsigned long long>(counts[frame]));
    if (n > 0 && write(fd, line, static_cast<size_t>(n)) != n) break;
  }
  close(fd);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t size) {
  Count();
  return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  Count();
  return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* pointer, size_t size) {
  Count();
  return __libc_realloc(pointer, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t size) {
  Count();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
  Count();
  return __libc_memalign(alignment, size);
}

}  // extern "C"

// A file descriptor whose bytes stay in memory, for code that writes to one.
#ifndef TESTS_IMGPACK_MEMORY_FILE_H_
#define TESTS_IMGPACK_MEMORY_FILE_H_

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace imgpack_test {

class MemoryFile {
 public:
  MemoryFile() : file_(memfd_create("imgpack-test", MFD_CLOEXEC)) {}
  ~MemoryFile() {
    if (file_ >= 0) close(file_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  int get() const { return file_; }
  // Everything written so far; empty if it cannot be read back.
  std::vector<std::uint8_t> Bytes() const {
    struct stat status {};
    if (fstat(file_, &status) != 0 || status.st_size < 0) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(status.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t got = pread(file_, out.data() + done, out.size() - done, static_cast<off_t>(done));
      if (got <= 0) return {};
      done += static_cast<std::size_t>(got);
    }
    return out;
  }

 private:
  int file_ = -1;
};

}  // namespace imgpack_test

#endif  // TESTS_IMGPACK_MEMORY_FILE_H_

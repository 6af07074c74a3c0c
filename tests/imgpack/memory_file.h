// A FILE* whose bytes end up in memory, for code that writes through stdio.
#ifndef TESTS_IMGPACK_MEMORY_FILE_H_
#define TESTS_IMGPACK_MEMORY_FILE_H_

#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <vector>

namespace imgpack_test {

class MemoryFile {
 public:
  MemoryFile() { file_ = open_memstream(&buffer_, &size_); }
  ~MemoryFile() {
    if (file_ != nullptr) fclose(file_);
    free(buffer_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  FILE* get() const { return file_; }
  // Everything written so far.
  std::vector<std::uint8_t> Bytes() {
    fflush(file_);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(buffer_);
    return {begin, begin + size_};
  }

 private:
  FILE* file_ = nullptr;
  char* buffer_ = nullptr;
  size_t size_ = 0;
};

}  // namespace imgpack_test

#endif  // TESTS_IMGPACK_MEMORY_FILE_H_

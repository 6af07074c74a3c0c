// A file written at explicit offsets, each call one gathered write.
//
// Nothing is buffered in the process: a call that returns true has handed
// every byte to the kernel, so a killed process keeps it. A call that
// returns false may have written part of its bytes; the caller treats the
// region as unwritten and writes over it or truncates it away.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace avifile {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  // Creates or empties the file.
  [[nodiscard]] bool Create(const char* name) noexcept;
  [[nodiscard]] bool WriteAt(uint64_t offset, const iovec* pieces, int count) noexcept;
  [[nodiscard]] bool WriteAt(uint64_t offset, const void* data, size_t size) noexcept;
  // Cuts off what a failed write may have left past `size`; harmless where
  // the file cannot be truncated (a device).
  void Truncate(uint64_t size) noexcept;
  // Always closes; false when the system reported a failure.
  bool Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace avifile

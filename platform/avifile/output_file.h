// A file written at explicit offsets, each call one gathered write.
//
// Nothing is buffered in the process unless write-behind is on: then a
// write that cannot fail for want of room goes through a WriteBehind of the
// file's own, and every other call first waits for the writes queued before
// it. Writes reach the file in call order either way. A call that returns
// false may have written part of its bytes; the caller treats the region as
// unwritten and writes over it or truncates it away.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

#include "platform/avifile/write_behind.h"

namespace avifile {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  // Creates or empties the file.
  [[nodiscard]] bool Create(const char* name) noexcept;

  // Turns write-behind on for a regular file, with a ring of `ring_bytes`
  // allocated once here (WriteBehind tells which writes go behind). A write
  // behind that fails fails the next call. False, with the file written in
  // step, when the ring or the thread cannot be had.
  bool StartWriteBehind(size_t ring_bytes) noexcept;

  [[nodiscard]] bool WriteAt(uint64_t offset, const iovec* pieces, int count) noexcept;
  [[nodiscard]] bool WriteAt(uint64_t offset, const void* data, size_t size) noexcept;
  // Returns once every write so far is with the kernel, so that a killed
  // process keeps it; false (errno set) when one of them failed.
  [[nodiscard]] bool Flush() noexcept { return behind_.Flush(); }
  // The writes so far, as a point that WaitFor waits for.
  uint64_t Mark() const noexcept { return behind_.Mark(); }
  // Flush, for the writes up to `mark` only.
  [[nodiscard]] bool WaitFor(uint64_t mark) noexcept { return behind_.WaitFor(mark); }
  // Cuts off what a failed write may have left past `size`; harmless where
  // the file cannot be truncated (a device).
  void Truncate(uint64_t size) noexcept;
  // Always closes; false when the system reported a failure.
  bool Close() noexcept;

 private:
  int fd_ = -1;
  WriteBehind behind_;
};

}  // namespace avifile

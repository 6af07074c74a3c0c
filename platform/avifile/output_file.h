// A file written at explicit offsets, each call one gathered write.
//
// Nothing is buffered in the process unless write-behind is on: then a
// write that cannot fail for want of room (see StartWriteBehind) is copied
// into a ring and handed to the kernel by a thread of the file's own, so
// that the caller's work overlaps the kernel's copying; every other call
// first waits until the ring is empty. Writes reach the file in call order
// either way. A call that returns false may have written part of its bytes;
// the caller treats the region as unwritten and writes over it or truncates
// it away.
#pragma once

#include <pthread.h>
#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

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
  // allocated once here. A write goes behind only while the file system
  // reports kWriteBehindRoom bytes free beyond it (a disk that fills up is
  // written in step, so that the write that does not fit fails in its own
  // call, as without write-behind) and the file size limit leaves it room.
  // A write behind that still fails (an I/O error) fails the next call.
  // False, with the file written in step, when the ring or the thread
  // cannot be had.
  bool StartWriteBehind(size_t ring_bytes) noexcept;
  static constexpr uint64_t kWriteBehindRoom = uint64_t{64} << 20;

  [[nodiscard]] bool WriteAt(uint64_t offset, const iovec* pieces, int count) noexcept;
  [[nodiscard]] bool WriteAt(uint64_t offset, const void* data, size_t size) noexcept;
  // Returns once every write so far is with the kernel, so that a killed
  // process keeps it; false (errno set) when one of them failed.
  [[nodiscard]] bool Flush() noexcept { return WaitFor(Mark()); }
  // The writes so far, as a point that WaitFor waits for.
  uint64_t Mark() const noexcept { return pending_end_; }
  // Flush, for the writes up to `mark` only.
  [[nodiscard]] bool WaitFor(uint64_t mark) noexcept;
  // Cuts off what a failed write may have left past `size`; harmless where
  // the file cannot be truncated (a device).
  void Truncate(uint64_t size) noexcept;
  // Always closes; false when the system reported a failure.
  bool Close() noexcept;

 private:
  struct Pending {
    uint64_t offset;
    uint64_t ring_at;  // running byte count of the ring where the data starts
    size_t size;
  };
  static constexpr size_t kMaxPending = 256;

  bool GoesBehind(uint64_t offset, size_t size) noexcept;
  bool Queue(uint64_t offset, const iovec* pieces, int count, size_t size) noexcept;
  void StopWriteBehind() noexcept;
  static void* WriterMain(void* self) noexcept;
  void RunWriter() noexcept;

  int fd_ = -1;

  // Write-behind; the thread owns the pending writes from pending_first_
  // on, the caller the rest. All under mutex_ but the ring's bytes, which
  // each side touches only in its own part.
  bool behind_ = false;
  pthread_t writer_{};
  uint8_t* ring_ = nullptr;
  size_t ring_bytes_ = 0;
  uint64_t room_left_ = 0;  // bytes that may go behind before the free space is read again
  std::mutex mutex_;
  std::condition_variable work_;   // to the thread: a write or the stop
  std::condition_variable done_;   // to the caller: a write finished
  Pending pending_[kMaxPending];
  uint64_t pending_first_ = 0;  // running counts of pending writes
  uint64_t pending_end_ = 0;
  uint64_t ring_used_from_ = 0;  // running byte counts of the ring in use
  uint64_t ring_used_to_ = 0;
  int error_ = 0;  // of the first write behind that failed; later ones are dropped
  bool stopping_ = false;
};

}  // namespace avifile

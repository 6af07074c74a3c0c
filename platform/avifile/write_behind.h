// Writes made behind the caller: a thread of its own hands the kernel the
// bytes of each queued write, in call order, from a ring allocated once,
// so that the caller's work overlaps the kernel's copying.
//
// A write goes behind only when it cannot fail for want of room (HasRoom):
// a disk that fills up is written in step, so that the write that does not
// fit fails in its own call, as without write-behind. A write behind that
// still fails (an I/O error) is kept as the failure; every later write is
// then dropped, and the failure is what Flush and WaitFor return.
// Caller's side: one thread.
#pragma once

#include <pthread.h>
#include <sys/uio.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <win_types.h>

namespace avifile {

class CINESYS_API WriteBehind {
 public:
  WriteBehind() = default;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  ~WriteBehind() { Stop(); }

  // Allocates the ring and starts the thread (with every signal blocked,
  // so that they keep coming to the program's thread); false when either
  // cannot be had.
  bool Start(size_t ring_bytes) noexcept;
  bool running() const noexcept { return running_; }

  // Whether `size` bytes at `offset` of the regular file `fd` may go
  // behind: the file system reports kRoom bytes free beyond them and the
  // file size limit leaves them room.
  bool HasRoom(int fd, uint64_t offset, size_t size) noexcept;
  static constexpr uint64_t kRoom = uint64_t{64} << 20;

  // Queues the pieces (size bytes in all, at most the ring) for `fd` at
  // `offset`, waiting for room in the ring; with `close_after` the thread
  // then closes fd, also when the write is dropped. `tag` names the write
  // in failure(). False (errno set) once a write behind has failed.
  bool Queue(int fd, uint64_t offset, const iovec* pieces, int count, size_t size, bool close_after,
             uint64_t tag) noexcept;

  // The writes queued so far, as a point that WaitFor waits for.
  uint64_t Mark() const noexcept { return pending_end_; }
  // Returns once the writes up to `mark` are with the kernel; false (errno
  // set) when a write behind failed.
  bool WaitFor(uint64_t mark) noexcept;
  bool Flush() noexcept { return WaitFor(Mark()); }

  // The first failure: its errno (0: none) and the tag of its write.
  struct Failure {
    int error = 0;
    uint64_t tag = 0;
  };
  Failure failure() noexcept;

  // Flushes, stops the thread and frees the ring; the failure is kept
  // until the next Start or ClearFailure.
  void Stop() noexcept;
  void ClearFailure() noexcept;

 private:
  struct Pending {
    int fd;
    bool close_after;
    uint64_t offset;
    uint64_t ring_at;  // running byte count of the ring where the data starts
    size_t size;
    uint64_t tag;
  };
  static constexpr size_t kMaxPending = 256;

  static void* Main(void* self) noexcept;
  void Run() noexcept;

  // The thread owns the pending writes from pending_first_ on, the caller
  // the rest; all under mutex_ but the ring's bytes, which each side
  // touches only in its own part.
  bool running_ = false;
  pthread_t thread_{};
  uint8_t* ring_ = nullptr;
  size_t ring_bytes_ = 0;
  uint64_t room_left_ = 0;  // bytes that may go behind before the free space is read again
  std::mutex mutex_;
  std::condition_variable work_;  // to the thread: a write or the stop
  std::condition_variable done_;  // to the caller: a write finished
  Pending pending_[kMaxPending];
  uint64_t pending_first_ = 0;  // running counts of writes
  uint64_t pending_end_ = 0;
  uint64_t ring_used_from_ = 0;  // running byte counts of the ring in use
  uint64_t ring_used_to_ = 0;
  Failure failure_;
  bool stopping_ = false;
};

// One gathered write at `offset`, resuming after short writes; false (errno
// set, or 0 for an offset beyond what a file can hold) on failure.
CINESYS_API bool WriteAllAt(int fd, uint64_t offset, const iovec* pieces, int count) noexcept;

}  // namespace avifile

/*
 * Writes gathered pieces at file offsets, directly or through a ring buffer that one thread
 * empties. HasRoom decides whether a write may go behind, Queue copies its bytes into the ring and
 * adds a Pending entry, and Run writes the entries out in queue order. WaitFor blocks until a
 * given number of entries is done and reports the first failure, which stays until ClearFailure or
 * a new Start. mutex_ guards the counters and the failure, while bytes are copied and written
 * without it.
 */
#include "platform/avifile/write_behind.h"

#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace avifile {
namespace {

// The free space is read again after this many bytes went behind, as
// another program may be filling the disk too.
constexpr uint64_t kRoomRecheckBytes = uint64_t{64} << 20;

}  // namespace

bool WriteAllAt(int fd, uint64_t offset, const iovec* pieces, int count) noexcept {
  // pwritev may stop short; the remaining pieces are re-sent from a local
  // window of the caller's array, trimming the first one as bytes land.
  constexpr int kMaxPieces = 16;
  iovec window[kMaxPieces];
  int first = 0;
  size_t skip = 0;  // bytes of pieces[first] already written
  while (first < count) {
    int n = 0;
    for (int i = first; i < count && n < kMaxPieces; ++i, ++n) window[n] = pieces[i];
    // The window is rebuilt from `pieces` on each pass, so just its first entry needs trimming and
    // the caller's array stays unchanged.
    window[0].iov_base = static_cast<char*>(window[0].iov_base) + skip;
    window[0].iov_len -= skip;
    if (offset > static_cast<uint64_t>(LLONG_MAX)) return false;
    ssize_t written = ::pwritev(fd, window, n, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(written);
    if (left == 0) {
      // Nothing written and no error: only possible for empty pieces.
      bool all_empty = true;
      for (int i = 0; i < n; ++i) all_empty = all_empty && window[i].iov_len == 0;
      if (!all_empty) return false;
    }
    offset += left;
    // With pieces of 10 and 20 bytes and 15 written, the first is passed over and `skip` becomes 5
    // in the second. Empty pieces are stepped over too, as 0 < 0 is false.
    while (first < count) {
      size_t available = pieces[first].iov_len - skip;
      if (left < available) {
        skip += left;
        break;
      }
      left -= available;
      skip = 0;
      ++first;
    }
  }
  return true;
}

bool WriteBehind::Start(size_t ring_bytes) noexcept {
  if (running_ || ring_bytes == 0) return running_;
  ring_ = static_cast<uint8_t*>(std::malloc(ring_bytes));
  if (ring_ == nullptr) return false;
  ring_bytes_ = ring_bytes;
  pending_first_ = pending_end_ = 0;
  ring_used_from_ = ring_used_to_ = 0;
  // Makes the first HasRoom measure the disk.
  room_left_ = 0;
  failure_ = {};
  stopping_ = false;
  sigset_t all, previous;
  sigfillset(&all);
  // A new thread inherits the signal mask, so blocking signals around pthread_create keeps the
  // process's handlers off it; the caller's mask is then restored.
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int started = pthread_create(&thread_, nullptr, Main, this);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started != 0) {
    std::free(ring_);
    ring_ = nullptr;
    return false;
  }
  running_ = true;
  return true;
}

bool WriteBehind::HasRoom(int fd, uint64_t offset, size_t size) noexcept {
  if (!running_ || size > ring_bytes_ || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  // Read at every call: the limit may be lowered while a file is written.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  // Past the file size limit the write is refused here, so that the caller can make it directly
  // and get the error itself. Testing `offset` first keeps the subtraction from wrapping.
  if (limit.rlim_cur != RLIM_INFINITY && (offset > limit.rlim_cur || size > limit.rlim_cur - offset)) return false;
  if (room_left_ < size) {
    struct statvfs space {};
    struct stat info {};
    room_left_ = 0;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (fstatvfs(fd, &space) != 0 || space.f_frsize == 0) return false;
    const uint64_t blocks = space.f_bavail;
    const uint64_t free_bytes = blocks > UINT64_MAX / space.f_frsize ? UINT64_MAX : blocks * space.f_frsize;
    if (free_bytes <= kRoom) return false;
    // With 10 MiB free beyond kRoom the budget is 10 MiB; with 100 MiB it is 64 MiB. Each accepted
    // write spends its size, even where it overwrites old bytes.
    room_left_ = free_bytes - kRoom < kRoomRecheckBytes ? free_bytes - kRoom : kRoomRecheckBytes;
    if (room_left_ < size) {
      room_left_ = 0;
      return false;
    }
  }
  room_left_ -= size;
  return true;
}

// For one caller at a time: ring_used_to_ moves after the unlocked copy, so a second caller would
// fill the same bytes. `size` must be the pieces' total and fit the ring, or the wait could not be
// met.
bool WriteBehind::Queue(int fd, uint64_t offset, const iovec* pieces, int count, size_t size, bool close_after,
                        uint64_t tag) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] {
    return failure_.error != 0 ||
           (ring_used_to_ - ring_used_from_ + size <= ring_bytes_ && pending_end_ - pending_first_ < kMaxPending);
  });
  if (failure_.error != 0) {
    errno = failure_.error;
    return false;
  }
  // The free part of the ring is the caller's alone: copied unlocked.
  const uint64_t at = ring_used_to_;
  lock.unlock();
  // Ring positions are running totals, reduced only here and in Run. In a 100-byte ring, 70 bytes
  // queued at 250 fill 50 to 99, then 0 to 19.
  size_t position = static_cast<size_t>(at % ring_bytes_);
  for (int i = 0; i < count; ++i) {
    const uint8_t* from = static_cast<const uint8_t*>(pieces[i].iov_base);
    size_t left = pieces[i].iov_len;
    while (left != 0) {
      const size_t n = left < ring_bytes_ - position ? left : ring_bytes_ - position;
      std::memcpy(ring_ + position, from, n);
      from += n;
      left -= n;
      position = position + n == ring_bytes_ ? 0 : position + n;
    }
  }
  lock.lock();
  pending_[pending_end_ % kMaxPending] = Pending{fd, close_after, offset, at, size, tag};
  ++pending_end_;
  ring_used_to_ += size;
  work_.notify_one();
  return true;
}

void* WriteBehind::Main(void* self) noexcept {
  static_cast<WriteBehind*>(self)->Run();
  return nullptr;
}

void WriteBehind::Run() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || pending_first_ != pending_end_; });
    // Stopping alone does not end the loop: entries still queued are handled first.
    if (pending_first_ == pending_end_) return;
    const Pending write = pending_[pending_first_ % kMaxPending];
    // After a failure later entries are not written, but they are still counted and their
    // descriptors closed as asked, so waiters wake.
    const bool dropped = failure_.error != 0;
    lock.unlock();
    int error = 0;
    if (!dropped) {
      const size_t position = static_cast<size_t>(write.ring_at % ring_bytes_);
      const size_t first = write.size < ring_bytes_ - position ? write.size : ring_bytes_ - position;
      const iovec pieces[2] = {{ring_ + position, first}, {ring_, write.size - first}};
      // WriteAllAt can return false without setting errno; EIO then stands in.
      errno = 0;
      if (!WriteAllAt(write.fd, write.offset, pieces, first == write.size ? 1 : 2)) error = errno != 0 ? errno : EIO;
    }
    // After close the descriptor is gone whatever it returned.
    if (write.close_after && ::close(write.fd) != 0 && !dropped && error == 0) error = errno != 0 ? errno : EIO;
    lock.lock();
    if (error != 0 && failure_.error == 0) failure_ = {error, write.tag};
    // Advanced after the write, so Queue cannot reuse these bytes while they are being written.
    ++pending_first_;
    ring_used_from_ += write.size;
    done_.notify_all();
  }
}

// Entries finish in order, so pending_first_ reaching `mark` means those before it are done. A
// failure past `mark` also gives false if it has already happened.
bool WriteBehind::WaitFor(uint64_t mark) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  if (running_) done_.wait(lock, [&] { return pending_first_ >= mark; });
  if (failure_.error != 0) {
    errno = failure_.error;
    return false;
  }
  return true;
}

WriteBehind::Failure WriteBehind::failure() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

// Entries still queued would be written again rather than dropped after this, so the queue should
// be drained first.
void WriteBehind::ClearFailure() noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  failure_ = {};
}

void WriteBehind::Stop() noexcept {
  if (!running_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that the thread cannot miss it between testing its condition and
    // going to sleep.
    stopping_ = true;
    work_.notify_one();
  }
  pthread_join(thread_, nullptr);
  // The thread reads from the ring, so it is freed after the join.
  std::free(ring_);
  ring_ = nullptr;
  running_ = false;
}

}  // namespace avifile

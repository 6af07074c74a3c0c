#include "platform/avifile/output_file.h"

#include <errno.h>
#include <fcntl.h>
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

}  // namespace

bool OutputFile::Create(const char* name) noexcept {
  Close();
  do {
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool OutputFile::StartWriteBehind(size_t ring_bytes) noexcept {
  if (fd_ < 0 || behind_ || ring_bytes == 0) return false;
  struct stat info {};
  if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  ring_ = static_cast<uint8_t*>(std::malloc(ring_bytes));
  if (ring_ == nullptr) return false;
  ring_bytes_ = ring_bytes;
  pending_first_ = pending_end_ = 0;
  ring_used_from_ = ring_used_to_ = 0;
  room_left_ = 0;
  error_ = 0;
  stopping_ = false;
  // The thread takes no signals: they keep coming to the program's thread.
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const int started = pthread_create(&writer_, nullptr, WriterMain, this);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (started != 0) {
    std::free(ring_);
    ring_ = nullptr;
    return false;
  }
  behind_ = true;
  return true;
}

bool OutputFile::GoesBehind(uint64_t offset, size_t size) noexcept {
  if (!behind_ || size > ring_bytes_ || offset > static_cast<uint64_t>(LLONG_MAX)) return false;
  // Read at every call: the limit may be lowered while the file is written.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  if (limit.rlim_cur != RLIM_INFINITY && (offset > limit.rlim_cur || size > limit.rlim_cur - offset)) return false;
  if (room_left_ < size) {
    struct statvfs space {};
    room_left_ = 0;
    if (fstatvfs(fd_, &space) != 0 || space.f_frsize == 0) return false;
    const uint64_t blocks = space.f_bavail;
    const uint64_t free_bytes = blocks > UINT64_MAX / space.f_frsize ? UINT64_MAX : blocks * space.f_frsize;
    if (free_bytes <= kWriteBehindRoom) return false;
    room_left_ = free_bytes - kWriteBehindRoom < kRoomRecheckBytes ? free_bytes - kWriteBehindRoom : kRoomRecheckBytes;
    if (room_left_ < size) return false;
  }
  room_left_ -= size;
  return true;
}

bool OutputFile::Queue(uint64_t offset, const iovec* pieces, int count, size_t size) noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] {
    return error_ != 0 ||
           (ring_used_to_ - ring_used_from_ + size <= ring_bytes_ && pending_end_ - pending_first_ < kMaxPending);
  });
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  // The free part of the ring is the caller's alone: copied unlocked.
  const uint64_t at = ring_used_to_;
  lock.unlock();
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
  pending_[pending_end_ % kMaxPending] = Pending{offset, at, size};
  ++pending_end_;
  ring_used_to_ += size;
  work_.notify_one();
  return true;
}

void* OutputFile::WriterMain(void* self) noexcept {
  static_cast<OutputFile*>(self)->RunWriter();
  return nullptr;
}

void OutputFile::RunWriter() noexcept {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return stopping_ || pending_first_ != pending_end_; });
    if (pending_first_ == pending_end_) return;
    const Pending write = pending_[pending_first_ % kMaxPending];
    const bool dropped = error_ != 0;
    lock.unlock();
    int failure = 0;
    if (!dropped) {
      const size_t position = static_cast<size_t>(write.ring_at % ring_bytes_);
      const size_t first = write.size < ring_bytes_ - position ? write.size : ring_bytes_ - position;
      const iovec pieces[2] = {{ring_ + position, first}, {ring_, write.size - first}};
      errno = 0;
      if (!WriteAllAt(fd_, write.offset, pieces, first == write.size ? 1 : 2)) failure = errno != 0 ? errno : EIO;
    }
    lock.lock();
    if (failure != 0 && error_ == 0) error_ = failure;
    ++pending_first_;
    ring_used_from_ += write.size;
    done_.notify_all();
  }
}

bool OutputFile::WaitFor(uint64_t mark) noexcept {
  if (!behind_) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [&] { return pending_first_ >= mark; });
  if (error_ != 0) {
    errno = error_;
    return false;
  }
  return true;
}

void OutputFile::StopWriteBehind() noexcept {
  if (!behind_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    work_.notify_one();
  }
  pthread_join(writer_, nullptr);
  std::free(ring_);
  ring_ = nullptr;
  behind_ = false;
}

bool OutputFile::WriteAt(uint64_t offset, const iovec* pieces, int count) noexcept {
  if (fd_ < 0 || count < 0) return false;
  size_t size = 0;
  for (int i = 0; i < count; ++i) {
    if (pieces[i].iov_len > SIZE_MAX - size) return false;
    size += pieces[i].iov_len;
  }
  if (size == 0) return Flush();
  if (GoesBehind(offset, size)) return Queue(offset, pieces, count, size);
  if (!Flush()) return false;
  return WriteAllAt(fd_, offset, pieces, count);
}

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) noexcept {
  iovec piece{const_cast<void*>(data), size};
  return WriteAt(offset, &piece, 1);
}

void OutputFile::Truncate(uint64_t size) noexcept {
  if (fd_ < 0 || size > static_cast<uint64_t>(LLONG_MAX)) return;
  (void)Flush();
  (void)::ftruncate(fd_, static_cast<off_t>(size));
}

bool OutputFile::Close() noexcept {
  if (fd_ < 0) return true;
  const bool written = Flush();
  StopWriteBehind();
  int result = ::close(fd_);
  fd_ = -1;
  // After close the descriptor is gone whatever it returned (EINTR included).
  return result == 0 && written;
}

}  // namespace avifile

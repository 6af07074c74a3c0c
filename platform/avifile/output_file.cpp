/*
 * Writes a file at given offsets, either directly through WriteAllAt or by way of a background
 * queue. WriteAt queues what HasRoom accepts; otherwise it waits for the queued writes and then
 * writes directly, which keeps call order. fd_ is -1 while no file is open, and WriteAt then
 * returns false.
 */
#include "platform/avifile/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace avifile {

bool OutputFile::Create(const char* name) noexcept {
  Close();
  do {
    fd_ = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd_ < 0 && errno == EINTR);
  return fd_ >= 0;
}

bool OutputFile::StartWriteBehind(size_t ring_bytes) noexcept {
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return behind_.Start(ring_bytes);
}

bool OutputFile::WriteAt(uint64_t offset, const iovec* pieces, int count) noexcept {
  if (fd_ < 0 || count < 0) return false;
  size_t size = 0;
  for (int i = 0; i < count; ++i) {
    if (pieces[i].iov_len > SIZE_MAX - size) return false;
    size += pieces[i].iov_len;
  }
  // An empty write still reports the failure of an earlier queued one.
  if (size == 0) return Flush();
  if (behind_.HasRoom(fd_, offset, size)) return behind_.Queue(fd_, offset, pieces, count, size, false, 0);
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
  // Flush and Stop come before ::close because the thread writes through this descriptor. The
  // failure is cleared so that it does not carry over to a file created next.
  const bool written = Flush();
  behind_.Stop();
  behind_.ClearFailure();
  int result = ::close(fd_);
  fd_ = -1;
  // After close the descriptor is gone whatever it returned (EINTR included).
  return result == 0 && written;
}

}  // namespace avifile

#include "platform/avifile/output_file.h"

#include <errno.h>
#include <fcntl.h>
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

bool OutputFile::WriteAt(uint64_t offset, const iovec* pieces, int count) noexcept {
  if (fd_ < 0 || count < 0) return false;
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
    ssize_t written = ::pwritev(fd_, window, n, static_cast<off_t>(offset));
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

bool OutputFile::WriteAt(uint64_t offset, const void* data, size_t size) noexcept {
  iovec piece{const_cast<void*>(data), size};
  return WriteAt(offset, &piece, 1);
}

void OutputFile::Truncate(uint64_t size) noexcept {
  if (fd_ < 0 || size > static_cast<uint64_t>(LLONG_MAX)) return;
  (void)::ftruncate(fd_, static_cast<off_t>(size));
}

bool OutputFile::Close() noexcept {
  if (fd_ < 0) return true;
  int result = ::close(fd_);
  fd_ = -1;
  // After close the descriptor is gone whatever it returned (EINTR included).
  return result == 0;
}

}  // namespace avifile

/*
 * Wrappers over POSIX open, write and close that deal with EINTR and report failure through the
 * return value, leaving errno as the failing call set it.
 */
#include "imgpack/file_output.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace imgpack {

int OpenForWriting(const char* path) noexcept {
  for (;;) {
    const int file = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file >= 0 || errno != EINTR) return file;
  }
}

bool WriteFully(int file, const void* bytes, std::size_t size) noexcept {
  const auto* next = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t written = ::write(file, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write returns 0 only for a request of 0 bytes, which is never made here.
    if (written == 0) return false;
    // If 100 of 300 bytes were taken, the next pass offers the remaining 200, starting 100 bytes
    // further on.
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CloseFile(int file) noexcept {
  if (::close(file) == 0) return true;
  return errno == EINTR;
}

}  // namespace imgpack

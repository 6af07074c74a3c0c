// LD_PRELOAD shim for the tests: a disk that fills up. Writes to regular
// files go through until CINERUN_TEST_DISK_BYTES bytes have been taken in
// all; the first write that does not fit, and every later one that adds
// bytes, fails with ENOSPC and writes nothing. As on a real disk, a write at
// an offset takes only the bytes past the file's end, and a rewrite within
// it takes nothing and goes through even on a full disk; the standard
// streams are not counted. The free space the file system reports for a
// regular file is what is left. Any thread may write.
// With CINERUN_TEST_DISK_ERROR=EIO the refused writes fail with EIO instead,
// on a disk that reports plenty of room: a device that breaks, not one that
// fills, so that writes may go behind the capture before one fails.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
long long g_left = -1;  // -1: not read yet
bool g_full = false;
int g_error = 0;  // 0: not read yet

int Error() {
  if (g_error == 0) {
    const char* text = std::getenv("CINERUN_TEST_DISK_ERROR");
    g_error = text != nullptr && std::string_view(text) == "EIO" ? EIO : ENOSPC;
  }
  return g_error;
}

long long Left() {
  if (g_left < 0) {
    const char* text = std::getenv("CINERUN_TEST_DISK_BYTES");
    g_left = text != nullptr ? std::atoll(text) : (1LL << 62);
  }
  return g_left;
}

bool Counted(int fd) {
  if (fd <= STDERR_FILENO) return false;
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

// Whether `bytes` more fit, written at `offset` (-1: appended); takes what
// they add to the file when they do.
bool Fits(int fd, size_t bytes, long long offset = -1) {
  struct stat info {};
  if (fd <= STDERR_FILENO || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return true;
  long long taken = static_cast<long long>(bytes);
  if (offset >= 0) {
    const long long end = offset + taken;
    const long long from = offset > info.st_size ? offset : static_cast<long long>(info.st_size);
    taken = end > from ? end - from : 0;
  }
  pthread_mutex_lock(&g_lock);
  const bool fits = taken == 0 || (!g_full && taken <= Left());
  if (fits) {
    g_left -= taken;
  } else {
    g_full = true;
  }
  pthread_mutex_unlock(&g_lock);
  if (!fits) errno = Error();
  return fits;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (!Fits(fd, size)) return -1;
  return real(fd, data, size);
}

__attribute__((visibility("default"))) ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static auto real = Real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  if (!Fits(fd, size, offset)) return -1;
  return real(fd, data, size, offset);
}

__attribute__((visibility("default"))) ssize_t pwritev(int fd, const iovec* pieces, int count, off_t offset) {
  static auto real = Real<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev");
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
  if (!Fits(fd, size, offset)) return -1;
  return real(fd, pieces, count, offset);
}

__attribute__((visibility("default"))) ssize_t writev(int fd, const iovec* pieces, int count) {
  static auto real = Real<ssize_t (*)(int, const iovec*, int)>("writev");
  size_t size = 0;
  for (int i = 0; i < count; ++i) size += pieces[i].iov_len;
  if (!Fits(fd, size)) return -1;
  return real(fd, pieces, count);
}

__attribute__((visibility("default"))) size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static auto real = Real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (size != 0 && !Fits(fileno(stream), size * count)) return 0;
  return real(data, size, count, stream);
}

__attribute__((visibility("default"))) int fstatvfs(int fd, struct statvfs* space) {
  static auto real = Real<int (*)(int, struct statvfs*)>("fstatvfs");
  const int result = real(fd, space);
  if (result == 0 && Counted(fd)) {
    const unsigned long block = space->f_frsize != 0 ? space->f_frsize : 4096;
    pthread_mutex_lock(&g_lock);
    const long long left = Error() == EIO ? (1LL << 40) : g_full ? 0 : Left();
    pthread_mutex_unlock(&g_lock);
    space->f_frsize = block;
    space->f_bavail = space->f_bfree = static_cast<fsblkcnt_t>(left / static_cast<long long>(block));
  }
  return result;
}

}  // extern "C"

/*
 * Decides which names a run may write, holds locks on accepted ones and reports what could not be
 * made. The start-up asks OutputRefusal first, because LockOutput may create the file, and hands
 * the `created` result to ReportCannotCreate if opening then fails. Locks and the write-failure
 * flag last until ResetOutputGuard.
 */
#include "capture/output_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "capture/General.h"
#include "engine/movie_header.h"
#include "platform/core/process_status.h"

namespace {

// Descriptors of the locked outputs, kept open for the process's life (a
// lock lives as long as its descriptor).
constexpr size_t kMaxLocks = 64;
// Only the first held_count entries are descriptors; the zeros after them must not be closed, as 0
// is standard input.
constinit int held_locks[kMaxLocks] = {};
constinit size_t held_count = 0;
constinit bool write_failed = false;

bool HoldsMovie(const char* name) {
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  uint8_t head[kMovieHeaderBytes];
  const ssize_t n = read(fd, head, sizeof head);
  close(fd);
  // An empty or unreadable file counts as holding no movie.
  return n > 0 && StartsWithMovieSignature(head, static_cast<size_t>(n)) != 0;
}

}  // namespace

const char* OutputRefusal(const char* name) noexcept {
  struct stat info {};
  // A name that stat cannot find is free to be created, so it is not refused.
  if (name == nullptr || stat(name, &info) != 0) return nullptr;
  if (S_ISDIR(info.st_mode)) return "it is a directory";
  if (SameFileAsInput(name)) return "it is the movie being played";
  if (S_ISREG(info.st_mode) && HoldsMovie(name)) return "it is a movie";
  return nullptr;
}

bool IsMovieFile(const char* name) noexcept {
  // O_NONBLOCK lets a pipe without a writer open at once instead of waiting. The type is then
  // taken from the descriptor, so the check and the read concern the same file.
  const int fd = open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool movie = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  if (movie && S_ISREG(info.st_mode)) {
    uint8_t header[kMovieHeaderBytes];
    const ssize_t n = read(fd, header, sizeof header);
    movie = n >= 0 && MovieHeaderProblem(header, static_cast<size_t>(n)) == nullptr;
  }
  close(fd);
  return movie;
}

bool LockOutput(const char* name, bool* created) noexcept {
  *created = false;
  if (held_count == kMaxLocks) {
    // Outputs past this many go unlocked rather than unwritten.
    return true;
  }
  // O_EXCL makes success mean that this call made the file. The second open has no O_TRUNC, so a
  // file another run is writing keeps its contents.
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd >= 0) {
    *created = true;
  } else if (errno == EEXIST) {
    fd = open(name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // close may change errno, and the start-up compares it with EWOULDBLOCK.
    const int saved = errno;
    close(fd);
    errno = saved;
    return false;
  }
  held_locks[held_count++] = fd;
  return true;
}

void RefuseOutput(const char* name, const char* reason) noexcept {
  ShowCannotCreate(name);
  std::fprintf(stderr, "cinerun: cannot create %s: %s\n", name, reason);
  cinerun::platform::ReportRunFailure();
}

void ReportCannotCreate(const char* name, int error, bool created) noexcept {
  struct stat info {};
  if (created && stat(name, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) (void)unlink(name);
  ShowError(nullptr);
  // The start-up clears errno before opening, so a failure that sets none arrives as 0 and is
  // shown as EIO.
  std::fprintf(stderr, "cinerun: cannot create %s: %s\n", name, std::strerror(error != 0 ? error : EIO));
  cinerun::platform::ReportRunFailure();
}

void ReportWriteFailure(const char* name, const char* reason) noexcept {
  // Comes before the early return, so that later failures also reach the exit code though they
  // print nothing.
  cinerun::platform::ReportRunFailure();
  if (write_failed) return;
  write_failed = true;
  std::fprintf(stderr, "cinerun: %s: %s\n", name, reason);
}

bool WriteFailed() noexcept { return write_failed; }

void ResetOutputGuard() noexcept {
  for (size_t i = 0; i < held_count; ++i) close(held_locks[i]);
  held_count = 0;
  write_failed = false;
}

/*
 * Holds the capture library's shared records and the helpers that work on them: error text, input
 * file identity and the log. The Log functions all pass through LogWrite, which discards its bytes
 * while captureState.log_file is null. OpenLog sets that pointer, and CloseLog or a failed write
 * clears it, so callers need not check whether logging is on.
 */
#include "capture/General.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>

#include <winuser.h>

#include "capture/capture_state.h"

constinit CaptureSettings captureSettings;
constinit CaptureCounters captureCounters;
constinit char lastErrorText[kErrorTextCapacity] = "";
constinit CaptureState captureState{};

namespace {

constexpr char kLogFileName[] = "clipnab.log";

void LogFailed(const char* what) noexcept {
  std::fprintf(stderr, "%s %s; logging is off\n", kLogFileName, what);
  if (captureState.log_file != nullptr) std::fclose(captureState.log_file);
  // Clearing the pointer makes later writes return early, so a failing log is reported once rather
  // than at every write.
  captureState.log_file = nullptr;
}

void LogWrite(const char* bytes, size_t n) noexcept {
  std::FILE* file = captureState.log_file;
  if (file == nullptr) return;
  if (std::fwrite(bytes, 1, n, file) != n || std::fflush(file) != 0) LogFailed("cannot be written");
}

}  // namespace

void SetErrorText(const char* text, const char* detail) noexcept {
  // snprintf cuts at the buffer's end and always terminates.
  std::snprintf(lastErrorText, sizeof lastErrorText, "%s%s", text != nullptr ? text : "",
                detail != nullptr ? detail : "");
}

void ShowError(const char* text) noexcept {
  if (text != nullptr) SetErrorText(text);
  MessageBoxA(nullptr, lastErrorText, "Error", MB_ICONERROR | MB_TASKMODAL);
}

void ShowCannotCreate(const char* name) noexcept {
  SetErrorText(kCannotCreateText, name);
  // Null keeps the text just composed. The heading takes 28 of the 255 characters, so a name
  // longer than 227 is cut.
  ShowError(nullptr);
}

void RememberInputIdentity(const char* name) noexcept {
  struct stat info {};
  // When stat fails, the identity noted earlier stays as it was.
  if (name != nullptr && stat(name, &info) == 0) {
    captureState.input = InputIdentity{true, info.st_dev, info.st_ino};
  }
}

bool SameFileAsInput(const char* name) noexcept {
  const InputIdentity& input = captureState.input;
  if (!input.known || name == nullptr) return false;
  struct stat info {};
  if (stat(name, &info) != 0) return false;
  // Comparing device and inode also catches the movie under another spelling, a symbolic link or a
  // hard link. A name that does not exist yet has already returned false.
  return info.st_dev == input.device && info.st_ino == input.inode;
}

LogStatus OpenLog(bool to_file) noexcept {
  CloseLog();
  if (!to_file) return LogStatus::kOk;
  // Locked before it is emptied: the log of another run in this directory
  // is left alone, and this run's log writes are discarded.
  const int fd = open(kLogFileName, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close, which may change it.
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    if (held) {
      std::fprintf(stderr, "cinerun: %s: another cinerun is writing it; this run keeps no log\n", kLogFileName);
      return LogStatus::kCannotCreate;
    }
    LogFailed("cannot be created");
    return LogStatus::kCannotCreate;
  }
  // fdopen with "wb" does not truncate, unlike fopen, so the file is emptied explicitly. The
  // stream then owns the descriptor, and closing it also releases the lock.
  if (fd >= 0 && ftruncate(fd, 0) == 0) captureState.log_file = fdopen(fd, "wb");
  if (captureState.log_file == nullptr) {
    if (fd >= 0) close(fd);
    LogFailed("cannot be created");
    return LogStatus::kCannotCreate;
  }
  return LogStatus::kOk;
}

void CloseLog() noexcept {
  std::FILE* file = captureState.log_file;
  if (file == nullptr) return;
  captureState.log_file = nullptr;
  if (std::fclose(file) != 0) std::fprintf(stderr, "%s cannot be written\n", kLogFileName);
}

void LogText(const char* text) noexcept { LogWrite(text, std::strlen(text)); }

void LogInt(int32_t value) noexcept {
  // The longest value, -2147483648, takes 11 characters and a NUL, so 16 is enough.
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  if (n > 0) LogWrite(digits, static_cast<size_t>(n));
}

void LogEndLine() noexcept { LogWrite("\r\n", 2); }

void LogLine(const char* text) noexcept {
  LogText(text);
  LogEndLine();
}

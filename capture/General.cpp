#include "General.h"

#include <cstdio>
#include <cstring>

#include "winuser.h"

CaptureSettings captureSettings;
CaptureCounters captureCounters;
char lastErrorText[kErrorTextCapacity] = "";

namespace {

constexpr char kLogFileName[] = "clipnab.log";

// Null: writes are discarded.
std::FILE* log_file = nullptr;

void LogFailed(const char* what) noexcept {
  std::fprintf(stderr, "%s %s; logging is off\n", kLogFileName, what);
  if (log_file != nullptr) std::fclose(log_file);
  log_file = nullptr;
}

void LogWrite(const char* bytes, size_t n) noexcept {
  if (log_file == nullptr) return;
  if (std::fwrite(bytes, 1, n, log_file) != n || std::fflush(log_file) != 0) LogFailed("cannot be written");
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

LogStatus OpenLog(bool to_file) noexcept {
  CloseLog();
  if (!to_file) return LogStatus::kOk;
  log_file = std::fopen(kLogFileName, "wb");
  if (log_file == nullptr) {
    LogFailed("cannot be created");
    return LogStatus::kCannotCreate;
  }
  return LogStatus::kOk;
}

void CloseLog() noexcept {
  if (log_file == nullptr) return;
  std::FILE* file = log_file;
  log_file = nullptr;
  if (std::fclose(file) != 0) std::fprintf(stderr, "%s cannot be written\n", kLogFileName);
}

void LogText(const char* text) noexcept { LogWrite(text, std::strlen(text)); }

void LogInt(int32_t value) noexcept {
  char digits[16];
  int n = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(value));
  if (n > 0) LogWrite(digits, static_cast<size_t>(n));
}

void LogEndLine() noexcept { LogWrite("\r\n", 2); }

void LogLine(const char* text) noexcept {
  LogText(text);
  LogEndLine();
}

void ResetGeneral() noexcept {
  CloseLog();
  captureSettings = CaptureSettings{};
  captureCounters = CaptureCounters{};
  lastErrorText[0] = '\0';
}

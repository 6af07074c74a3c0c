/*
 * Formats text in memory and writes it to the descriptors directly, bypassing stdio's buffers.
 * Both Print functions go through Format and then WriteAll; only failures on standard output are
 * kept, in g_output_error, for StandardOutputFailed to report at exit.
 */
#include "player/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

int g_output_error = 0;

bool WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, text, length);
    // A signal that interrupts the write before any byte went out is no failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

// The formatted text, whole, so that each line goes out in one write.
std::string Format(const char* format, va_list arguments) {
  // The measuring pass uses up its argument list, so it gets a copy and the second pass the
  // original.
  va_list copy;
  va_copy(copy, arguments);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n), '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, arguments);
  return text;
}

}  // namespace

bool WriteOut(const char* text, size_t length) {
  if (WriteAll(STDOUT_FILENO, text, length)) return true;
  // The first error stays. EIO stands in for a zero errno, since 0 here means no failure.
  if (g_output_error == 0) g_output_error = errno != 0 ? errno : EIO;
  return false;
}

bool PrintOut(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  return WriteOut(text.data(), text.size());
}

void WriteError(const char* text, size_t length) { (void)WriteAll(STDERR_FILENO, text, length); }

void PrintError(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Format(format, arguments);
  va_end(arguments);
  WriteError(text.data(), text.size());
}

bool StandardOutputFailed(int* error) {
  if (error != nullptr) *error = g_output_error;
  return g_output_error != 0;
}

// Lines for standard output and standard error, written straight to their
// descriptors. The program never names stdio's `stdout` and `stderr`: they
// would be copied into the executable and exported beside the five shared
// variables.
#pragma once

#include <cstddef>

// printf-style; false when the write failed (errno tells why).
bool PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool WriteOut(const char* text, size_t length);
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteError(const char* text, size_t length);

// Whether any write to standard output failed, and the first failure's errno.
bool StandardOutputFailed(int* error);

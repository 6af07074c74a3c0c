// Lines for standard output and standard error, written straight to their
// descriptors, each whole in one write: lines of parallel runs and of the
// libraries' own messages never interleave, and a failed write to standard
// output is remembered for the exit code.
#pragma once

#include <cstddef>

// printf-style; false when the write failed (errno tells why).
bool PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool WriteOut(const char* text, size_t length);
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void WriteError(const char* text, size_t length);

// Whether any write to standard output failed, and the first failure's errno.
bool StandardOutputFailed(int* error);

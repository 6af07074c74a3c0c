#ifndef IMGPACK_FILE_OUTPUT_H_
#define IMGPACK_FILE_OUTPUT_H_

#include <cstddef>

namespace imgpack {

// Plain descriptors rather than stdio, so that a file costs no allocation.

// Creates or truncates path for writing; returns the descriptor, or -1.
[[nodiscard]] int OpenForWriting(const char* path) noexcept;

// Writes all `size` bytes, resuming short writes and retrying interrupted
// ones; false once the file takes no more (a full disk, a size limit).
[[nodiscard]] bool WriteFully(int file, const void* bytes, std::size_t size) noexcept;

// Closes file whatever happens; false when the close reports an error.
// Not retried on EINTR: on Linux the descriptor is gone by then.
[[nodiscard]] bool CloseFile(int file) noexcept;

}  // namespace imgpack

#endif  // IMGPACK_FILE_OUTPUT_H_

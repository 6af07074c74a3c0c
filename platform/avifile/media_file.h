// The contract between the AVIFile calls and the two file writers. The
// position rules are those stated in vfw.h; each writer applies them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include <vfw.h>

namespace avifile {

// Largest stream format accepted (a BITMAPINFOHEADER with 256 colours is 1064).
inline constexpr size_t kMaxFormatBytes = 2048;

class MediaFile {
 public:
  virtual ~MediaFile() = default;

  // Adds a stream; *index is its number (creation order).
  [[nodiscard]] virtual HRESULT AddStream(const AVISTREAMINFOA& info, int* index) noexcept = 0;
  [[nodiscard]] virtual HRESULT SetFormat(int stream, int32_t position, const uint8_t* format,
                                          size_t size) noexcept = 0;
  // *samples_written is what the stream's length grew by (0 for a dropped
  // or replacing write).
  [[nodiscard]] virtual HRESULT Write(int stream, int32_t start, int32_t samples, const uint8_t* data,
                                      size_t size, uint32_t flags, int32_t* samples_written) noexcept = 0;
  // Writes the index and final headers and closes the file. Failures here
  // cannot be reported through the release calls; the file keeps what the
  // last successful update made valid.
  virtual void Finish() noexcept = 0;
};

// Both create (or empty) the named file and write its first header.
// AVIERR_FILEOPEN, AVIERR_FILEWRITE or AVIERR_MEMORY on failure.
[[nodiscard]] HRESULT CreateAviFile(const char* name, std::unique_ptr<MediaFile>* file) noexcept;
[[nodiscard]] HRESULT CreateWaveFile(const char* name, std::unique_ptr<MediaFile>* file) noexcept;

// Silence for a gap in a sampled stream: 0x80 for 8-bit PCM, else 0.
uint8_t SilenceByte(const uint8_t* format, size_t size) noexcept;

// The format of a stream that never received one (see vfw.h). Returns its size.
size_t DefaultFormat(const AVISTREAMINFOA& info, uint8_t* out, size_t capacity) noexcept;

}  // namespace avifile

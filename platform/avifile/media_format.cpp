// Defaults and helpers shared by the AVI and WAVE writers.
#include "platform/avifile/media_file.h"

#include <cstring>

#include "base/le_bytes.h"
#include "platform/avifile/le_writer.h"

namespace avifile {

// The 16-byte minimum covers the bit depth read at bytes 14 and 15; a shorter or null format gets
// 0.
uint8_t SilenceByte(const uint8_t* format, size_t size) noexcept {
  // WAVEFORMAT: wFormatTag at 0, wBitsPerSample at 14.
  if (format != nullptr && size >= 16 && base::LoadU16Le(format) == WAVE_FORMAT_PCM &&
      base::LoadU16Le(format + 14) == 8) {
    return 0x80;
  }
  return 0;
}

size_t DefaultFormat(const AVISTREAMINFOA& info, uint8_t* out, size_t capacity) noexcept {
  LeWriter w(out, capacity);
  if (info.fccType == streamtypeVIDEO) {
    // Subtracted in 64 bits, since right minus left can exceed an int32_t. A side that is negative
    // or over 65535 becomes 0, and 65535 * 65535 still fits the 32-bit image size below.
    int64_t width = static_cast<int64_t>(info.rcFrame.right) - info.rcFrame.left;
    int64_t height = static_cast<int64_t>(info.rcFrame.bottom) - info.rcFrame.top;
    if (width < 0 || width > 0xFFFF) width = 0;
    if (height < 0 || height > 0xFFFF) height = 0;
    w.U32(40);
    w.U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(height));  // positive: rows bottom-up
    w.U16(1);
    w.U16(8);
    w.U32(0);  // uncompressed
    w.U32(static_cast<uint32_t>(width * height));
    w.U32(0);
    w.U32(0);
    w.U32(256);
    w.U32(0);
    w.Zeros(256 * 4);  // black
  } else {
    // PCM: one block of dwSampleSize bytes per sample; 8-bit only for
    // 1-byte blocks.
    uint32_t block = info.dwSampleSize != 0 ? info.dwSampleSize : 1;
    if (block > 0xFFFF) block = 0xFFFF;
    // A dwSampleSize of 4 gives 16 bits and 2 channels; 1 gives 8 bits, mono.
    uint32_t bits = block == 1 ? 8 : 16;
    uint32_t channels = block / (bits / 8);
    if (channels == 0) channels = 1;
    // Whole samples per second: 88200 / 4 gives 22050. A zero scale, or a rate below one per
    // second, falls back to 22050.
    uint32_t rate = info.dwScale != 0 ? info.dwRate / info.dwScale : 0;
    if (rate == 0) rate = 22050;
    uint64_t average = static_cast<uint64_t>(rate) * block;
    w.U16(WAVE_FORMAT_PCM);
    w.U16(channels);
    w.U32(rate);
    w.U32(average > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(average));
    w.U16(block);
    w.U16(bits);
  }
  // 0 when `capacity` was too small.
  return w.ok() ? w.size() : 0;
}

}  // namespace avifile

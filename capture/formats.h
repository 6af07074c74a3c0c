// The two formats the capture writes, as records: the video frame format
// (also the BMP header), 8-bit with its colours or 16-bit 5-5-5 without, and
// the PCM wave format of the sound track.
// Both go to files field by field, little-endian (SerializeFrameFormat and
// the sound stream's format in avi.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include <win_types.h>

#include "base/le_bytes.h"

// A BITMAPINFOHEADER followed by 256 colours. In the AVI path the colours
// are rearranged in place from red, green, blue, flags (as read from the
// palette) to blue, green, red, 0, so there peRed holds blue. A hi-colour
// frame has biBitCount 16 (BI_RGB: 5-5-5, bit 15 unused), biClrUsed 0 and no
// colour table in its file form.
struct FrameFormat {
  uint32_t biSize = 40;
  int32_t biWidth = 640;
  int32_t biHeight = 480;  // positive: rows bottom-up
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 8;
  uint32_t biCompression = 0;  // uncompressed
  uint32_t biSizeImage = 640 * 480;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 256;
  uint32_t biClrImportant = 0;
  PALETTEENTRY colors[256] = {};
};
inline constexpr size_t kFrameFormatHeaderBytes = 40;
inline constexpr size_t kFrameFormatBytes = kFrameFormatHeaderBytes + 256 * 4;

// The bytes of the file form: with the colour table for 8 bits per pixel,
// the header alone for 16.
inline size_t FrameFormatBytes(const FrameFormat& format) {
  return format.biBitCount <= 8 ? kFrameFormatBytes : kFrameFormatHeaderBytes;
}

// Copies `bytes` (even) of little-endian 5-5-5 words, clearing bit 15 of
// each: it is not part of the colour, so every output stores the same.
inline void CopyRgb555(uint8_t* to, const uint8_t* from, size_t bytes) {
  constexpr uint64_t kColourBits = 0x7FFF7FFF7FFF7FFFu;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) base::StoreU64Le(to + i, base::LoadU64Le(from + i) & kColourBits);
  for (; i + 2 <= bytes; i += 2) base::StoreU16Le(to + i, base::LoadU16Le(from + i) & 0x7FFF);
}

// The 16 bytes of a PCM wave format, as copied from a sound buffer's
// description.
struct WaveFormat {
  uint16_t wFormatTag = WAVE_FORMAT_PCM;
  uint16_t nChannels = 2;
  uint32_t nSamplesPerSec = 22050;
  uint32_t nAvgBytesPerSec = 22050 * 4;
  uint16_t nBlockAlign = 4;
  uint16_t wBitsPerSample = 16;
};
inline constexpr size_t kWaveFormatBytes = 16;

// The PCM format of one sound buffer, as the sound stream takes it.
struct SoundTrackFormat {
  WaveFormat wave;
  int32_t sample_rate;
  int32_t block_align;
};

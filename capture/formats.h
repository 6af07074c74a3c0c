// The two formats the capture writes, as records: the 8-bit video frame
// format (also the BMP header) and the PCM wave format of the sound track.
// Both go to files field by field, little-endian (SerializeFrameFormat and
// the sound stream's format in avi.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include <win_types.h>

// A BITMAPINFOHEADER followed by 256 colours. In the AVI path the colours
// are rearranged in place from red, green, blue, flags (as read from the
// palette) to blue, green, red, 0, so there peRed holds blue.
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

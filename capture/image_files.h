// One BMP or GIF image per captured frame, named after the frame number.
//
// The writers take what they write as arguments: one 8-bit frame, top-down
// as locked from the source surface, and its 256 colours as read from the
// palette. They log their own failures, throw nothing, and leave the capture
// to drop the image and go on.
#pragma once

#include <cstddef>
#include <cstdint>

#include <win_types.h>

struct ImageFrame {
  int32_t width;
  int32_t height;
  const uint8_t* pixels;  // rows top-down, width bytes apart
  size_t bytes;           // readable at pixels: at least width x height
  const PALETTEENTRY* colors;  // 256: red, green, blue, flags
};

enum class ImageStatus {
  kOk,
  kCannotCreate,  // the file could not be created or opened
  kWriteFailed,   // a write or the close failed (a full disk)
  kBadFrame,      // no colours, fewer pixels than width x height, or too large
};

// Creates the directory `path` unless one is there; the outcome is not
// checked: an image that cannot be created there logs its own failure.
void MakeDirectory(const char* path) noexcept;

// <outputBase><sub>/<number>.<ext>: the number in upper-case hexadecimal with
// at least 4 digits (hexNumbering) or in decimal with at least 6; with
// makeSubdirs <sub> is the number without its last two digits and that
// directory is created (one level, outcome ignored), else the name holds
// "//" where outputBase's own "/" meets the separator. The extension is
// ".bmp" when bmpImages, else ".gif". The name is formed whole into
// `name`; false when it does not fit (a name that cannot be created).
[[nodiscard]] bool ImageFileName(int32_t frame, char* name, size_t capacity) noexcept;

// A 1078-byte header ("BM", sizes, the frame's BITMAPINFOHEADER as the
// video format has it and the colours as blue, green, red, 0), then the rows
// bottom row first. Failures are logged as "Cannot write image file: " and
// the name.
[[nodiscard]] ImageStatus WriteBmpImage(const char* name, const ImageFrame& frame) noexcept;

// Through libimgpack: 256 colours of 8 bits, the whole image. A failed call
// is logged as "Cannot write image file: ", the name, ", ", the call and its
// code.
[[nodiscard]] ImageStatus WriteGifImage(const char* name, const ImageFrame& frame) noexcept;

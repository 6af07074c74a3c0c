// One BMP or GIF image per captured frame, named after the frame number.
//
// Both writers take the frame's pixels top-down, frameFormat.biWidth bytes
// per row (frames are 8-bit), as locked from the source surface, and its
// colours from frameFormat. They log their own failures, throw nothing,
// and leave the capture to drop the image and go on.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ImageStatus {
  kOk,
  kCannotCreate,  // the file could not be created or opened
  kWriteFailed,   // a write or the close failed (a full disk)
  kBadFrame,      // fewer pixels than the format's width x height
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

// A 1078-byte header ("BM", sizes, frameFormat's BITMAPINFOHEADER and its
// blue, green, red, 0 colours), then the rows bottom row first. Failures
// are logged as "Cannot write image file: " and the name.
[[nodiscard]] ImageStatus WriteBmpImage(const char* name, const uint8_t* pixels, size_t size) noexcept;

// Through libimgpack: 256 colours of 8 bits from frameFormat's colours as
// read (red, green, blue), the whole image. A failed call is logged as
// "Cannot write image file: ", the name, ", ", the call and its code.
[[nodiscard]] ImageStatus WriteGifImage(const char* name, const uint8_t* pixels, size_t size) noexcept;

// One BMP, GIF or PNG image per captured frame, named after the frame number.
//
// The writers take what they write as arguments: one frame, top-down as
// locked from the source surface, 8-bit with its 256 colours as read from
// the palette, or hi-colour (16-bit 5-5-5 words, no colours; BMP and PNG).
// They log their own failures, throw nothing, and leave the capture to drop
// the image and go on.
#pragma once

#include <cstddef>
#include <cstdint>

#include <win_types.h>

struct ImageFrame {
  int32_t width;
  int32_t height;
  const uint8_t* pixels;  // rows top-down, width x bytes per pixel apart
  size_t bytes;           // readable at pixels: at least width x height x bytes per pixel
  const PALETTEENTRY* colors;  // 256: red, green, blue, flags; not read for hi-colour
  bool hi_colour = false;  // 2 bytes a pixel, little-endian 5-5-5
};

enum class ImageStatus {
  kOk,
  kCannotCreate,  // the file could not be created or opened
  kWriteFailed,   // a write or the close failed (a full disk)
  kBadFrame,      // no colours, fewer pixels than the size, too large, or hi-colour for a GIF
};

// Frees the memory the writers keep between images.
void FreeImageBuffers() noexcept;

// BMP images may be written behind the capture (the status kOk then means
// handed over). A failure found afterwards: logged as the writer's own, the
// image's file and those of every later one removed, its name into `name`;
// returns its errno, once (0: none, or already collected). After a failure
// no image goes behind again.
int CollectImageFailure(char* name, size_t capacity) noexcept;
// Waits until every image handed over is written, stops the writer's
// thread, then as CollectImageFailure.
int FinishImages(char* name, size_t capacity) noexcept;

// Creates the directory `path` unless one is there; the outcome is not
// checked: an image that cannot be created there logs its own failure.
void MakeDirectory(const char* path) noexcept;

// <outputBase><sub>/<number>.<ext>: the number in upper-case hexadecimal with
// at least 4 digits (hexNumbering) or in decimal with at least 6; with
// makeSubdirs <sub> is the number without its last two digits and that
// directory is created (one level, outcome ignored), else the name holds
// "//" where outputBase's own "/" meets the separator. The extension is
// ".bmp" when bmpImages, ".png" when pngImages, else ".gif". The name is formed whole into
// `name`; false when it does not fit (a name that cannot be created).
[[nodiscard]] bool ImageFileName(int32_t frame, char* name, size_t capacity) noexcept;

// A 1078-byte header ("BM", sizes, the frame's BITMAPINFOHEADER as the
// video format has it and the colours as blue, green, red, 0), then the rows
// bottom row first. A hi-colour frame has a 54-byte header (16 bits per
// pixel, BI_RGB, no colours) and its rows padded to four bytes, each word
// without bit 15. Failures are logged as "Cannot write image file: " and the
// name.
[[nodiscard]] ImageStatus WriteBmpImage(const char* name, const ImageFrame& frame) noexcept;

// Through libimgpack: 256 colours of 8 bits, the whole image. A failed call
// is logged as "Cannot write image file: ", the name, ", ", the call and its
// code.
[[nodiscard]] ImageStatus WriteGifImage(const char* name, const ImageFrame& frame) noexcept;

// Through libpng: an 8-bit palettised PNG (a 256-entry PLTE, no
// transparency), or for a hi-colour frame a 24-bit RGB one with each 5-bit
// channel v widened to (v << 3) | (v >> 2); compressed for speed (zlib level 1, no row filter: frames
// of flat block-coded areas lose nothing by it). Failures are logged as
// "Cannot write image file: " and the name, as the BMP writer's.
[[nodiscard]] ImageStatus WritePngImage(const char* name, const ImageFrame& frame) noexcept;

// Pictures as the encoder takes them: 8-bit red, green, blue, 3 bytes a pixel,
// rows top-down. Readers for PNG (libpng) and BMP (8-bit palettised, 24 and
// 32-bit uncompressed), and a PNG writer for the tools that make frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zfxenc {

struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

// Reads a PNG or a BMP file, chosen by its first bytes. On failure returns
// false and sets *error to one short reason ("not a PNG or BMP file", ...).
[[nodiscard]] bool ReadImage(const std::string& path, Image* image, std::string* error);
// A PNG or BMP file's bytes already in memory; the same checks as ReadImage.
[[nodiscard]] bool DecodeImage(const std::vector<uint8_t>& bytes, Image* image, std::string* error);
// BMP bytes alone.
[[nodiscard]] bool DecodeBmp(const std::vector<uint8_t>& bytes, Image* image, std::string* error);
// Writes an RGB PNG; false with *error on failure (the file is then removed).
[[nodiscard]] bool WritePng(const std::string& path, const Image& image, std::string* error);

// Pads to new_width x new_height (not smaller) by repeating the last column
// and the last row.
Image PadWithEdges(const Image& image, uint32_t new_width, uint32_t new_height);

}  // namespace zfxenc

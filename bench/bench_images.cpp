/*
 * Turns an 8-bit uncompressed BMP into palette indices, top row first, and a 256-entry RGB
 * palette. LoadBenchImage reads the whole file into memory, takes the header fields out with the
 * little-endian readers, and checks the palette's and the pixels' extents against the file size
 * before copying either.
 */
#include "bench/bench_images.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Neither reader checks bounds: the caller's 54-byte minimum covers the furthest field, which ends
// at byte 50.
std::uint32_t U32Le(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint16_t U16Le(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

std::string BenchImagePath(const std::string& name) { return std::string(CINERUN_BENCH_DATA) + "/" + name + ".bmp"; }

bool LoadBenchImage(const std::string& name, BenchImage& image) {
  std::ifstream in(BenchImagePath(name), std::ios::binary);
  // A file that cannot be opened gives an empty vector, which the size test below rejects.
  const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // File header (14 bytes), then an info header of at least 40.
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return false;
  const std::uint32_t pixel_offset = U32Le(file, 10);
  const std::uint32_t info_size = U32Le(file, 14);
  const auto width = static_cast<std::int32_t>(U32Le(file, 18));
  const auto height = static_cast<std::int32_t>(U32Le(file, 22));
  if (info_size < 40 || U16Le(file, 28) != 8 || U32Le(file, 30) != 0) return false;
  // A negative height marks rows stored top first; the range also keeps negating it from
  // overflowing.
  if (width <= 0 || width > 65535 || height == 0 || height < -65535 || height > 65535) return false;
  std::uint32_t colours = U32Le(file, 46);
  // Zero stands for the full 256, and the cap keeps the copy inside the palette array.
  if (colours == 0 || colours > 256) colours = 256;
  const std::size_t palette_at = 14 + static_cast<std::size_t>(info_size);
  if (palette_at > file.size() || (file.size() - palette_at) / 4 < colours) return false;

  const bool bottom_up = height > 0;
  image.width = width;
  image.height = bottom_up ? height : -height;
  // Rows are padded to four bytes: a width of 322 takes 324.
  const std::size_t row_bytes = (static_cast<std::size_t>(width) + 3) / 4 * 4;
  const std::size_t rows = static_cast<std::size_t>(image.height);
  if (pixel_offset > file.size() || (file.size() - pixel_offset) / row_bytes < rows) return false;

  // Entries past the file's own colours become black rather than keeping an earlier image's.
  image.palette = {};
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* entry = file.data() + palette_at + 4 * i;  // blue, green, red, 0
    image.palette[i] = {entry[2], entry[1], entry[0]};
  }
  image.pixels.resize(static_cast<std::size_t>(width) * rows);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t source_row = bottom_up ? rows - 1 - y : y;
    std::memcpy(image.pixels.data() + y * static_cast<std::size_t>(width),
                file.data() + pixel_offset + source_row * row_bytes, static_cast<std::size_t>(width));
  }
  return true;
}

// The benchmark images of bench/data: 8-bit palettised BMP files, so that
// figures compare from one run to the next.
#ifndef BENCH_BENCH_IMAGES_H_
#define BENCH_BENCH_IMAGES_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct BenchRgb {
  std::uint8_t red, green, blue;
};

struct BenchImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height indices, top row first, no padding
  std::array<BenchRgb, 256> palette{};
};

// Loads bench/data/<name>.bmp (an uncompressed 8-bit BMP, either row order).
// Returns false, leaving `image` unspecified, when the file is missing or
// not such a BMP.
bool LoadBenchImage(const std::string& name, BenchImage& image);

// The file LoadBenchImage reads for `name`, for peers that read it themselves.
std::string BenchImagePath(const std::string& name);

// The eight images: four kinds at 640x480 and 320x200.
inline const char* const kBenchImageNames[] = {
    "noise_640x480",    "gradient_640x480", "cartoon_640x480", "photo_640x480",
    "noise_320x200",    "gradient_320x200", "cartoon_320x200", "photo_320x200",
};

#endif  // BENCH_BENCH_IMAGES_H_

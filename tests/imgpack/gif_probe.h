// Independent readings of GIF files through giflib, plus small file helpers
// for the imgpack tests.
#ifndef TESTS_IMGPACK_GIF_PROBE_H_
#define TESTS_IMGPACK_GIF_PROBE_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace imgpack_test {

// A fresh directory under the system temporary directory, removed with
// everything in it at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

struct Rgb {
  std::uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// What DGifSlurp makes of a file (first image only).
struct DecodedGif {
  bool ok = false;
  int error = 0;  // giflib's error code when !ok
  int screen_width = 0, screen_height = 0;
  int colour_resolution = 0;  // bits per component, from the screen descriptor
  std::vector<Rgb> colours;    // the global colour table
  int image_count = 0;
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};
DecodedGif DecodeGif(const std::string& path);

// The first image's LZW codes as giflib's code reader delivers them, up to
// the end code (not included; giflib reports it as -1).
struct LzwCodes {
  bool ok = false;  // the end code was reached without an error
  int error = 0;
  std::vector<int> codes;
};
LzwCodes ReadLzwCodes(const std::string& path);

// The first image's raw data sub-blocks, through giflib's raw code reader.
struct SubBlocks {
  bool ok = false;
  int error = 0;
  int min_code_size = 0;
  std::vector<std::size_t> sizes;
  std::vector<std::uint8_t> data;  // all sub-blocks joined
};
SubBlocks ReadSubBlocks(const std::string& path);

// How a standard decoder reads `codes` followed by the end code: widths
// start at min_code_size + 1 and grow by one after each code once the codes
// read since the last clear pass the width's range, up to 12 bits.
struct StreamWidths {
  std::size_t bits = 0;     // all codes and the end code
  int last_code_width = 0;  // of the last code before the end code
  int end_width = 0;
};
StreamWidths StandardWidths(const std::vector<int>& codes, int min_code_size);

// Open descriptors of this process.
std::size_t OpenFileCount();

// Deterministic pseudo-random bytes below `alphabet`.
std::vector<std::uint8_t> NoisePixels(std::size_t count, unsigned alphabet, std::uint32_t seed);

}  // namespace imgpack_test

#endif  // TESTS_IMGPACK_GIF_PROBE_H_

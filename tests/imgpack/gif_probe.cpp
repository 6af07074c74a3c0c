/*
 * Reads GIF files back through giflib at three levels, decoded image, LZW codes and raw
 * sub-blocks, and computes the bits a decoder should read for given codes. Each reader opens the
 * file anew through a GifReader, which closes it on every return path, and sets ok only as its
 * last step. The code and sub-block readers seek to the image first, while DGifSlurp walks the
 * records itself. StandardWidths opens no file and works on the codes and minimum code size those
 * readers return.
 */
#include "tests/imgpack/gif_probe.h"

#include <gif_lib.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <system_error>

namespace imgpack_test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "imgpack-test-XXXXXX").string();
  // mkdtemp replaces the X characters in place, hence the writable string. On failure path_ stays
  // empty and the destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Closes a giflib reader however the reading ended.
struct GifReader {
  // The member defaults are applied before this body runs, so they do not wipe the error set by a
  // failed open.
  explicit GifReader(const std::string& path) { gif = DGifOpenFileName(path.c_str(), &error); }
  ~GifReader() {
    int ignored = 0;
    if (gif != nullptr) DGifCloseFile(gif, &ignored);
  }
  // Moves to the first image descriptor and reads it.
  bool SeekImage() {
    if (gif == nullptr) return false;
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
      if (DGifGetRecordType(gif, &type) != GIF_OK) return Fail();
    } while (type != IMAGE_DESC_RECORD_TYPE && type != TERMINATE_RECORD_TYPE);
    // The trailer came before any image: false, with error left unchanged.
    if (type != IMAGE_DESC_RECORD_TYPE) return false;
    return DGifGetImageDesc(gif) == GIF_OK || Fail();
  }
  bool Fail() {
    error = gif->Error;
    return false;
  }
  GifFileType* gif = nullptr;
  int error = 0;
};

}  // namespace

DecodedGif DecodeGif(const std::string& path) {
  DecodedGif out;
  GifReader reader(path);
  if (reader.gif == nullptr) {
    out.error = reader.error;
    return out;
  }
  GifFileType* gif = reader.gif;
  if (DGifSlurp(gif) != GIF_OK) {
    out.error = gif->Error;
    return out;
  }
  out.screen_width = gif->SWidth;
  out.screen_height = gif->SHeight;
  out.colour_resolution = gif->SColorResolution;
  if (gif->SColorMap != nullptr) {
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.colours.push_back({c.Red, c.Green, c.Blue});
    }
  }
  out.image_count = gif->ImageCount;
  if (gif->ImageCount > 0) {
    const SavedImage& image = gif->SavedImages[0];
    out.left = image.ImageDesc.Left;
    out.top = image.ImageDesc.Top;
    out.width = image.ImageDesc.Width;
    out.height = image.ImageDesc.Height;
    const std::size_t count = static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height);
    if (image.RasterBits != nullptr) out.pixels.assign(image.RasterBits, image.RasterBits + count);
  }
  out.ok = true;
  return out;
}

LzwCodes ReadLzwCodes(const std::string& path) {
  LzwCodes out;
  GifReader reader(path);
  if (!reader.SeekImage()) {
    out.error = reader.error;
    return out;
  }
  for (;;) {
    int code = 0;
    if (DGifGetLZCodes(reader.gif, &code) != GIF_OK) {
      out.error = reader.gif->Error;
      return out;
    }
    if (code == -1) break;
    out.codes.push_back(code);
  }
  out.ok = true;
  return out;
}

SubBlocks ReadSubBlocks(const std::string& path) {
  SubBlocks out;
  GifReader reader(path);
  if (!reader.SeekImage()) {
    out.error = reader.error;
    return out;
  }
  GifByteType* block = nullptr;
  if (DGifGetCode(reader.gif, &out.min_code_size, &block) != GIF_OK) {
    out.error = reader.gif->Error;
    return out;
  }
  while (block != nullptr) {
    out.sizes.push_back(block[0]);
    out.data.insert(out.data.end(), block + 1, block + 1 + block[0]);
    // The block lies in giflib's own buffer, which this call refills, so it is copied first.
    if (DGifGetCodeNext(reader.gif, &block) != GIF_OK) {
      out.error = reader.gif->Error;
      return out;
    }
  }
  out.ok = true;
  return out;
}

StreamWidths StandardWidths(const std::vector<int>& codes, int min_code_size) {
  const int clear_code = 1 << min_code_size;
  StreamWidths out;
  int width = min_code_size + 1;
  int read_since_clear = 0;
  for (int code : codes) {
    // A clear is counted at the width in force before it resets. For codes 4, 0, 1, 2, 3, 6 with
    // minimum size 2, the first four take 3 bits; the next entry is then 4 + 2 + 3 - 1 = 8, so 3,
    // 6 and the end code take 4 each, 24 bits in all.
    out.bits += static_cast<std::size_t>(width);
    out.last_code_width = width;
    if (code == clear_code) {
      width = min_code_size + 1;
      read_since_clear = 0;
      continue;
    }
    // After k codes the decoder has defined k - 1 entries from clear + 2 on,
    // and widens when the entry the next code defines no longer fits.
    ++read_since_clear;
    const int next_entry = clear_code + 2 + read_since_clear - 1;
    if (next_entry >= (1 << width) && width < 12) ++width;
  }
  out.end_width = width;
  out.bits += static_cast<std::size_t>(width);
  return out;
}

// The count includes the descriptor the iteration itself opens, so compare two counts rather than
// reading one as exact.
std::size_t OpenFileCount() {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

std::vector<std::uint8_t> NoisePixels(std::size_t count, unsigned alphabet, std::uint32_t seed) {
  std::vector<std::uint8_t> out(count);
  std::uint32_t state = seed;
  for (auto& pixel : out) {
    // Unsigned arithmetic wraps, so a seed gives the same pixels on every run. The high half is
    // used because the low bits of such a generator repeat quickly. alphabet must be 1 to 256.
    state = state * 1664525u + 1013904223u;
    pixel = static_cast<std::uint8_t>((state >> 16) % alphabet);
  }
  return out;
}

}  // namespace imgpack_test

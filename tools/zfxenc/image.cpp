/*
 * Turns PNG and BMP files into top-down, tightly packed RGB pictures, writes such pictures back as
 * PNG, and enlarges them by repeating their edges. ReadImage loads the whole file into memory and
 * hands it to DecodeImage, which picks the decoder by the first bytes and not by the file's
 * extension. Both decoders check the header's dimensions before they allocate pixels, and touch
 * the caller's Image only after their checks have passed, so a refused file leaves it as it was.
 */
#include "tools/zfxenc/image.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/le_bytes.h"

namespace zfxenc {
namespace {

// Pictures above this many pixels are refused before any allocation: the
// encoder takes 640 x 480 at most, and the reader need not trust a header.
constexpr uint64_t kMaxPixels = 1u << 26;

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error, so the stream is asked which it
  // was before it is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = "cannot be read";
    return false;
  }
  return true;
}

bool DecodePng(const std::vector<uint8_t>& bytes, Image* image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // This reads only the header, enough to check the size. The state libpng allocates here is
  // released by png_image_finish_read, or by png_image_free on the early return below.
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) {
    *error = std::string("corrupt PNG (") + png.message + ")";
    return false;
  }
  if (png.width == 0 || png.height == 0 || uint64_t{png.width} * png.height > kMaxPixels) {
    png_image_free(&png);
    *error = "PNG of an impossible size";
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  // This format takes 3 bytes a pixel, and the row stride of 0 passed below means rows without
  // gaps, so the buffer can be moved into Image::rgb as it is.
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  // Transparent pixels are composed over black, as a movie has no alpha.
  const png_color black{0, 0, 0};
  if (png_image_finish_read(&png, &black, rgb.data(), 0, nullptr) == 0) {
    *error = std::string("corrupt PNG (") + png.message + ")";
    png_image_free(&png);
    return false;
  }
  image->width = png.width;
  image->height = png.height;
  image->rgb = std::move(rgb);
  return true;
}

}  // namespace

bool DecodeBmp(const std::vector<uint8_t>& bytes, Image* image, std::string* error) {
  const auto fail = [&](const char* reason) {
    *error = reason;
    return false;
  };
  // 54 bytes are the 14-byte file header plus the smallest info header accepted, 40 bytes. The
  // loads up to offset 46 thus stay in bounds, and size() - 14 below cannot wrap.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return fail("corrupt BMP (short header)");
  const uint8_t* p = bytes.data();
  const uint32_t pixel_offset = base::LoadU32Le(p + 10);
  const uint32_t info_size = base::LoadU32Le(p + 14);
  if (info_size < 40 || info_size > bytes.size() - 14) return fail("corrupt BMP (info header)");
  const auto width = static_cast<int32_t>(base::LoadU32Le(p + 18));
  const auto height = static_cast<int32_t>(base::LoadU32Le(p + 22));
  const uint16_t bits = base::LoadU16Le(p + 28);
  const uint32_t compression = base::LoadU32Le(p + 30);
  uint32_t colours_used = base::LoadU32Le(p + 46);
  if (width <= 0 || height == 0 || height == INT32_MIN) return fail("corrupt BMP (size)");
  const uint64_t w = static_cast<uint32_t>(width);
  // A negative height marks rows stored top-down. The sign is changed in 64 bits, so -480 gives
  // 480 rows.
  const uint64_t h = height < 0 ? uint64_t(-int64_t{height}) : uint64_t(height);
  if (w * h > kMaxPixels) return fail("BMP of an impossible size");
  if (bits != 8 && bits != 24 && bits != 32) return fail("unsupported BMP (only 8, 24 and 32 bits a pixel)");
  // Bit fields are accepted for 32-bit pictures in the usual blue-green-red order only.
  if (compression != 0 && !(compression == 3 && bits == 32)) return fail("unsupported BMP (compressed)");
  if (compression == 3 && info_size >= 52 &&
      (base::LoadU32Le(p + 54) != 0x00FF0000u || base::LoadU32Le(p + 58) != 0x0000FF00u ||
       base::LoadU32Le(p + 62) != 0x000000FFu)) {
    return fail("unsupported BMP (colour masks)");
  }
  // Starts out black, so a pixel whose index lies past the colours the file lists still reads a
  // defined entry.
  std::array<uint8_t, 768> palette{};
  if (bits == 8) {
    // A count of 0 stands for the full 256. A larger one is cut to 256, which keeps the loop
    // inside the 768-byte palette.
    if (colours_used == 0 || colours_used > 256) colours_used = 256;
    const uint64_t table = 14u + uint64_t{info_size};
    if (table + 4u * colours_used > bytes.size()) return fail("corrupt BMP (colour table)");
    for (uint32_t i = 0; i < colours_used; ++i) {
      // Table entries are 4 bytes, blue first; they are turned round to red, green, blue and the
      // fourth byte is dropped.
      palette[3 * i] = p[table + 4 * i + 2];
      palette[3 * i + 1] = p[table + 4 * i + 1];
      palette[3 * i + 2] = p[table + 4 * i];
    }
  }
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, so 16 bytes for 15 of colour.
  const uint64_t stride = (w * bits + 31) / 32 * 4;
  // The offset is tested first so that the unsigned subtraction cannot wrap.
  if (pixel_offset > bytes.size() || stride * h > bytes.size() - pixel_offset) {
    return fail("corrupt BMP (pixel data cut short)");
  }
  image->width = static_cast<uint32_t>(w);
  image->height = static_cast<uint32_t>(h);
  image->rgb.assign(w * h * 3, 0);
  for (uint64_t y = 0; y < h; ++y) {
    // Bottom-up unless the height is negative.
    const uint64_t src_row = height > 0 ? h - 1 - y : y;
    // With 3 rows and a positive height, y = 0 reads stored row 2 and y = 2 reads stored row 0.
    const uint8_t* row = p + pixel_offset + src_row * stride;
    uint8_t* out = &image->rgb[y * w * 3];
    for (uint64_t x = 0; x < w; ++x, out += 3) {
      if (bits == 8) {
        std::memcpy(out, &palette[3 * size_t{row[x]}], 3);
      } else {
        const uint8_t* px = row + x * (bits / 8);
        out[0] = px[2];
        out[1] = px[1];
        out[2] = px[0];
      }
    }
  }
  return true;
}

bool ReadImage(const std::string& path, Image* image, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes, error)) return false;
  return DecodeImage(bytes, image, error);
}

bool DecodeImage(const std::vector<uint8_t>& bytes, Image* image, std::string* error) {
  static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0) return DecodePng(bytes, image, error);
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, image, error);
  *error = "not a PNG or BMP file";
  return false;
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGB;
  // Frames for the encoder are read once: speed over size.
  png.flags = PNG_IMAGE_FLAG_FAST;
  if (png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) == 0) {
    *error = png.message;
    std::remove(path.c_str());
    return false;
  }
  return true;
}

// The picture must have at least one row and one column, since height - 1 and width - 1 would wrap
// at 0. A new size below the old one is raised to it, so nothing is cropped. Going from 3 to 4
// columns, x = 3 copies column 2.
Image PadWithEdges(const Image& image, uint32_t new_width, uint32_t new_height) {
  Image out;
  out.width = std::max(new_width, image.width);
  out.height = std::max(new_height, image.height);
  out.rgb.resize(size_t{out.width} * out.height * 3);
  for (uint32_t y = 0; y < out.height; ++y) {
    const uint32_t sy = std::min(y, image.height - 1);
    for (uint32_t x = 0; x < out.width; ++x) {
      const uint32_t sx = std::min(x, image.width - 1);
      std::memcpy(&out.rgb[(size_t{y} * out.width + x) * 3], &image.rgb[(size_t{sy} * image.width + sx) * 3], 3);
    }
  }
  return out;
}

}  // namespace zfxenc

#include "capture/image_files.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/le_bytes.h"
#include "capture/General.h"
#include "capture/avi.h"
#include "imgpack/imgpack.h"

namespace {

constexpr size_t kBmpHeaderBytes = 14 + kFrameFormatBytes;
constexpr size_t kBmp16HeaderBytes = 14 + kFrameFormatHeaderBytes;

void LogImageFailure(const char* name, const char* call = nullptr, int code = 0) {
  LogText("Cannot write image file: ");
  LogText(name);
  if (call != nullptr) {
    LogText(", ");
    LogText(call);
    LogText(" returned ");
    LogInt(code);
  }
  LogEndLine();
}

// False for an 8-bit frame without colours or a frame with fewer bytes than
// its size. width: bytes a row.
bool FrameSize(const ImageFrame& frame, size_t* width, size_t* height) {
  if (frame.pixels == nullptr || (frame.colors == nullptr && !frame.hi_colour) || frame.width < 0 ||
      frame.height < 0) {
    return false;
  }
  *width = static_cast<size_t>(frame.width) * (frame.hi_colour ? 2 : 1);
  *height = static_cast<size_t>(frame.height);
  return *height == 0 || *width <= frame.bytes / *height;
}

bool WriteAll(std::FILE* file, const uint8_t* bytes, size_t size) {
  return std::fwrite(bytes, 1, size, file) == size;
}

// 16-bit rows, bottom row first, each word without bit 15, each row padded
// with zeros to a multiple of four bytes.
bool WriteRgb555Rows(std::FILE* file, const uint8_t* pixels, size_t row_bytes, size_t height) {
  uint8_t chunk[4096];
  const size_t padding = (4 - row_bytes % 4) % 4;
  for (size_t row = height; row-- > 0;) {
    const uint8_t* from = pixels + row * row_bytes;
    for (size_t done = 0; done < row_bytes;) {
      const size_t n = std::min(sizeof chunk, row_bytes - done);  // even: row_bytes and the chunk are
      CopyRgb555(chunk, from + done, n);
      if (!WriteAll(file, chunk, n)) return false;
      done += n;
    }
    const uint8_t zeros[4] = {};
    if (!WriteAll(file, zeros, padding)) return false;
  }
  return true;
}

// One row of 5-5-5 words as 8-bit red, green, blue, each channel v widened
// to (v << 3) | (v >> 2) so that 31 is full intensity; bit 15 is ignored.
void WidenRgb555Row(const uint8_t* words, size_t pixels, uint8_t* rgb) {
  for (size_t x = 0; x < pixels; ++x) {
    const uint16_t v = base::LoadU16Le(words + 2 * x);
    const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    rgb[3 * x] = static_cast<uint8_t>(r << 3 | r >> 2);
    rgb[3 * x + 1] = static_cast<uint8_t>(g << 3 | g >> 2);
    rgb[3 * x + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
  }
}

// zlib's fastest level; with no row filter a 640 x 480 frame takes about a
// millisecond and comes out smaller than its GIF (bench_images).
constexpr int kPngCompressionLevel = 1;

// libpng reports through these; the writer logs the failure itself.
[[noreturn]] void PngError(png_structp png, png_const_charp /*message*/) { png_longjmp(png, 1); }
void PngWarning(png_structp /*png*/, png_const_charp /*message*/) {}

// Everything after setjmp is plain C data: a longjmp skips no destructor.
// width: bytes a row of frame.pixels. An 8-bit frame is palettised with its
// 256 colours; a hi-colour one is 24-bit RGB, widened a row at a time.
bool WritePngStream(std::FILE* file, const ImageFrame& frame, size_t width, size_t height) {
  const size_t pixels = static_cast<size_t>(frame.width);
  // Allocated before setjmp, freed on both ways out.
  uint8_t* const rgb_row = frame.hi_colour ? static_cast<uint8_t*>(std::malloc(pixels * 3)) : nullptr;
  if (frame.hi_colour && rgb_row == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (png == nullptr) {
    std::free(rgb_row);
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::free(rgb_row);
    return false;
  }
  png_color palette[256];
  if (!frame.hi_colour) {
    for (int i = 0; i < 256; ++i) {
      palette[i] = png_color{frame.colors[i].peRed, frame.colors[i].peGreen, frame.colors[i].peBlue};
    }
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::free(rgb_row);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(pixels), static_cast<png_uint_32>(height), 8,
               frame.hi_colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!frame.hi_colour) png_set_PLTE(png, info, palette, 256);
  png_set_compression_level(png, kPngCompressionLevel);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (size_t row = 0; row < height; ++row) {
    const uint8_t* line = frame.pixels + row * width;
    if (frame.hi_colour) {
      WidenRgb555Row(line, pixels, rgb_row);
      line = rgb_row;
    }
    png_write_row(png, line);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::free(rgb_row);
  return true;
}

}  // namespace

void MakeDirectory(const char* path) noexcept {
  struct stat info {};
  if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) return;
  (void)mkdir(path, 0777);
}

bool ImageFileName(int32_t frame, char* name, size_t capacity) noexcept {
  char number[16];
  if (captureSettings.hexNumbering) {
    std::snprintf(number, sizeof number, "%.4X", static_cast<unsigned>(frame));
  } else {
    std::snprintf(number, sizeof number, "%.6d", static_cast<int>(frame));
  }
  const char* extension = captureSettings.bmpImages ? ".bmp" : captureSettings.pngImages ? ".png" : ".gif";
  char directory[kNameCapacity];
  int n = 0;
  if (captureSettings.makeSubdirs) {
    int prefix = static_cast<int>(std::strlen(number)) - 2;
    n = std::snprintf(directory, sizeof directory, "%s%.*s", captureSettings.outputBase, prefix, number);
    if (n < 0 || static_cast<size_t>(n) >= sizeof directory) return false;
    MakeDirectory(directory);
  } else {
    n = std::snprintf(directory, sizeof directory, "%s", captureSettings.outputBase);
    if (n < 0 || static_cast<size_t>(n) >= sizeof directory) return false;
  }
  n = std::snprintf(name, capacity, "%s/%s%s", directory, number, extension);
  return n >= 0 && static_cast<size_t>(n) < capacity;
}

ImageStatus WriteBmpImage(const char* name, const ImageFrame& frame) noexcept {
  size_t width = 0, height = 0;
  const size_t header_bytes = frame.hi_colour ? kBmp16HeaderBytes : kBmpHeaderBytes;
  if (!FrameSize(frame, &width, &height)) {
    LogImageFailure(name);
    return ImageStatus::kBadFrame;
  }
  // Stored rows: 16-bit ones padded to four bytes; 8-bit ones as they are
  // (frame widths are whole blocks).
  const size_t row_bytes = frame.hi_colour ? (width + 3) / 4 * 4 : width;
  if (height != 0 && row_bytes > (UINT32_MAX - header_bytes) / height) {
    LogImageFailure(name);
    return ImageStatus::kBadFrame;
  }
  const uint32_t pixel_bytes = static_cast<uint32_t>(row_bytes * height);
  FrameFormat format;
  format.biWidth = frame.width;
  format.biHeight = frame.height;
  format.biSizeImage = pixel_bytes;
  if (frame.hi_colour) {
    format.biBitCount = 16;
    format.biClrUsed = 0;
  } else {
    for (int i = 0; i < 256; ++i) {
      const PALETTEENTRY& c = frame.colors[i];
      format.colors[i] = PALETTEENTRY{c.peBlue, c.peGreen, c.peRed, 0};
    }
  }
  uint8_t header[kBmpHeaderBytes];
  header[0] = 'B';
  header[1] = 'M';
  base::StoreU32Le(header + 2, static_cast<uint32_t>(header_bytes) + pixel_bytes);
  base::StoreU32Le(header + 6, 0);
  base::StoreU32Le(header + 10, static_cast<uint32_t>(header_bytes));
  SerializeFrameFormat(format, header + 14);
  const uint8_t* pixels = frame.pixels;

  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    LogImageFailure(name);
    return ImageStatus::kCannotCreate;
  }
  bool written = WriteAll(file, header, header_bytes);
  if (frame.hi_colour) {
    written = written && WriteRgb555Rows(file, pixels, width, height);
  }
  for (size_t row = height; written && !frame.hi_colour && row-- > 0;) {
    written = WriteAll(file, pixels + row * width, width);
  }
  // A full disk may show only when the buffer is flushed by the close.
  bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    LogImageFailure(name);
    return ImageStatus::kWriteFailed;
  }
  return ImageStatus::kOk;
}

ImageStatus WriteGifImage(const char* name, const ImageFrame& frame) noexcept {
  size_t width = 0, height = 0;
  if (frame.hi_colour || !FrameSize(frame, &width, &height)) {
    LogImageFailure(name);
    return ImageStatus::kBadFrame;
  }
  int created = GIF_Create(name, static_cast<int>(width), static_cast<int>(height), 256, 8);
  if (created != kGifOk) {
    // No file is open: the other calls would only fail in turn.
    LogImageFailure(name, "GIF_Create", created);
    return ImageStatus::kCannotCreate;
  }
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& c = frame.colors[i];
    GIF_SetColor(i, c.peRed, c.peGreen, c.peBlue);
  }
  ImageStatus status = ImageStatus::kOk;
  int compressed = GIF_CompressImage(0, 0, -1, -1, frame.pixels);
  if (compressed != kGifOk) {
    LogImageFailure(name, "GIF_CompressImage", compressed);
    status = compressed == kGifWriteFailed ? ImageStatus::kWriteFailed : ImageStatus::kCannotCreate;
  }
  int closed = GIF_Close();
  if (closed != kGifOk) {
    LogImageFailure(name, "GIF_Close", closed);
    if (status == ImageStatus::kOk) status = ImageStatus::kWriteFailed;
  }
  return status;
}

ImageStatus WritePngImage(const char* name, const ImageFrame& frame) noexcept {
  size_t width = 0, height = 0;
  // PNG has no empty images; libpng refuses more than 2^31 - 1 either way.
  if (!FrameSize(frame, &width, &height) || width == 0 || height == 0 || width > PNG_UINT_31_MAX ||
      height > PNG_UINT_31_MAX) {
    LogImageFailure(name);
    return ImageStatus::kBadFrame;
  }
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    LogImageFailure(name);
    return ImageStatus::kCannotCreate;
  }
  const bool written = WritePngStream(file, frame, width, height);
  // A full disk may show only when the buffer is flushed by the close.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    LogImageFailure(name);
    return ImageStatus::kWriteFailed;
  }
  return ImageStatus::kOk;
}

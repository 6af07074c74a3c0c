#include "capture/image_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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
  const char* extension = captureSettings.bmpImages ? ".bmp" : ".gif";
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

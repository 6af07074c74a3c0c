#include "capture/image_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "base/le_bytes.h"
#include "capture/General.h"
#include "capture/avi.h"
#include "imgpack/imgpack.h"

namespace {

constexpr size_t kBmpHeaderBytes = 14 + kFrameFormatBytes;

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

// False for a frame without colours or with fewer pixels than its size.
bool FrameSize(const ImageFrame& frame, size_t* width, size_t* height) {
  if (frame.pixels == nullptr || frame.colors == nullptr || frame.width < 0 || frame.height < 0) return false;
  *width = static_cast<size_t>(frame.width);
  *height = static_cast<size_t>(frame.height);
  return *height == 0 || *width <= frame.bytes / *height;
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
  if (!FrameSize(frame, &width, &height) || (height != 0 && width > (UINT32_MAX - kBmpHeaderBytes) / height)) {
    LogImageFailure(name);
    return ImageStatus::kBadFrame;
  }
  const uint32_t pixel_bytes = static_cast<uint32_t>(width * height);
  FrameFormat format;
  format.biWidth = frame.width;
  format.biHeight = frame.height;
  format.biSizeImage = pixel_bytes;
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY& c = frame.colors[i];
    format.colors[i] = PALETTEENTRY{c.peBlue, c.peGreen, c.peRed, 0};
  }
  uint8_t header[kBmpHeaderBytes];
  header[0] = 'B';
  header[1] = 'M';
  base::StoreU32Le(header + 2, static_cast<uint32_t>(kBmpHeaderBytes) + pixel_bytes);
  base::StoreU32Le(header + 6, 0);
  base::StoreU32Le(header + 10, static_cast<uint32_t>(kBmpHeaderBytes));
  SerializeFrameFormat(format, header + 14);
  const uint8_t* pixels = frame.pixels;

  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) {
    LogImageFailure(name);
    return ImageStatus::kCannotCreate;
  }
  bool written = std::fwrite(header, 1, sizeof header, file) == sizeof header;
  for (size_t row = height; written && row-- > 0;) {
    written = std::fwrite(pixels + row * width, 1, width, file) == width;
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
  if (!FrameSize(frame, &width, &height)) {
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

#include "image_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "General.h"
#include "avi.h"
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

// Width and height of frameFormat as a frame of `size` bytes can hold them;
// false when it holds fewer.
bool FrameSize(size_t size, size_t* width, size_t* height) {
  if (frameFormat.biWidth < 0 || frameFormat.biHeight < 0) return false;
  *width = static_cast<size_t>(frameFormat.biWidth);
  *height = static_cast<size_t>(frameFormat.biHeight);
  if (*height != 0 && *width > size / *height) return false;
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

ImageStatus WriteBmpImage(const char* name, const uint8_t* pixels, size_t size) noexcept {
  size_t width = 0, height = 0;
  if (pixels == nullptr || !FrameSize(size, &width, &height) || width * height > UINT32_MAX - kBmpHeaderBytes) {
    LogImageFailure(name);
    return ImageStatus::kBadFrame;
  }
  uint8_t header[kBmpHeaderBytes];
  uint32_t file_size = static_cast<uint32_t>(kBmpHeaderBytes + width * height);
  const uint32_t fields[3] = {file_size, 0, static_cast<uint32_t>(kBmpHeaderBytes)};
  header[0] = 'B';
  header[1] = 'M';
  for (int f = 0; f < 3; ++f) {
    for (int b = 0; b < 4; ++b) header[2 + 4 * f + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
  }
  SerializeFrameFormat(frameFormat, header + 14);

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

ImageStatus WriteGifImage(const char* name, const uint8_t* pixels, size_t size) noexcept {
  size_t width = 0, height = 0;
  if (pixels == nullptr || !FrameSize(size, &width, &height)) {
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
    const PALETTEENTRY& c = frameFormat.colors[i];
    GIF_SetColor(i, c.peRed, c.peGreen, c.peBlue);
  }
  ImageStatus status = ImageStatus::kOk;
  int compressed = GIF_CompressImage(0, 0, -1, -1, pixels);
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

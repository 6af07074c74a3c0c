#include "capture/image_files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/le_bytes.h"
#include "capture/General.h"
#include "capture/avi.h"
#include "capture/capture_state.h"
#include "imgpack/imgpack.h"
#include "platform/avifile/write_behind.h"

namespace {

constexpr size_t kBmpHeaderBytes = 14 + kFrameFormatBytes;
constexpr size_t kBmp16HeaderBytes = 14 + kFrameFormatHeaderBytes;
// libpng's and zlib's memory for a 640 x 480 image at level 1 with room to spare.
constexpr size_t kPngArenaBytes = size_t{1} << 20;
// Most frames' PNGs fit, so that each is one write.
constexpr size_t kPngOutputBytes = size_t{256} << 10;

constinit ImageScratch& scratch = captureState.image_scratch;

// BMP images go behind the capture where the disk has room (WriteBehind):
// the file is created in step, its bytes are copied into the ring and the
// writer's thread writes and closes it while the engine decodes the next
// frame. Made on the first image and kept for the process's life; the
// names of the images in flight, by tag, so that a failure found later can
// name its image and remove it and the images after it.
constexpr size_t kImageRingBytes = size_t{4} << 20;
constexpr size_t kImagesInFlight = 256;  // at least what the writer queues
struct ImagesBehind {
  avifile::WriteBehind writer;
  char names[kImagesInFlight][kNameCapacity];
  uint64_t issued = 0;    // tags handed out
  bool reported = false;  // the failure was collected
};
ImagesBehind* images_behind = nullptr;

ImagesBehind* StartedImagesBehind() {
  if (images_behind == nullptr) images_behind = new (std::nothrow) ImagesBehind;
  if (images_behind == nullptr) return nullptr;
  if (!images_behind->writer.running() && !images_behind->reported && !images_behind->writer.Start(kImageRingBytes)) {
    return nullptr;
  }
  return images_behind->writer.running() ? images_behind : nullptr;
}

int CreateImageFile(const char* name) {
  int fd = -1;
  do {
    fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes every piece in order, resuming after short writes; false on any
// failure. `pieces` is consumed.
bool WriteAll(int fd, iovec* pieces, size_t count) {
  while (count != 0) {
    const int batch = static_cast<int>(count < IOV_MAX ? count : IOV_MAX);
    const ssize_t written = ::writev(fd, pieces, batch);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    size_t left = static_cast<size_t>(written);
    bool progressed = left != 0;
    while (count != 0 && left >= pieces->iov_len) {
      left -= pieces->iov_len;
      progressed = progressed || pieces->iov_len == 0;
      ++pieces;
      --count;
    }
    if (count != 0) {
      pieces->iov_base = static_cast<uint8_t*>(pieces->iov_base) + left;
      pieces->iov_len -= left;
    }
    if (!progressed) return false;
  }
  return true;
}

bool CloseImageFile(int fd) {
  // After close the descriptor is gone whatever it returned.
  return ::close(fd) == 0;
}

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

// The rows scratch holding at least `bytes`, kept from image to image.
uint8_t* ImageRows(size_t bytes) {
  if (bytes > scratch.rows_capacity) {
    std::free(scratch.rows);
    scratch.rows = static_cast<uint8_t*>(std::malloc(bytes));
    scratch.rows_capacity = scratch.rows != nullptr ? bytes : 0;
  }
  return scratch.rows;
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

// libpng's memory, from the arena while it lasts; freed all at once when
// the next image empties the arena.
png_voidp PngAllocate(png_structp /*png*/, png_alloc_size_t size) {
  scratch.arena_wanted += size;
  constexpr size_t kAlign = alignof(std::max_align_t);
  const size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
  if (scratch.arena != nullptr && size != 0 && rounded >= size &&
      rounded <= scratch.arena_capacity - scratch.arena_used) {
    uint8_t* p = scratch.arena + scratch.arena_used;
    scratch.arena_used += rounded;
    return p;
  }
  return std::malloc(size);
}

void PngFree(png_structp /*png*/, png_voidp pointer) {
  const uint8_t* p = static_cast<const uint8_t*>(pointer);
  if (p != nullptr && scratch.arena != nullptr && p >= scratch.arena && p < scratch.arena + scratch.arena_capacity) {
    return;
  }
  std::free(pointer);
}

// Empties the arena for the next image, first growing it to what the last
// one wanted when that did not fit.
bool PrepareImageScratch() {
  constexpr size_t kAlign = alignof(std::max_align_t);
  size_t wanted = scratch.arena_wanted + 64 * kAlign;
  if (wanted < kPngArenaBytes) wanted = kPngArenaBytes;
  if (scratch.arena == nullptr || wanted > scratch.arena_capacity) {
    std::free(scratch.arena);
    scratch.arena = static_cast<uint8_t*>(std::malloc(wanted));
    scratch.arena_capacity = scratch.arena != nullptr ? wanted : 0;
  }
  scratch.arena_used = 0;
  scratch.arena_wanted = 0;
  if (scratch.output == nullptr) scratch.output = static_cast<uint8_t*>(std::malloc(kPngOutputBytes));
  scratch.output_used = 0;
  scratch.output_failed = false;
  return scratch.output != nullptr;
}

bool FlushPngOutput() {
  iovec piece{scratch.output, scratch.output_used};
  scratch.output_used = 0;
  if (!scratch.output_failed && !WriteAll(scratch.output_fd, &piece, 1)) scratch.output_failed = true;
  return !scratch.output_failed;
}

// libpng hands over a PNG in small pieces; they are gathered so that an
// image is one write.
void PngWrite(png_structp /*png*/, png_bytep data, png_size_t size) {
  while (size != 0) {
    if (scratch.output_used == kPngOutputBytes) (void)FlushPngOutput();
    size_t n = kPngOutputBytes - scratch.output_used;
    if (n > size) n = size;
    std::memcpy(scratch.output + scratch.output_used, data, n);
    scratch.output_used += n;
    data += n;
    size -= n;
  }
}

void PngFlush(png_structp /*png*/) {}

// Everything after setjmp is plain C data: a longjmp skips no destructor.
// width: bytes a row of frame.pixels. An 8-bit frame is palettised with its
// 256 colours; a hi-colour one is 24-bit RGB, widened a row at a time into
// the rows scratch (taken before setjmp).
bool WritePngStream(const ImageFrame& frame, size_t width, size_t height) {
  const size_t pixels = static_cast<size_t>(frame.width);
  if (frame.hi_colour && ImageRows(pixels * 3) == nullptr) return false;
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning, nullptr,
                                              PngAllocate, PngFree);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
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
    return false;
  }
  png_set_write_fn(png, nullptr, PngWrite, PngFlush);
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
      WidenRgb555Row(line, pixels, scratch.rows);
      line = scratch.rows;
    }
    png_write_row(png, line);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return FlushPngOutput();
}

}  // namespace

int CollectImageFailure(char* name, size_t capacity) noexcept {
  if (images_behind == nullptr || images_behind->reported) return 0;
  const avifile::WriteBehind::Failure failure = images_behind->writer.failure();
  if (failure.error == 0) return 0;
  // Every image from the failed one on was left unwritten or cut short.
  images_behind->writer.Stop();
  images_behind->reported = true;
  const char* failed = images_behind->names[failure.tag % kImagesInFlight];
  LogImageFailure(failed);
  std::snprintf(name, capacity, "%s", failed);
  for (uint64_t tag = failure.tag; tag < images_behind->issued; ++tag) {
    (void)std::remove(images_behind->names[tag % kImagesInFlight]);
  }
  return failure.error;
}

int FinishImages(char* name, size_t capacity) noexcept {
  if (images_behind == nullptr) return 0;
  (void)images_behind->writer.Flush();
  const int error = CollectImageFailure(name, capacity);
  images_behind->writer.Stop();
  // A later run starts afresh.
  images_behind->writer.ClearFailure();
  images_behind->reported = false;
  return error;
}

void FreeImageBuffers() noexcept {
  std::free(scratch.arena);
  std::free(scratch.output);
  std::free(scratch.rows);
  scratch = ImageScratch{};
}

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
  // A hi-colour frame's words without bit 15, each row padded, in the rows
  // scratch.
  const uint8_t* rows = frame.pixels;
  if (frame.hi_colour && pixel_bytes != 0) {
    uint8_t* converted = ImageRows(pixel_bytes);
    if (converted == nullptr) {
      LogImageFailure(name);
      return ImageStatus::kCannotCreate;
    }
    for (size_t row = 0; row < height; ++row) {
      uint8_t* to = converted + row * row_bytes;
      CopyRgb555(to, frame.pixels + row * width, width);
      std::memset(to + width, 0, row_bytes - width);
    }
    rows = converted;
  }
  const int fd = CreateImageFile(name);
  if (fd < 0) {
    LogImageFailure(name);
    return ImageStatus::kCannotCreate;
  }
  // One gathered write: the header, then the rows bottom row first,
  // straight from the locked surface (or the converted rows). Rows are sent in
  // batches of a bounded array, so that no frame height needs memory of its
  // own.
  constexpr size_t kBatch = 512;
  iovec pieces[kBatch];
  size_t count = 0;
  pieces[count++] = iovec{header, header_bytes};
  const size_t file_bytes = header_bytes + pixel_bytes;
  ImagesBehind* behind = height < kBatch ? StartedImagesBehind() : nullptr;
  if (behind != nullptr && behind->writer.HasRoom(fd, 0, file_bytes)) {
    for (size_t row = height; row-- > 0;) pieces[count++] = iovec{const_cast<uint8_t*>(rows + row * row_bytes), row_bytes};
    const uint64_t tag = behind->issued;
    std::snprintf(behind->names[tag % kImagesInFlight], kNameCapacity, "%s", name);
    if (!behind->writer.Queue(fd, 0, pieces, static_cast<int>(count), file_bytes, true, tag)) {
      // An image before it failed; this one is not written either.
      const int error = errno;
      (void)CloseImageFile(fd);
      errno = error;
      LogImageFailure(name);
      return ImageStatus::kWriteFailed;
    }
    ++behind->issued;
    return ImageStatus::kOk;
  }
  bool written = true;
  for (size_t row = height; written && row-- > 0;) {
    pieces[count++] = iovec{const_cast<uint8_t*>(rows + row * row_bytes), row_bytes};
    if (count == kBatch) {
      written = WriteAll(fd, pieces, count);
      count = 0;
    }
  }
  if (written && count != 0) written = WriteAll(fd, pieces, count);
  const bool closed = CloseImageFile(fd);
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
  if (!PrepareImageScratch()) {
    LogImageFailure(name);
    return ImageStatus::kCannotCreate;
  }
  scratch.output_fd = CreateImageFile(name);
  if (scratch.output_fd < 0) {
    LogImageFailure(name);
    return ImageStatus::kCannotCreate;
  }
  const bool written = WritePngStream(frame, width, height);
  const bool closed = CloseImageFile(scratch.output_fd);
  scratch.output_fd = -1;
  if (!written || !closed) {
    LogImageFailure(name);
    return ImageStatus::kWriteFailed;
  }
  return ImageStatus::kOk;
}

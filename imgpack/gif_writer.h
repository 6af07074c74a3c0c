#ifndef IMGPACK_GIF_WRITER_H_
#define IMGPACK_GIF_WRITER_H_

#include <cstdint>

#include "imgpack/allocator.h"
#include "imgpack/lzw_dictionary.h"
#include "imgpack/status.h"

namespace imgpack {

// One GIF87a file in the making; the exported functions drive a single
// module-level instance. The calls, their arguments and results are those of
// GIF_Create, GIF_SetColor, GIF_CompressImage and GIF_Close (imgpack.h).
//
// The writer owns the open file. Its memory (the colour table and the LZW
// storage) is taken on first need and kept for every later image, so that a
// steady run of images allocates nothing after the first; it is given back
// only when the writer is destroyed, which for the module's instance is at
// unload: a capture writes images until the process ends, and it is little
// (about 177 KiB). Destroying the writer closes a file still open, with its
// header but without a trailer.
//
// The header waits in the writer and goes out in front of the image data
// (one write for a small image), or with the trailer, or when the file is
// given up; so a failed write shows in GIF_CompressImage or GIF_Close.
class GifWriter {
 public:
  constexpr explicit GifWriter(Allocator allocator = kHeapAllocator) noexcept
      : allocator_(allocator), storage_(allocator) {}
  ~GifWriter() {
    Abandon();
    allocator_.release(table_);
  }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  [[nodiscard]] Status Create(const char* file_name, int width, int height, int colour_count,
                              int colour_bits) noexcept;
  void SetColor(int index, int red, int green, int blue) noexcept;
  [[nodiscard]] Status CompressImage(int left, int top, int width, int height,
                                     const std::uint8_t* pixels) noexcept;
  [[nodiscard]] Status Close() noexcept;

 private:
  static constexpr std::size_t kHeaderBytes = 13;  // signature and logical screen descriptor
  static constexpr int kMaxTableSize = 256;

  // Closes a file left open with what it has (the header if still waiting),
  // without a trailer; keeps the memory.
  void Abandon() noexcept;

  Allocator allocator_;
  LzwStorage storage_;
  int file_ = -1;
  bool header_waiting_ = false;  // header_ is not yet written
  std::uint8_t header_[kHeaderBytes] = {};
  // kMaxTableSize entries of red, green and blue, the largest table, so that
  // no later image needs more; the first table_size_ are this image's.
  std::uint8_t* table_ = nullptr;
  bool table_ready_ = false;  // Create obtained and cleared the table
  int table_size_ = 0;        // 2 to 256, a power of two
  int colour_bits_ = 8;
  int width_ = 0;   // 0 to 65535
  int height_ = 0;  // 0 to 65535
};

}  // namespace imgpack

#endif  // IMGPACK_GIF_WRITER_H_

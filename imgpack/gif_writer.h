#ifndef IMGPACK_GIF_WRITER_H_
#define IMGPACK_GIF_WRITER_H_

#include <cstdint>
#include <cstdio>

#include "imgpack/allocator.h"
#include "imgpack/status.h"

namespace imgpack {

// One GIF87a file in the making; the exported functions drive a single
// module-level instance. The calls, their arguments and results are those of
// GIF_Create, GIF_SetColor, GIF_CompressImage and GIF_Close (imgpack.h).
// The writer owns the open file and the colour table; destroying it closes
// a file still open, without a trailer.
class GifWriter {
 public:
  constexpr explicit GifWriter(Allocator allocator = kHeapAllocator) noexcept : allocator_(allocator) {}
  ~GifWriter() { Release(); }
  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  [[nodiscard]] Status Create(const char* file_name, int width, int height, int colour_count,
                              int colour_bits) noexcept;
  void SetColor(int index, int red, int green, int blue) noexcept;
  [[nodiscard]] Status CompressImage(int left, int top, int width, int height,
                                     const std::uint8_t* pixels) noexcept;
  [[nodiscard]] Status Close() noexcept;

 private:
  // Closes the file without a trailer and frees the table.
  void Release() noexcept;
  [[nodiscard]] bool Write(const void* bytes, std::size_t size) noexcept;

  Allocator allocator_;
  std::FILE* file_ = nullptr;
  std::uint8_t* table_ = nullptr;  // table_size_ entries of red, green, blue
  int table_size_ = 0;             // 2 to 256, a power of two
  int colour_bits_ = 8;
  int width_ = 0;   // 0 to 65535
  int height_ = 0;  // 0 to 65535
};

}  // namespace imgpack

#endif  // IMGPACK_GIF_WRITER_H_

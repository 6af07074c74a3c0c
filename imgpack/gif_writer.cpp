#include "imgpack/gif_writer.h"

#include <algorithm>
#include <cstring>

#include "base/le_bytes.h"

#include "imgpack/lzw_dictionary.h"
#include "imgpack/lzw_encoder.h"

namespace imgpack {

namespace {

constexpr int kMaxField = 0xFFFF;  // every size and position is a 16-bit field
constexpr int kMaxColours = 256;
constexpr int kMaxColourBits = 8;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kBlockTerminator = 0x00;
constexpr int kTrailer = 0x3B;

// Significant bits of v, 1 for 0.
int BitLength(unsigned v) {
  int bits = 1;
  while (v >>= 1) ++bits;
  return bits;
}

}  // namespace

bool GifWriter::Write(const void* bytes, std::size_t size) noexcept {
  return std::fwrite(bytes, 1, size, file_) == size;
}

void GifWriter::Release() noexcept {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  allocator_.release(table_);
  table_ = nullptr;
}

Status GifWriter::Create(const char* file_name, int width, int height, int colour_count,
                         int colour_bits) noexcept {
  Release();
  if (file_name == nullptr || width < 0 || width > kMaxField || height < 0 || height > kMaxField ||
      colour_count < 1 || colour_count > kMaxColours || colour_bits < 1 || colour_bits > kMaxColourBits) {
    return Status::kCannotOpen;
  }
  table_size_ = 1 << BitLength(static_cast<unsigned>(colour_count - 1));
  colour_bits_ = colour_bits;
  height_ = height;
  width_ = width;

  file_ = std::fopen(file_name, "wb");
  if (file_ == nullptr) return Status::kCannotOpen;
  if (!Write("GIF87a", 6)) return Status::kWriteFailed;
  std::uint8_t screen[7];
  base::StoreU16Le(screen, static_cast<std::uint16_t>(width));
  base::StoreU16Le(screen + 2, static_cast<std::uint16_t>(height));
  screen[4] = static_cast<std::uint8_t>(0x80 | ((colour_bits - 1) & 7) << 4 |
                                        ((BitLength(static_cast<unsigned>(table_size_ - 1)) - 1) & 7));
  screen[5] = 0;  // background colour index
  screen[6] = 0;  // pixel aspect ratio: not given
  if (!Write(screen, sizeof screen)) return Status::kWriteFailed;

  const std::size_t table_bytes = static_cast<std::size_t>(table_size_) * 3;
  table_ = static_cast<std::uint8_t*>(allocator_.allocate(table_bytes));
  if (table_ == nullptr) return Status::kOutOfMemory;
  std::memset(table_, 0, table_bytes);
  return Status::kOk;
}

void GifWriter::SetColor(int index, int red, int green, int blue) noexcept {
  if (table_ == nullptr || index < 0 || index >= table_size_) return;
  const int max = (1 << colour_bits_) - 1;
  std::uint8_t* entry = table_ + static_cast<std::size_t>(index) * 3;
  const int components[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    entry[i] = static_cast<std::uint8_t>(std::clamp(components[i], 0, max) * 255 / max);
  }
}

Status GifWriter::CompressImage(int left, int top, int width, int height, const std::uint8_t* pixels) noexcept {
  if (file_ == nullptr || table_ == nullptr) return Status::kCannotOpen;
  if (width < 0) {
    left = 0;
    width = width_;
  }
  if (height < 0) {
    top = 0;
    height = height_;
  }
  left = std::max(left, 0);
  top = std::max(top, 0);
  if (left > kMaxField || top > kMaxField || width > kMaxField || height > kMaxField) {
    return Status::kCannotOpen;
  }
  // Both factors are at most 65535, so the product fits.
  const std::size_t pixel_count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixel_count > 0 && pixels == nullptr) return Status::kCannotOpen;

  // Taken first so that running out of memory writes nothing of the image.
  LzwStorage dictionary(allocator_);
  if (!dictionary.Allocate()) return Status::kOutOfMemory;

  if (!Write(table_, static_cast<std::size_t>(table_size_) * 3)) return Status::kWriteFailed;
  std::uint8_t descriptor[10];
  descriptor[0] = kImageSeparator;
  base::StoreU16Le(descriptor + 1, static_cast<std::uint16_t>(left));
  base::StoreU16Le(descriptor + 3, static_cast<std::uint16_t>(top));
  base::StoreU16Le(descriptor + 5, static_cast<std::uint16_t>(width));
  base::StoreU16Le(descriptor + 7, static_cast<std::uint16_t>(height));
  descriptor[9] = 0;  // no local table, not interlaced
  if (!Write(descriptor, sizeof descriptor)) return Status::kWriteFailed;
  const int min_code_size = std::max(BitLength(static_cast<unsigned>(table_size_ - 1)), 2);
  const std::uint8_t code_size_byte = static_cast<std::uint8_t>(min_code_size);
  if (!Write(&code_size_byte, 1)) return Status::kWriteFailed;

  // Pixels beyond the table keep their low bits, so every code is defined.
  const auto pixel_mask = static_cast<std::uint8_t>(table_size_ - 1);
  const Status encoded = EncodeLzw(pixels, pixel_count, pixel_mask, static_cast<unsigned>(min_code_size),
                                   dictionary, file_);
  if (encoded != Status::kOk) return encoded;
  if (!Write(&kBlockTerminator, 1)) return Status::kWriteFailed;
  // A full disk shows only when the buffer goes out.
  if (std::fflush(file_) != 0 || std::ferror(file_)) return Status::kWriteFailed;
  return Status::kOk;
}

Status GifWriter::Close() noexcept {
  if (file_ == nullptr) return Status::kCannotOpen;
  bool ok = std::fputc(kTrailer, file_) != EOF;
  ok = std::fflush(file_) == 0 && ok;
  ok = !std::ferror(file_) && ok;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  allocator_.release(table_);
  table_ = nullptr;
  return ok ? Status::kOk : Status::kWriteFailed;
}

}  // namespace imgpack

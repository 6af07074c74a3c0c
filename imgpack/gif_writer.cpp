#include "imgpack/gif_writer.h"

#include <algorithm>
#include <cstring>

#include "base/le_bytes.h"
#include "imgpack/bit_packer.h"
#include "imgpack/file_output.h"
#include "imgpack/lzw_encoder.h"

namespace imgpack {

namespace {

constexpr int kMaxField = 0xFFFF;  // every size and position is a 16-bit field
constexpr int kMaxColours = 256;
constexpr int kMaxColourBits = 8;
constexpr std::uint8_t kImageSeparator = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;

// Significant bits of v, 1 for 0.
int BitLength(unsigned v) {
  int bits = 1;
  while (v >>= 1) ++bits;
  return bits;
}

}  // namespace

void GifWriter::Abandon() noexcept {
  if (file_ < 0) return;
  // Best effort: the file is given up, and nothing can report the failure.
  if (header_waiting_) (void)WriteFully(file_, header_, sizeof header_);
  (void)CloseFile(file_);
  file_ = -1;
  header_waiting_ = false;
}

Status GifWriter::Create(const char* file_name, int width, int height, int colour_count,
                         int colour_bits) noexcept {
  Abandon();
  table_ready_ = false;
  if (file_name == nullptr || width < 0 || width > kMaxField || height < 0 || height > kMaxField ||
      colour_count < 1 || colour_count > kMaxColours || colour_bits < 1 || colour_bits > kMaxColourBits) {
    return Status::kCannotOpen;
  }
  table_size_ = 1 << BitLength(static_cast<unsigned>(colour_count - 1));
  colour_bits_ = colour_bits;
  height_ = height;
  width_ = width;

  file_ = OpenForWriting(file_name);
  if (file_ < 0) return Status::kCannotOpen;
  std::memcpy(header_, "GIF87a", 6);
  std::uint8_t* const screen = header_ + 6;
  base::StoreU16Le(screen, static_cast<std::uint16_t>(width));
  base::StoreU16Le(screen + 2, static_cast<std::uint16_t>(height));
  screen[4] = static_cast<std::uint8_t>(0x80 | ((colour_bits - 1) & 7) << 4 |
                                        ((BitLength(static_cast<unsigned>(table_size_ - 1)) - 1) & 7));
  screen[5] = 0;  // background colour index
  screen[6] = 0;  // pixel aspect ratio: not given
  header_waiting_ = true;

  constexpr std::size_t kMaxTableBytes = static_cast<std::size_t>(kMaxTableSize) * 3;
  if (table_ == nullptr) table_ = static_cast<std::uint8_t*>(allocator_.allocate(kMaxTableBytes));
  if (table_ == nullptr) return Status::kOutOfMemory;
  std::memset(table_, 0, static_cast<std::size_t>(table_size_) * 3);
  table_ready_ = true;
  return Status::kOk;
}

void GifWriter::SetColor(int index, int red, int green, int blue) noexcept {
  if (!table_ready_ || index < 0 || index >= table_size_) return;
  const int max = (1 << colour_bits_) - 1;
  std::uint8_t* entry = table_ + static_cast<std::size_t>(index) * 3;
  const int components[3] = {red, green, blue};
  for (int i = 0; i < 3; ++i) {
    entry[i] = static_cast<std::uint8_t>(std::clamp(components[i], 0, max) * 255 / max);
  }
}

Status GifWriter::CompressImage(int left, int top, int width, int height, const std::uint8_t* pixels) noexcept {
  if (file_ < 0 || !table_ready_) return Status::kCannotOpen;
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

  // Taken before anything is written, so that running out of memory writes
  // nothing of the image.
  if (!storage_.Allocate()) return Status::kOutOfMemory;

  // What goes before the data is laid out in front of it in the packer's
  // buffer: the header if still waiting, the table, the image descriptor and
  // the minimum code size.
  std::uint8_t* const lead = storage_.output();
  std::size_t used = 0;
  if (header_waiting_) {
    std::memcpy(lead, header_, sizeof header_);
    used = sizeof header_;
  }
  const std::size_t table_bytes = static_cast<std::size_t>(table_size_) * 3;
  std::memcpy(lead + used, table_, table_bytes);
  used += table_bytes;
  std::uint8_t* const descriptor = lead + used;
  descriptor[0] = kImageSeparator;
  base::StoreU16Le(descriptor + 1, static_cast<std::uint16_t>(left));
  base::StoreU16Le(descriptor + 3, static_cast<std::uint16_t>(top));
  base::StoreU16Le(descriptor + 5, static_cast<std::uint16_t>(width));
  base::StoreU16Le(descriptor + 7, static_cast<std::uint16_t>(height));
  descriptor[9] = 0;  // no local table, not interlaced
  used += 10;
  const int min_code_size = std::max(BitLength(static_cast<unsigned>(table_size_ - 1)), 2);
  lead[used++] = static_cast<std::uint8_t>(min_code_size);
  static_assert(kHeaderBytes + kMaxTableSize * 3 + 10 + 1 <= BitPacker::kMaxLead);
  // Whatever the outcome, the header has been handed to the file.
  header_waiting_ = false;

  // Pixels beyond the table keep their low bits, so every code is defined.
  const auto pixel_mask = static_cast<std::uint8_t>(table_size_ - 1);
  return EncodeLzw(pixels, pixel_count, pixel_mask, static_cast<unsigned>(min_code_size), storage_, used, file_);
}

Status GifWriter::Close() noexcept {
  if (file_ < 0) return Status::kCannotOpen;
  std::uint8_t tail[kHeaderBytes + 1];
  std::size_t size = 0;
  if (header_waiting_) {
    std::memcpy(tail, header_, sizeof header_);
    size = sizeof header_;
  }
  tail[size++] = kTrailer;
  bool ok = WriteFully(file_, tail, size);
  ok = CloseFile(file_) && ok;
  file_ = -1;
  header_waiting_ = false;
  table_ready_ = false;
  return ok ? Status::kOk : Status::kWriteFailed;
}

}  // namespace imgpack

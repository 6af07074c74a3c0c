#include "imgpack/lzw_encoder.h"

#include "imgpack/bit_packer.h"

namespace imgpack {

namespace {

constexpr unsigned kMaxCodeWidth = 12;

// kMasked is false when the mask keeps every bit, so the pixel loop skips it.
template <bool kMasked>
Status Encode(const std::uint8_t* pixels, std::size_t count, std::uint8_t pixel_mask, unsigned min_code_size,
              const LzwStorage& storage, std::FILE* file) noexcept {
  const auto take = [pixel_mask](std::uint8_t pixel) -> std::uint32_t {
    return kMasked ? pixel & pixel_mask : pixel;
  };
  const std::uint32_t clear_code = 1u << min_code_size;
  const std::uint32_t end_code = clear_code + 1;
  unsigned width = min_code_size + 1;
  std::uint32_t width_limit = (1u << width) - 1;  // the largest code `width` bits hold

  SubBlockWriter out(file);
  BitPacker packer(out);
  LzwDictionary dictionary(storage);
  dictionary.Reset(min_code_size);
  packer.Put(clear_code, width);

  if (count > 0) {
    const std::uint8_t* next = pixels + 1;
    const std::uint8_t* const end = pixels + count;
    std::uint32_t current = take(pixels[0]);
    while (next != end) {
      const std::uint32_t pixel = take(*next++);
      std::uint32_t slot = 0;
      const std::uint32_t found = dictionary.Find(current, pixel, slot);
      if (found != LzwDictionary::kNone) {
        current = found;
        continue;
      }
      packer.Put(current, width);
      // A full dictionary adds nothing and kNone exceeds every limit: that
      // takes the width past 12, which is where the table starts over.
      const std::uint32_t added = dictionary.Add(current, pixel, slot);
      if (added > width_limit) {
        ++width;
        if (width > kMaxCodeWidth) {
          packer.Put(clear_code, kMaxCodeWidth);
          dictionary.Reset(min_code_size);
          width = min_code_size + 1;
        }
        width_limit = (1u << width) - 1;
      }
      current = pixel;
    }
    packer.Put(current, width);
    // A decoder widens its codes after reading each code as if that code had
    // added an entry (up to 12 bits), so it reads the end code one bit wider
    // when the entry this last code would have added crosses the limit.
    const std::uint32_t would_add = dictionary.next_code();
    if (would_add < LzwDictionary::kMaxCodes && would_add > width_limit) ++width;
  }

  packer.Put(end_code, width);
  packer.Flush();
  return out.failed() ? Status::kWriteFailed : Status::kOk;
}

}  // namespace

Status EncodeLzw(const std::uint8_t* pixels, std::size_t count, std::uint8_t pixel_mask, unsigned min_code_size,
                 const LzwStorage& storage, std::FILE* file) noexcept {
  return pixel_mask == 0xFF ? Encode<false>(pixels, count, pixel_mask, min_code_size, storage, file)
                            : Encode<true>(pixels, count, pixel_mask, min_code_size, storage, file);
}

}  // namespace imgpack

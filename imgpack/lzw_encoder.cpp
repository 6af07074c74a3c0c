#include "imgpack/lzw_encoder.h"

#include "base/le_bytes.h"
#include "imgpack/bit_packer.h"

namespace imgpack {

namespace {

constexpr unsigned kMaxCodeWidth = 12;
constexpr std::uint32_t kNoCode = 0xFFFF;

// Pixels are taken in chunks; after each, the share of them that ended a
// string decides how the next chunk looks its pairs up. Where strings are
// long (flat areas), nearly every pixel is found, two at a time through a
// path or one through a hint (see LzwDictionary); where most strings are a
// pixel or two (noise), the hints would guess wrong and only cost, and the
// hash alone is faster.
constexpr std::size_t kChunk = 1024;
constexpr std::size_t kHintedAtMostEnds = kChunk / 2;

// kMasked is false when the mask keeps every bit, so the pixel loop skips it.
template <bool kMasked>
Status Encode(const std::uint8_t* pixels, std::size_t count, std::uint8_t pixel_mask, unsigned min_code_size,
              const LzwStorage& storage, std::size_t lead, int file) noexcept {
  const auto take = [pixel_mask](std::uint8_t pixel) -> std::uint32_t {
    return kMasked ? pixel & pixel_mask : pixel;
  };
  const auto take2 = [pixel_mask](std::uint16_t pixels) -> std::uint32_t {
    return kMasked ? pixels & (pixel_mask * 0x101u) : pixels;
  };
  const std::uint32_t clear_code = 1u << min_code_size;
  const std::uint32_t end_code = clear_code + 1;
  unsigned width = min_code_size + 1;
  std::uint32_t width_limit = (1u << width) - 1;  // the largest code `width` bits hold

  BitPacker packer(storage.output(), lead, file);
  LzwDictionary dictionary(storage);
  dictionary.Reset(min_code_size);
  packer.Put(clear_code, width);

  if (count > 0) {
    const std::uint8_t* next = pixels + 1;
    const std::uint8_t* const end = pixels + count;
    std::uint32_t current = take(pixels[0]);
    std::size_t ends = 0;  // strings ended in this chunk

    // The pair (current, pixel) is not in the table: current goes out, the
    // pair is added, and pixel starts the next string.
    const auto end_string = [&](std::uint32_t pair, std::uint32_t slot, std::uint32_t pixel) {
      ++ends;
      packer.Put(current, width);
      // The code added (none when the table is full, which counts above
      // every limit) widens the codes once past the width's range; past 12
      // bits the table starts over.
      if (dictionary.next_code() <= width_limit) {
        dictionary.Add(pair, slot);
      } else {
        if (!dictionary.full()) dictionary.Add(pair, slot);
        ++width;
        if (width > kMaxCodeWidth) {
          packer.Put(clear_code, kMaxCodeWidth);
          dictionary.Reset(min_code_size);
          width = min_code_size + 1;
        }
        width_limit = (1u << width) - 1;
      }
      current = pixel;
    };

    bool hinted = true;
    while (next != end) {
      const std::uint8_t* const chunk_end = static_cast<std::size_t>(end - next) > kChunk ? next + kChunk : end;
      ends = 0;
      if (hinted) {
        // The last step found by itself, from `before` by before_pixel to
        // current; with the next such step it makes before's path.
        std::uint32_t before = kNoCode;
        std::uint32_t before_pixel = 0;
        while (next != chunk_end) {
          if (chunk_end - next >= 2) {
            const std::uint32_t path = dictionary.Path(current);
            if (LzwDictionary::PathFits(path, take2(base::LoadU16Le(next)))) {
              current = LzwDictionary::CodeOf(path);
              next += 2;
              before = kNoCode;
              continue;
            }
          }
          const std::uint32_t pixel = take(*next++);
          const std::uint32_t hint = dictionary.Hint(current);
          std::uint32_t found;
          if (LzwDictionary::HintFits(hint, pixel)) {
            found = LzwDictionary::CodeOf(hint);
          } else {
            const std::uint32_t pair = LzwDictionary::Pair(current, pixel);
            std::uint32_t slot = 0;
            const std::uint32_t entry = dictionary.Lookup(pair, slot);
            if (entry == 0) {
              end_string(pair, slot, pixel);
              before = kNoCode;
              continue;
            }
            found = LzwDictionary::CodeOf(entry);
            dictionary.SetHint(current, pixel, found);
          }
          if (before != kNoCode) dictionary.SetPath(before, before_pixel | pixel << 8, found);
          before = current;
          before_pixel = pixel;
          current = found;
        }
      } else {
        while (next != chunk_end) {
          const std::uint32_t pixel = take(*next++);
          const std::uint32_t pair = LzwDictionary::Pair(current, pixel);
          std::uint32_t slot = 0;
          const std::uint32_t entry = dictionary.Lookup(pair, slot);
          if (entry != 0) {
            current = LzwDictionary::CodeOf(entry);
            continue;
          }
          end_string(pair, slot, pixel);
        }
      }
      hinted = ends <= kHintedAtMostEnds;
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
  return packer.failed() ? Status::kWriteFailed : Status::kOk;
}

}  // namespace

Status EncodeLzw(const std::uint8_t* pixels, std::size_t count, std::uint8_t pixel_mask, unsigned min_code_size,
                 const LzwStorage& storage, std::size_t lead, int file) noexcept {
  return pixel_mask == 0xFF ? Encode<false>(pixels, count, pixel_mask, min_code_size, storage, lead, file)
                            : Encode<true>(pixels, count, pixel_mask, min_code_size, storage, lead, file);
}

}  // namespace imgpack

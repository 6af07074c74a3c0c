#ifndef IMGPACK_LZW_ENCODER_H_
#define IMGPACK_LZW_ENCODER_H_

#include <cstddef>
#include <cstdint>

#include "imgpack/lzw_dictionary.h"
#include "imgpack/status.h"

namespace imgpack {

// Writes `count` pixels as GIF LZW image data to file: the data sub-blocks
// and the block terminator, after the first `lead` bytes of storage.output()
// (at most BitPacker::kMaxLead), which the caller filled with what goes
// before them. Each pixel is taken as (pixel & pixel_mask); pixel_mask must
// be below 2^min_code_size, and min_code_size is 2 to 8. `storage` must be
// allocated. Returns kWriteFailed if any write failed.
[[nodiscard]] Status EncodeLzw(const std::uint8_t* pixels, std::size_t count, std::uint8_t pixel_mask,
                               unsigned min_code_size, const LzwStorage& storage, std::size_t lead,
                               int file) noexcept;

}  // namespace imgpack

#endif  // IMGPACK_LZW_ENCODER_H_

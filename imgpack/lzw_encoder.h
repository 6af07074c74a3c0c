#ifndef IMGPACK_LZW_ENCODER_H_
#define IMGPACK_LZW_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "imgpack/lzw_dictionary.h"
#include "imgpack/status.h"

namespace imgpack {

// Writes `count` pixels as GIF LZW image data: the data sub-blocks only,
// without the minimum code size byte before them or the terminator after.
// Each pixel is taken as (pixel & pixel_mask); pixel_mask must be below
// 2^min_code_size, and min_code_size is 2 to 8. `storage` must be
// allocated. Returns kWriteFailed if any write failed.
[[nodiscard]] Status EncodeLzw(const std::uint8_t* pixels, std::size_t count, std::uint8_t pixel_mask,
                               unsigned min_code_size, const LzwStorage& storage, std::FILE* file) noexcept;

}  // namespace imgpack

#endif  // IMGPACK_LZW_ENCODER_H_

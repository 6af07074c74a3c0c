// Squared colour errors of an 8 x 8 block against palette colours, the
// block coder's measure of distortion. Colours are four 16-bit lanes each,
// red, green, blue and a zero, so that one multiply-add squares and sums two
// components of two pixels at once. Each sum has a plain form and, where the
// compiler targets SSE2, a vector form with the same result; both are always
// built so that tests can hold one against the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zfxenc {

// A colour as the sums take it; a block is 64 of them, row by row.
struct Colours4 {
  int16_t lanes[4];
};

inline uint32_t SquaredError(const Colours4& a, const Colours4& b) {
  uint32_t sum = 0;
  for (int k = 0; k < 3; ++k) {
    const int d = a.lanes[k] - b.lanes[k];
    sum += static_cast<uint32_t>(d * d);
  }
  return sum;
}

// The error of the block `pixels` (64) shown as the palette entries
// `indices`: 8 rows of 8, a row `stride` bytes after the one before.
inline uint32_t BlockErrorPlain(const Colours4* pixels, const Colours4* palette, const uint8_t* indices,
                                size_t stride) {
  uint32_t sum = 0;
  for (size_t y = 0; y < 8; ++y) {
    for (size_t x = 0; x < 8; ++x) sum += SquaredError(pixels[y * 8 + x], palette[indices[y * stride + x]]);
  }
  return sum;
}

// The error of one colour at each of the 64 pixels.
inline void ColourErrorsPlain(const Colours4* pixels, const Colours4& colour, uint32_t* out) {
  for (size_t i = 0; i < 64; ++i) out[i] = SquaredError(pixels[i], colour);
}

#if defined(__SSE2__)

namespace colour_sums_internal {
inline __m128i LoadColour(const Colours4& c) {
  int64_t v;
  std::memcpy(&v, c.lanes, 8);
  return _mm_cvtsi64_si128(v);
}
}  // namespace colour_sums_internal

// Components are 0 .. 255, so a difference fits 16 bits and a pixel's error
// (at most 3 x 255^2) with 64 of them fits 32.
inline uint32_t BlockErrorSse2(const Colours4* pixels, const Colours4* palette, const uint8_t* indices,
                               size_t stride) {
  using colour_sums_internal::LoadColour;
  __m128i sum = _mm_setzero_si128();
  for (size_t y = 0; y < 8; ++y) {
    const uint8_t* row = indices + y * stride;
    for (size_t x = 0; x < 8; x += 2) {
      __m128i p;
      std::memcpy(&p, &pixels[y * 8 + x], 16);
      const __m128i q = _mm_unpacklo_epi64(LoadColour(palette[row[x]]), LoadColour(palette[row[x + 1]]));
      const __m128i d = _mm_sub_epi16(p, q);
      sum = _mm_add_epi32(sum, _mm_madd_epi16(d, d));
    }
  }
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 8));
  sum = _mm_add_epi32(sum, _mm_srli_si128(sum, 4));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
}

inline void ColourErrorsSse2(const Colours4* pixels, const Colours4& colour, uint32_t* out) {
  const __m128i c = _mm_unpacklo_epi64(colour_sums_internal::LoadColour(colour), colour_sums_internal::LoadColour(colour));
  for (size_t i = 0; i < 64; i += 4) {
    __m128i p0, p1;
    std::memcpy(&p0, &pixels[i], 16);
    std::memcpy(&p1, &pixels[i + 2], 16);
    const __m128i d0 = _mm_sub_epi16(p0, c), d1 = _mm_sub_epi16(p1, c);
    // Lanes red + green and blue + 0 of each pixel; the pairs added give its error.
    const __m128 a = _mm_castsi128_ps(_mm_madd_epi16(d0, d0)), b = _mm_castsi128_ps(_mm_madd_epi16(d1, d1));
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i e = _mm_add_epi32(even, odd);
    std::memcpy(out + i, &e, 16);
  }
}

#else

inline uint32_t BlockErrorSse2(const Colours4* pixels, const Colours4* palette, const uint8_t* indices,
                               size_t stride) {
  return BlockErrorPlain(pixels, palette, indices, stride);
}
inline void ColourErrorsSse2(const Colours4* pixels, const Colours4& colour, uint32_t* out) {
  ColourErrorsPlain(pixels, colour, out);
}

#endif

inline uint32_t BlockError(const Colours4* pixels, const Colours4* palette, const uint8_t* indices, size_t stride) {
#if defined(__SSE2__)
  return BlockErrorSse2(pixels, palette, indices, stride);
#else
  return BlockErrorPlain(pixels, palette, indices, stride);
#endif
}

inline void ColourErrors(const Colours4* pixels, const Colours4& colour, uint32_t* out) {
#if defined(__SSE2__)
  ColourErrorsSse2(pixels, colour, out);
#else
  ColourErrorsPlain(pixels, colour, out);
#endif
}

}  // namespace zfxenc

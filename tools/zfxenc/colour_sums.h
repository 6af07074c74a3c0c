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

// For each i below n (a multiple of 4), the first of the k error rows (1 to
// 4) that is least at i: at[i] is its number, least[i] its error.
inline void FirstLeastPlain(const uint32_t* const* rows, int k, int n, uint8_t* at, uint32_t* least) {
  for (int i = 0; i < n; ++i) {
    int best = 0;
    for (int j = 1; j < k; ++j) {
      if (rows[j][i] < rows[best][i]) best = j;
    }
    at[i] = static_cast<uint8_t>(best);
    least[i] = rows[best][i];
  }
}

// The errors of an 8 x 8 row of errors summed over cells of two pixels side
// by side (across), two rows (down) or both: out holds the cells row by row.
inline void PairSumsPlain(const uint32_t* errors, bool across, bool down, uint32_t* out) {
  const int cw = across ? 4 : 8, ch = down ? 4 : 8;
  for (int cy = 0; cy < ch; ++cy) {
    for (int cx = 0; cx < cw; ++cx) {
      uint32_t sum = 0;
      for (int y = cy * (down ? 2 : 1); y < (cy + 1) * (down ? 2 : 1); ++y) {
        for (int x = cx * (across ? 2 : 1); x < (cx + 1) * (across ? 2 : 1); ++x) sum += errors[y * 8 + x];
      }
      out[cy * cw + cx] = sum;
    }
  }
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

// Errors are below 2^31, so the signed comparison orders them.
inline void FirstLeastSse2(const uint32_t* const* rows, int k, int n, uint8_t* at, uint32_t* least) {
  for (int i = 0; i < n; i += 4) {
    __m128i best;
    std::memcpy(&best, rows[0] + i, 16);
    __m128i where = _mm_setzero_si128();
    for (int j = 1; j < k; ++j) {
      __m128i e;
      std::memcpy(&e, rows[j] + i, 16);
      // Strictly less: on a tie the earlier row keeps the place.
      const __m128i less = _mm_cmplt_epi32(e, best);
      best = _mm_or_si128(_mm_and_si128(less, e), _mm_andnot_si128(less, best));
      where = _mm_or_si128(_mm_and_si128(less, _mm_set1_epi32(j)), _mm_andnot_si128(less, where));
    }
    std::memcpy(least + i, &best, 16);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(where, where), _mm_setzero_si128());
    const int four = _mm_cvtsi128_si32(bytes);
    std::memcpy(at + i, &four, 4);
  }
}

inline void PairSumsSse2(const uint32_t* errors, bool across, bool down, uint32_t* out) {
  const auto row = [&](int y, int half) {
    __m128i v;
    std::memcpy(&v, errors + 8 * y + 4 * half, 16);
    return v;
  };
  // Pixels 0 + 1, 2 + 3 of a, then of b.
  const auto pairs = [](__m128i a, __m128i b) {
    const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
    return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
                         _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
  };
  const int ch = down ? 4 : 8;
  for (int cy = 0; cy < ch; ++cy) {
    __m128i a = row(down ? 2 * cy : cy, 0), b = row(down ? 2 * cy : cy, 1);
    if (down) {
      a = _mm_add_epi32(a, row(2 * cy + 1, 0));
      b = _mm_add_epi32(b, row(2 * cy + 1, 1));
    }
    if (across) {
      const __m128i p = pairs(a, b);
      std::memcpy(out + 4 * cy, &p, 16);
    } else {
      std::memcpy(out + 8 * cy, &a, 16);
      std::memcpy(out + 8 * cy + 4, &b, 16);
    }
  }
}

#else

inline void FirstLeastSse2(const uint32_t* const* rows, int k, int n, uint8_t* at, uint32_t* least) {
  FirstLeastPlain(rows, k, n, at, least);
}
inline void PairSumsSse2(const uint32_t* errors, bool across, bool down, uint32_t* out) {
  PairSumsPlain(errors, across, down, out);
}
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

inline void FirstLeast(const uint32_t* const* rows, int k, int n, uint8_t* at, uint32_t* least) {
#if defined(__SSE2__)
  FirstLeastSse2(rows, k, n, at, least);
#else
  FirstLeastPlain(rows, k, n, at, least);
#endif
}

inline void PairSums(const uint32_t* errors, bool across, bool down, uint32_t* out) {
#if defined(__SSE2__)
  PairSumsSse2(errors, across, down, out);
#else
  PairSumsPlain(errors, across, down, out);
#endif
}

}  // namespace zfxenc

// Sums of absolute differences for the motion searches. Each has a plain form
// and, where the compiler targets SSE2, a vector form with the same result;
// both are always built so that tests can hold one against the other. Inline:
// a search calls them hundreds of times a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
#define ZFXENC_SSE41_WINDOWS 1
#endif

namespace zfxenc {

// Over two 8 x 8 blocks of bytes; a stride is the bytes from one row to the
// next. Below `bound` the sum is exact; once the first four rows reach it the
// rest are left out and the partial sum (at least `bound`) is returned, which
// tells a search the same: not better.
inline uint32_t Sad8x8Plain(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b,
                            uint32_t bound = UINT32_MAX) {
  uint32_t s = 0;
  for (size_t y = 0; y < 8; ++y) {
    if (y == 4 && s >= bound) return s;
    for (size_t x = 0; x < 8; ++x) s += static_cast<uint32_t>(std::abs(a[y * stride_a + x] - b[y * stride_b + x]));
  }
  return s;
}

// Over n values each; the values are at most 32767, so no difference overflows.
inline uint64_t SumAbsDiff16Plain(const uint16_t* a, const uint16_t* b, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  return s;
}

#if defined(__SSE2__)

namespace sums_internal {
// Eight bytes from any address; memcpy keeps the load free of alignment and aliasing rules.
inline __m128i Load8(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return _mm_cvtsi64_si128(v);
}
inline __m128i SadRows(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b) {
  const __m128i x = _mm_unpacklo_epi64(Load8(a), Load8(a + stride_a));
  const __m128i z = _mm_unpacklo_epi64(Load8(b), Load8(b + stride_b));
  return _mm_sad_epu8(x, z);
}
inline uint32_t Total(__m128i sum) {
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}
}  // namespace sums_internal

inline uint32_t Sad8x8Sse2(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b,
                           uint32_t bound = UINT32_MAX) {
  using namespace sums_internal;
  __m128i sum = _mm_add_epi64(SadRows(a, stride_a, b, stride_b),
                              SadRows(a + 2 * stride_a, stride_a, b + 2 * stride_b, stride_b));
  if (bound != UINT32_MAX) {
    const uint32_t half = Total(sum);
    if (half >= bound) return half;
  }
  sum = _mm_add_epi64(sum, SadRows(a + 4 * stride_a, stride_a, b + 4 * stride_b, stride_b));
  sum = _mm_add_epi64(sum, SadRows(a + 6 * stride_a, stride_a, b + 6 * stride_b, stride_b));
  return Total(sum);
}

inline uint64_t SumAbsDiff16Sse2(const uint16_t* a, const uint16_t* b, size_t n) {
  const __m128i ones = _mm_set1_epi16(1);
  // Four 32-bit lanes, each gaining at most 65534 a step: emptied every 8192 steps, before 2^31.
  __m128i sum = _mm_setzero_si128();
  uint64_t total = 0;
  size_t i = 0, steps = 0;
  const auto empty = [&]() {
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
    total += uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    sum = _mm_setzero_si128();
    steps = 0;
  };
  for (; i + 8 <= n; i += 8) {
    __m128i x, z;
    std::memcpy(&x, a + i, 16);
    std::memcpy(&z, b + i, 16);
    // |x - z| of unsigned values; madd's signed view of them holds, as none passes 32767.
    const __m128i d = _mm_or_si128(_mm_subs_epu16(x, z), _mm_subs_epu16(z, x));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(d, ones));
    if (++steps == 8192) empty();
  }
  empty();
  return total + SumAbsDiff16Plain(a + i, b + i, n - i);
}

// Whether the vector forms are real here (else they are the plain ones).
inline bool HasSse2Sums() { return true; }

#else

inline uint32_t Sad8x8Sse2(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b,
                           uint32_t bound = UINT32_MAX) {
  return Sad8x8Plain(a, stride_a, b, stride_b, bound);
}
inline uint64_t SumAbsDiff16Sse2(const uint16_t* a, const uint16_t* b, size_t n) { return SumAbsDiff16Plain(a, b, n); }
inline bool HasSse2Sums() { return false; }

#endif

inline uint32_t Sad8x8(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b,
                       uint32_t bound = UINT32_MAX) {
#if defined(__SSE2__)
  return Sad8x8Sse2(a, stride_a, b, stride_b, bound);
#else
  return Sad8x8Plain(a, stride_a, b, stride_b, bound);
#endif
}

inline uint64_t SumAbsDiff16(const uint16_t* a, const uint16_t* b, size_t n) {
#if defined(__SSE2__)
  return SumAbsDiff16Sse2(a, b, n);
#else
  return SumAbsDiff16Plain(a, b, n);
#endif
}

// The SADs of one 8 x 8 block (8 bytes a row, packed) against every position
// of a window 16 positions wide and `rows` high whose top-left position is
// `ref`: out[y * out_stride + x] is the SAD at ref + y * stride + x. It reads
// `rows` + 7 rows of 24 bytes from `ref`. A whole window at once is cheaper
// than its positions one by one where the processor has SSE4.1's MPSADBW;
// a sum is at most 64 x 255, so 16 bits hold it.
inline void SadWindow16Plain(const uint8_t* block, const uint8_t* ref, size_t stride, int rows, uint16_t* out,
                             size_t out_stride) {
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 16; ++x) {
      out[size_t(y) * out_stride + size_t(x)] =
          static_cast<uint16_t>(Sad8x8Plain(block, 8, ref + size_t(y) * stride + size_t(x), stride));
    }
  }
}

#if defined(ZFXENC_SSE41_WINDOWS)

// Built for SSE4.1 whatever the compiler targets; call it only where HasSse41Windows().
__attribute__((target("sse4.1"))) inline void SadWindow16Sse41(const uint8_t* block, const uint8_t* ref,
                                                                size_t stride, int rows, uint16_t* out,
                                                                size_t out_stride) {
  __m128i b[8];
  for (int y = 0; y < 8; ++y) {
    int64_t v;
    std::memcpy(&v, block + 8 * y, 8);
    b[y] = _mm_cvtsi64_si128(v);
  }
  for (int y = 0; y < rows; ++y) {
    __m128i left = _mm_setzero_si128(), right = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
      const uint8_t* r = ref + size_t(y + k) * stride;
      __m128i a, c;
      std::memcpy(&a, r, 16);
      std::memcpy(&c, r + 8, 16);
      // Selector 0: the row's first four bytes against positions 0..7; 5: its last four against 4..11.
      left = _mm_add_epi16(left, _mm_add_epi16(_mm_mpsadbw_epu8(a, b[k], 0), _mm_mpsadbw_epu8(a, b[k], 5)));
      right = _mm_add_epi16(right, _mm_add_epi16(_mm_mpsadbw_epu8(c, b[k], 0), _mm_mpsadbw_epu8(c, b[k], 5)));
    }
    std::memcpy(out + size_t(y) * out_stride, &left, 16);
    std::memcpy(out + size_t(y) * out_stride + 8, &right, 16);
  }
}

inline bool HasSse41Windows() {
  static const bool has = __builtin_cpu_supports("sse4.1");
  return has;
}

#else

inline void SadWindow16Sse41(const uint8_t* block, const uint8_t* ref, size_t stride, int rows, uint16_t* out,
                             size_t out_stride) {
  SadWindow16Plain(block, ref, stride, rows, out, out_stride);
}
inline bool HasSse41Windows() { return false; }

#endif

}  // namespace zfxenc

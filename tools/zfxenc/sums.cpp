/*
 * Adds up absolute differences over 8 x 8 byte blocks and over runs of 16-bit values, each with a
 * plain loop and an SSE2 form. Without SSE2 the Sse2 names forward to the plain loops and
 * HasSse2Sums returns false, so callers can use either name on any target. The two 16-bit forms
 * agree as long as no difference passes 32767.
 */
#include "sums.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zfxenc {

uint32_t Sad8x8Plain(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b) {
  uint32_t s = 0;
  for (size_t y = 0; y < 8; ++y) {
    // Bytes widen to int before the subtraction, so 3 - 200 is -197 and counts 197 instead of
    // wrapping.
    for (size_t x = 0; x < 8; ++x) s += static_cast<uint32_t>(std::abs(a[y * stride_a + x] - b[y * stride_b + x]));
  }
  return s;
}

uint64_t SumAbsDiff16Plain(const uint16_t* a, const uint16_t* b, size_t n) {
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i) s += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  return s;
}

#if defined(__SSE2__)

namespace {
// Eight bytes from any address; memcpy keeps the load free of alignment and aliasing rules.
inline __m128i Load8(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return _mm_cvtsi64_si128(v);
}
}  // namespace

uint32_t Sad8x8Sse2(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b) {
  __m128i sum = _mm_setzero_si128();
  for (size_t y = 0; y < 8; y += 2) {
    const __m128i x = _mm_unpacklo_epi64(Load8(a + y * stride_a), Load8(a + (y + 1) * stride_a));
    const __m128i z = _mm_unpacklo_epi64(Load8(b + y * stride_b), Load8(b + (y + 1) * stride_b));
    // Each 64-bit half gains at most 8 x 255 = 2040 a round, 8160 over the four rounds, so the low
    // 32 bits read at the end hold it whole.
    sum = _mm_add_epi64(sum, _mm_sad_epu8(x, z));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
}

uint64_t SumAbsDiff16Sse2(const uint16_t* a, const uint16_t* b, size_t n) {
  const __m128i ones = _mm_set1_epi16(1);
  // Four 32-bit lanes, each gaining at most 65534 a step: emptied every 8192 steps, before 2^31.
  __m128i sum = _mm_setzero_si128();
  uint64_t total = 0;
  size_t i = 0;
  size_t in_lanes = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i x, z;
    std::memcpy(&x, a + i, 16);
    std::memcpy(&z, b + i, 16);
    // |x - z| of unsigned values; madd's signed view of them holds, as none passes 32767.
    const __m128i d = _mm_or_si128(_mm_subs_epu16(x, z), _mm_subs_epu16(z, x));
    // Multiplying by one and adding neighbours turns eight 16-bit differences into four 32-bit
    // sums.
    sum = _mm_add_epi32(sum, _mm_madd_epi16(d, ones));
    if (++in_lanes == 8192) {
      alignas(16) uint32_t lanes[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
      total += uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
      sum = _mm_setzero_si128();
      in_lanes = 0;
    }
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  total += uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  // The plain loop takes the last n % 8 values: for n = 20 the vectors stop at i = 16 and it adds
  // four.
  return total + SumAbsDiff16Plain(a + i, b + i, n - i);
}

bool HasSse2Sums() { return true; }

#else

uint32_t Sad8x8Sse2(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b) {
  return Sad8x8Plain(a, stride_a, b, stride_b);
}
uint64_t SumAbsDiff16Sse2(const uint16_t* a, const uint16_t* b, size_t n) { return SumAbsDiff16Plain(a, b, n); }
bool HasSse2Sums() { return false; }

#endif

}  // namespace zfxenc

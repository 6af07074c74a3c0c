// Sums of absolute differences for the motion searches. Each has a plain form
// and, where the compiler targets SSE2, a vector form with the same result;
// both are always built so that tests can hold one against the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zfxenc {

// Over two 8 x 8 blocks of bytes; a stride is the bytes from one row to the next.
uint32_t Sad8x8Plain(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b);
uint32_t Sad8x8Sse2(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b);

// Over n values each; the values are at most 32767, so no difference overflows.
uint64_t SumAbsDiff16Plain(const uint16_t* a, const uint16_t* b, size_t n);
uint64_t SumAbsDiff16Sse2(const uint16_t* a, const uint16_t* b, size_t n);

// Whether the vector forms are real here (else they are the plain ones).
bool HasSse2Sums();

inline uint32_t Sad8x8(const uint8_t* a, size_t stride_a, const uint8_t* b, size_t stride_b) {
#if defined(__SSE2__)
  return Sad8x8Sse2(a, stride_a, b, stride_b);
#else
  return Sad8x8Plain(a, stride_a, b, stride_b);
#endif
}

inline uint64_t SumAbsDiff16(const uint16_t* a, const uint16_t* b, size_t n) {
#if defined(__SSE2__)
  return SumAbsDiff16Sse2(a, b, n);
#else
  return SumAbsDiff16Plain(a, b, n);
#endif
}

}  // namespace zfxenc

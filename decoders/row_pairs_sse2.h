// Patterned 8-bit rows two at a time in SSE2 registers: lanes 0-7 are one
// pixel row, lanes 8-15 the next. A pattern byte is spread over the lanes it
// colours, each lane tests its own bit (AND with a constant of single bits,
// compare equal) and the colours are blended through the masks, so a pair of
// rows costs a handful of instructions and no table load. A hi-colour row
// is one register of 8 16-bit lanes, tested the same way.
//
// Only where every x86-64 has it; define CINERUN_DECODERS_PLAIN to build the
// plain rows instead (the tests build both).
#pragma once

#if defined(__SSE2__) && !defined(CINERUN_DECODERS_PLAIN)
#define CINERUN_DECODERS_SSE2 1

#include <emmintrin.h>

#include <cstdint>

#include "base/le_bytes.h"

namespace decoders_internal::sse2 {

inline __m128i Load32(const uint8_t* p) { return _mm_cvtsi32_si128(static_cast<int>(base::LoadU32Le(p))); }
inline __m128i Load64(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline uint64_t Low(__m128i v) { return static_cast<uint64_t>(_mm_cvtsi128_si64(v)); }
inline uint64_t High(__m128i v) { return Low(_mm_unpackhi_epi64(v, v)); }
inline void StoreLow(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void StoreHigh(uint8_t* p, __m128i v) { StoreLow(p, _mm_unpackhi_epi64(v, v)); }

inline __m128i Splat(uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }

// Lanes whose bit of `bits` is set in `v`; each lane of `bits` holds one bit.
inline __m128i Test(__m128i v, __m128i bits) { return _mm_cmpeq_epi8(_mm_and_si128(v, bits), bits); }
// a where mask is clear, a ^ diff (the other colour) where it is set.
inline __m128i Blend(__m128i a, __m128i diff, __m128i mask) { return _mm_xor_si128(a, _mm_and_si128(diff, mask)); }

// Lane bit constants, by the pixel a lane is and the pattern layout.
inline __m128i BitPerPixel() { return _mm_set1_epi64x(0x8040201008040201ll); }      // bit x
inline __m128i BitPerPair() { return _mm_set1_epi64x(0x0808040402020101ll); }       // bit x / 2
inline __m128i FieldLowPerPixel() { return _mm_set1_epi32(0x40100401); }            // bit 2 (x mod 4)
inline __m128i FieldLowPerPair() { return _mm_set1_epi64x(0x4040101004040101ll); }  // bit 2 (x / 2)
// Two rows of 4 pixels from one byte's nibbles: low nibble, then high nibble.
inline __m128i NibbleRows() { return _mm_set_epi64x(0x8040201080402010ll, 0x0804020108040201ll); }

// The four colours of a record (four bytes at p), each in every lane.
struct Colours {
  __m128i c0, d01, c2, d23;  // c1 = c0 ^ d01, c3 = c2 ^ d23
};
inline Colours MakeColours(__m128i c0, __m128i c1, __m128i c2, __m128i c3) {
  return Colours{c0, _mm_xor_si128(c0, c1), c2, _mm_xor_si128(c2, c3)};
}
// Each of the four bytes at p in every lane.
inline Colours SplatFour(const uint8_t* p) {
  __m128i v = Load32(p);
  v = _mm_unpacklo_epi8(v, v);
  v = _mm_unpacklo_epi16(v, v);  // p0 x4, p1 x4, p2 x4, p3 x4
  return MakeColours(_mm_shuffle_epi32(v, 0x00), _mm_shuffle_epi32(v, 0x55), _mm_shuffle_epi32(v, 0xAA),
                     _mm_shuffle_epi32(v, 0xFF));
}
// Two records side by side: out[j] holds byte j of the left record (at l) in
// lanes 0-3 and 8-11, byte j of the right one (at r) in lanes 4-7 and 12-15.
inline void SpreadSides4(const uint8_t* l, const uint8_t* r, __m128i out[4]) {
  const __m128i t = _mm_unpacklo_epi8(Load32(l), Load32(r));  // l0 r0 l1 r1 l2 r2 l3 r3
  const __m128i u = _mm_unpacklo_epi8(t, t);
  const __m128i lo = _mm_unpacklo_epi16(u, u);  // l0 x4, r0 x4, l1 x4, r1 x4
  const __m128i hi = _mm_unpackhi_epi16(u, u);  // l2 x4, r2 x4, l3 x4, r3 x4
  out[0] = _mm_unpacklo_epi64(lo, lo);
  out[1] = _mm_unpackhi_epi64(lo, lo);
  out[2] = _mm_unpacklo_epi64(hi, hi);
  out[3] = _mm_unpackhi_epi64(hi, hi);
}
inline Colours SplatFourSides(const uint8_t* l, const uint8_t* r) {
  __m128i c[4];
  SpreadSides4(l, r, c);
  return MakeColours(c[0], c[1], c[2], c[3]);
}

// The colour each lane's 2-bit field selects; `low` tests the field's low
// bit in every lane, and the high bit is the next one up.
inline __m128i SelectFour(const Colours& c, __m128i v, __m128i low) {
  const __m128i lo = Test(v, low);
  const __m128i hi = Test(v, _mm_add_epi8(low, low));
  const __m128i c01 = Blend(c.c0, c.d01, lo);
  const __m128i c23 = Blend(c.c2, c.d23, lo);
  return Blend(c01, _mm_xor_si128(c01, c23), hi);
}

// Spreads 8 bytes b0..b7 (low half of v) so that each covers 8 lanes:
// out[k] = b(2k) x8, b(2k+1) x8.
inline void Spread8(__m128i v, __m128i out[4]) {
  const __m128i t = _mm_unpacklo_epi8(v, v);
  const __m128i lo = _mm_unpacklo_epi16(t, t);
  const __m128i hi = _mm_unpackhi_epi16(t, t);
  out[0] = _mm_unpacklo_epi32(lo, lo);
  out[1] = _mm_unpackhi_epi32(lo, lo);
  out[2] = _mm_unpacklo_epi32(hi, hi);
  out[3] = _mm_unpackhi_epi32(hi, hi);
}
// Spreads 16 bytes so that each covers 4 lanes: out[k] = b(4k) .. b(4k+3), x4 each.
inline void Spread4(__m128i v, __m128i out[4]) {
  const __m128i lo = _mm_unpacklo_epi8(v, v);
  const __m128i hi = _mm_unpackhi_epi8(v, v);
  out[0] = _mm_unpacklo_epi16(lo, lo);
  out[1] = _mm_unpackhi_epi16(lo, lo);
  out[2] = _mm_unpacklo_epi16(hi, hi);
  out[3] = _mm_unpackhi_epi16(hi, hi);
}
// Interleaves the bytes of a left and a right run, each byte over 4 lanes:
// out[k] = l(2k) x4, r(2k) x4, l(2k+1) x4, r(2k+1) x4 for k < n / 2, from n
// bytes (4 or 8) of each side.
template <int kBytes>
inline void SpreadSides(const uint8_t* l, const uint8_t* r, __m128i out[kBytes / 2]) {
  const __m128i t = kBytes == 8 ? _mm_unpacklo_epi8(Load64(l), Load64(r)) : _mm_unpacklo_epi8(Load32(l), Load32(r));
  const __m128i lo = _mm_unpacklo_epi8(t, t);
  out[0] = _mm_unpacklo_epi16(lo, lo);
  out[1] = _mm_unpackhi_epi16(lo, lo);
  if constexpr (kBytes == 8) {
    const __m128i hi = _mm_unpackhi_epi8(t, t);
    out[2] = _mm_unpacklo_epi16(hi, hi);
    out[3] = _mm_unpackhi_epi16(hi, hi);
  }
}

// Hi-colour: each of 8 bytes in every lane, out[y] from byte y.
inline void SpreadRows16(__m128i v, __m128i out[8]) {
  __m128i pairs[4];
  Spread8(v, pairs);
  for (int k = 0; k < 4; ++k) {
    out[2 * k] = _mm_unpacklo_epi64(pairs[k], pairs[k]);
    out[2 * k + 1] = _mm_unpackhi_epi64(pairs[k], pairs[k]);
  }
}
// Hi-colour: lanes 0-3 (pixels 0-3) from byte 2k, 4-7 from byte 2k + 1;
// out[k] for k < 4 from 8 bytes.
inline void SpreadHalves16(__m128i v, __m128i out[4]) { Spread8(v, out); }

inline __m128i Test16(__m128i v, __m128i bits) { return _mm_cmpeq_epi16(_mm_and_si128(v, bits), bits); }
inline __m128i SelectFour16(const Colours& c, __m128i v, __m128i low) {
  const __m128i lo = Test16(v, low);
  const __m128i hi = Test16(v, _mm_add_epi16(low, low));
  const __m128i c01 = Blend(c.c0, c.d01, lo);
  const __m128i c23 = Blend(c.c2, c.d23, lo);
  return Blend(c01, _mm_xor_si128(c01, c23), hi);
}
// Hi-colour: the four colour words at p, each in every lane, bit 15 kept
// where `keep` has it.
inline Colours SplatFour16(const uint8_t* p, __m128i keep) {
  const __m128i v = _mm_and_si128(Load64(p), keep);
  const __m128i t = _mm_unpacklo_epi16(v, v);
  const __m128i lo = _mm_unpacklo_epi32(t, t);  // c0 x4, c1 x4
  const __m128i hi = _mm_unpackhi_epi32(t, t);  // c2 x4, c3 x4
  return MakeColours(_mm_unpacklo_epi64(lo, lo), _mm_unpackhi_epi64(lo, lo), _mm_unpacklo_epi64(hi, hi),
                     _mm_unpackhi_epi64(hi, hi));
}

}  // namespace decoders_internal::sse2

#endif

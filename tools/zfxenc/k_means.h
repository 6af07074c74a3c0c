// The inner loops of the colour types' k-means: the rounds that move up to
// four centres to the mean of the points nearest to them, and the search for
// the first smallest value that picks the starting points. Points are up to
// 64 colours as planes of 16-bit components (0 .. 255). Each loop has a plain
// form and, where the compiler targets SSE2, a vector form with the same
// result; both are always built so that tests can hold one against the other.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zfxenc {

// The index of the first smallest of v[0 .. n - 1] (n at least 1).
inline int FirstMinPlain(const int16_t* v, int n) {
  int at = 0;
  for (int i = 1; i < n; ++i) {
    if (v[i] < v[at]) at = i;
  }
  return at;
}

// `rounds` rounds over the n points r, g, b: each point goes to the first of
// the k centres (at most 4) nearest to it by squared distance, and each
// centre that won points moves to their mean, rounded down.
inline void KMeansPlain(const int16_t* r, const int16_t* g, const int16_t* b, int n, int k, int rounds,
                        int (*centre)[3]) {
  for (int round = 0; round < rounds; ++round) {
    int sr[4] = {}, sg[4] = {}, sb[4] = {}, count[4] = {};
    for (int i = 0; i < n; ++i) {
      int best = 0, best_d = INT_MAX;
      for (int j = 0; j < k; ++j) {
        const int dr = r[i] - centre[j][0], dg = g[i] - centre[j][1], db = b[i] - centre[j][2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
          best_d = d;
          best = j;
        }
      }
      sr[best] += r[i];
      sg[best] += g[i];
      sb[best] += b[i];
      ++count[best];
    }
    for (int j = 0; j < k; ++j) {
      if (count[j] == 0) continue;
      centre[j][0] = sr[j] / count[j];
      centre[j][1] = sg[j] / count[j];
      centre[j][2] = sb[j] / count[j];
    }
  }
}

#if defined(__SSE2__)

namespace k_means_internal {
inline int Total16(__m128i v) {
  __m128i s = _mm_madd_epi16(v, _mm_set1_epi16(1));
  s = _mm_add_epi32(s, _mm_srli_si128(s, 8));
  s = _mm_add_epi32(s, _mm_srli_si128(s, 4));
  return _mm_cvtsi128_si32(s);
}
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
}  // namespace k_means_internal

// Eight values at a time where n is a multiple of 8.
inline int FirstMinSse2(const int16_t* v, int n) {
  if (n % 8 != 0) return FirstMinPlain(v, n);
  __m128i low;
  std::memcpy(&low, v, 16);
  for (int i = 8; i < n; i += 8) {
    __m128i x;
    std::memcpy(&x, v + i, 16);
    low = _mm_min_epi16(low, x);
  }
  low = _mm_min_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
  low = _mm_min_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(2, 3, 0, 1)));
  low = _mm_min_epi16(low, _mm_shufflelo_epi16(_mm_shufflehi_epi16(low, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1)));
  for (int i = 0;; i += 8) {
    __m128i x;
    std::memcpy(&x, v + i, 16);
    const int hits = _mm_movemask_epi8(_mm_cmpeq_epi16(x, low));
    if (hits != 0) return i + __builtin_ctz(static_cast<unsigned>(hits)) / 2;
  }
}

// Eight points at a time, n a multiple of 8 up to 64; k a constant, so that
// the centres stay in registers. A point's sums stay in 16 bits: a lane adds
// at most 8 of them, and all lanes together at most 64 x 255.
template <int k>
inline void KMeansSse2Of(const int16_t* r, const int16_t* g, const int16_t* b, int n, int rounds, int (*centre)[3]) {
  using namespace k_means_internal;
  const __m128i zero = _mm_setzero_si128();
  for (int round = 0; round < rounds; ++round) {
    __m128i cr[4], cg[4], cb[4], sr[4], sg[4], sb[4], count[4];
    for (int j = 0; j < k; ++j) {
      cr[j] = _mm_set1_epi16(static_cast<int16_t>(centre[j][0]));
      cg[j] = _mm_set1_epi16(static_cast<int16_t>(centre[j][1]));
      cb[j] = _mm_set1_epi16(static_cast<int16_t>(centre[j][2]));
      sr[j] = sg[j] = sb[j] = count[j] = zero;
    }
    for (int i = 0; i < n; i += 8) {
      __m128i pr, pg, pb;
      std::memcpy(&pr, r + i, 16);
      std::memcpy(&pg, g + i, 16);
      std::memcpy(&pb, b + i, 16);
      __m128i best_low = zero, best_high = zero, at_low = zero, at_high = zero;
#pragma GCC unroll 4
      for (int j = 0; j < k; ++j) {
        const __m128i dr = _mm_sub_epi16(pr, cr[j]), dg = _mm_sub_epi16(pg, cg[j]), db = _mm_sub_epi16(pb, cb[j]);
        const __m128i rg_low = _mm_unpacklo_epi16(dr, dg), rg_high = _mm_unpackhi_epi16(dr, dg);
        const __m128i b_low = _mm_unpacklo_epi16(db, zero), b_high = _mm_unpackhi_epi16(db, zero);
        const __m128i d_low = _mm_add_epi32(_mm_madd_epi16(rg_low, rg_low), _mm_madd_epi16(b_low, b_low));
        const __m128i d_high = _mm_add_epi32(_mm_madd_epi16(rg_high, rg_high), _mm_madd_epi16(b_high, b_high));
        if (j == 0) {
          best_low = d_low;
          best_high = d_high;
          continue;
        }
        // Strictly nearer: on a tie the earlier centre keeps the point.
        const __m128i m_low = _mm_cmplt_epi32(d_low, best_low), m_high = _mm_cmplt_epi32(d_high, best_high);
        const __m128i jj = _mm_set1_epi32(j);
        best_low = Select(m_low, d_low, best_low);
        best_high = Select(m_high, d_high, best_high);
        at_low = Select(m_low, jj, at_low);
        at_high = Select(m_high, jj, at_high);
      }
      const __m128i at = _mm_packs_epi32(at_low, at_high);
#pragma GCC unroll 4
      for (int j = 0; j < k; ++j) {
        const __m128i mine = _mm_cmpeq_epi16(at, _mm_set1_epi16(static_cast<int16_t>(j)));
        sr[j] = _mm_add_epi16(sr[j], _mm_and_si128(mine, pr));
        sg[j] = _mm_add_epi16(sg[j], _mm_and_si128(mine, pg));
        sb[j] = _mm_add_epi16(sb[j], _mm_and_si128(mine, pb));
        count[j] = _mm_sub_epi16(count[j], mine);
      }
    }
    for (int j = 0; j < k; ++j) {
      const int c = Total16(count[j]);
      if (c == 0) continue;
      centre[j][0] = Total16(sr[j]) / c;
      centre[j][1] = Total16(sg[j]) / c;
      centre[j][2] = Total16(sb[j]) / c;
    }
  }
}

inline void KMeansSse2(const int16_t* r, const int16_t* g, const int16_t* b, int n, int k, int rounds,
                       int (*centre)[3]) {
  if (n % 8 != 0 || n > 64) {
    KMeansPlain(r, g, b, n, k, rounds, centre);
    return;
  }
  switch (k) {
    case 1: return KMeansSse2Of<1>(r, g, b, n, rounds, centre);
    case 2: return KMeansSse2Of<2>(r, g, b, n, rounds, centre);
    case 3: return KMeansSse2Of<3>(r, g, b, n, rounds, centre);
    case 4: return KMeansSse2Of<4>(r, g, b, n, rounds, centre);
    default: return KMeansPlain(r, g, b, n, k, rounds, centre);
  }
}

#else

inline int FirstMinSse2(const int16_t* v, int n) { return FirstMinPlain(v, n); }
inline void KMeansSse2(const int16_t* r, const int16_t* g, const int16_t* b, int n, int k, int rounds,
                       int (*centre)[3]) {
  KMeansPlain(r, g, b, n, k, rounds, centre);
}

#endif

inline int FirstMin(const int16_t* v, int n) {
#if defined(__SSE2__)
  return FirstMinSse2(v, n);
#else
  return FirstMinPlain(v, n);
#endif
}

inline void KMeans(const int16_t* r, const int16_t* g, const int16_t* b, int n, int k, int rounds, int (*centre)[3]) {
#if defined(__SSE2__)
  KMeansSse2(r, g, b, n, k, rounds, centre);
#else
  KMeansPlain(r, g, b, n, k, rounds, centre);
#endif
}

}  // namespace zfxenc

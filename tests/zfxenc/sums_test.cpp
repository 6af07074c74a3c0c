// The motion searches' sums: the vector forms equal the plain ones at every
// alignment and stride, and the plain ones equal a sum written out here;
// a bounded sum is exact below its bound and says "not better" above it.
#include "tools/zfxenc/sums.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace zfxenc {
namespace {

TEST(ZfxencSums, Sad8x8FormsAgreeWithTheDefinition) {
  struct Case {
    const char* name;
    size_t offset_a, stride_a, offset_b, stride_b;
    int low, high;  // range of the random bytes
  };
  const Case kCases[] = {
      {"packed block against a picture row", 0, 8, 3, 640, 0, 255},
      {"both in pictures, odd offsets", 5, 320, 11, 320, 0, 255},
      {"extremes only", 1, 17, 2, 23, 0, 1},
      {"narrow range", 7, 9, 0, 8, 100, 104},
  };
  std::mt19937 random(14);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 50; ++round) {
      std::uniform_int_distribution<int> byte(c.low, c.high);
      std::vector<uint8_t> a(c.offset_a + 7 * c.stride_a + 8), b(c.offset_b + 7 * c.stride_b + 8);
      for (auto& v : a) v = static_cast<uint8_t>(c.high == 1 ? 255 * byte(random) : byte(random));
      for (auto& v : b) v = static_cast<uint8_t>(c.high == 1 ? 255 * byte(random) : byte(random));
      uint32_t want = 0;
      for (size_t y = 0; y < 8; ++y) {
        for (size_t x = 0; x < 8; ++x) {
          want += static_cast<uint32_t>(
              std::abs(int{a[c.offset_a + y * c.stride_a + x]} - int{b[c.offset_b + y * c.stride_b + x]}));
        }
      }
      const uint8_t* pa = a.data() + c.offset_a;
      const uint8_t* pb = b.data() + c.offset_b;
      EXPECT_EQ(Sad8x8Plain(pa, c.stride_a, pb, c.stride_b), want);
      EXPECT_EQ(Sad8x8Sse2(pa, c.stride_a, pb, c.stride_b), want);
      EXPECT_EQ(Sad8x8(pa, c.stride_a, pb, c.stride_b), want);
      // A bound: exact below it; at or above it, anything from the bound to the sum.
      for (const uint32_t bound : {0u, want / 3, want / 2, want, want + 1, 2 * want + 1}) {
        SCOPED_TRACE(bound);
        for (const uint32_t got : {Sad8x8Plain(pa, c.stride_a, pb, c.stride_b, bound),
                                   Sad8x8Sse2(pa, c.stride_a, pb, c.stride_b, bound)}) {
          if (want < bound) {
            EXPECT_EQ(got, want);
          } else {
            EXPECT_GE(got, bound);
            EXPECT_LE(got, want);
          }
        }
      }
    }
  }
}

TEST(ZfxencSums, SumAbsDiff16FormsAgreeWithTheDefinition) {
  struct Case {
    const char* name;
    size_t offset, n;
    int high;
  };
  const Case kCases[] = {
      {"empty", 0, 0, 32767},        {"shorter than a vector", 1, 7, 32767}, {"one vector", 0, 8, 32767},
      {"vectors and a tail", 3, 77, 16320}, {"a thumbnail row", 1, 80, 16320},
      // Past the 8192 steps after which the vector form empties its lanes, at the largest values.
      {"long, largest differences", 5, 8 * 8192 * 2 + 5, 32767},
  };
  std::mt19937 random(15);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<int> value(0, c.high);
    std::vector<uint16_t> a(c.offset + c.n), b(c.offset + c.n);
    for (size_t i = 0; i < a.size(); ++i) {
      // Half the long case is all extremes, the rest random.
      const bool extreme = c.n > 1000 && i < a.size() / 2;
      a[i] = static_cast<uint16_t>(extreme ? (i % 2 ? c.high : 0) : value(random));
      b[i] = static_cast<uint16_t>(extreme ? (i % 2 ? 0 : c.high) : value(random));
    }
    uint64_t want = 0;
    for (size_t i = c.offset; i < a.size(); ++i) want += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
    EXPECT_EQ(SumAbsDiff16Plain(a.data() + c.offset, b.data() + c.offset, c.n), want);
    EXPECT_EQ(SumAbsDiff16Sse2(a.data() + c.offset, b.data() + c.offset, c.n), want);
    EXPECT_EQ(SumAbsDiff16(a.data() + c.offset, b.data() + c.offset, c.n), want);
  }
}

}  // namespace
}  // namespace zfxenc

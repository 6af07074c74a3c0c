// The motion searches' sums and the colour errors: the vector forms equal the plain ones at every
// alignment and stride, and the plain ones equal a sum written out here;
// a bounded sum is exact below its bound and says "not better" above it.
#include "tools/zfxenc/sums.h"

#include <gtest/gtest.h>

#include <array>

#include <cstdlib>
#include <random>
#include <vector>

#include "tools/zfxenc/colour_sums.h"
#include "tools/zfxenc/k_means.h"

namespace zfxenc {
namespace {

// Checks the plain, SSE2 and dispatching forms against one sum computed here, first without a
// bound and then with bounds on either side of the true sum.
TEST(ZfxencSums, Sad8x8FormsAgreeWithTheDefinition) {
  struct Case {
    const char* name;
    // Each side has its own offset and stride, so a form that assumes alignment or mixes up the
    // two strides gives a wrong sum or faults.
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
      // Each buffer ends with the eighth byte of the block's last row. With offset 3 and stride
      // 640 that is 3 + 7 * 640 + 8 = 4491 bytes, so the block has no spare bytes behind it.
      std::vector<uint8_t> a(c.offset_a + 7 * c.stride_a + 8), b(c.offset_b + 7 * c.stride_b + 8);
      // A high of 1 stands for the extremes: the drawn 0 or 1 becomes 0 or 255, which makes
      // differences of 255 common.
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
          // With a sum of 300, a bound of 301 must return 300 and a bound of 100 may return
          // anything from 100 to 300, because the form may stop early. A bound of exactly 300
          // leaves only 300, since both limits meet there.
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
  // The long case has 131077 values: 16384 vectors of eight, twice the 8192 steps, plus a tail of
  // five. It therefore covers repeated emptying of the lanes as well as the leftover values.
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
    // Sized to the last value compared, so a tail read as a full vector would run past the end.
    std::vector<uint16_t> a(c.offset + c.n), b(c.offset + c.n);
    for (size_t i = 0; i < a.size(); ++i) {
      // Half the long case is all extremes, the rest random.
      const bool extreme = c.n > 1000 && i < a.size() / 2;
      // One side gets the largest value where the other gets 0, and they swap at each step. Every
      // difference then has the full size while its sign alternates, which shows up a form that
      // loses the absolute value.
      a[i] = static_cast<uint16_t>(extreme ? (i % 2 ? c.high : 0) : value(random));
      b[i] = static_cast<uint16_t>(extreme ? (i % 2 ? 0 : c.high) : value(random));
    }
    // Kept in 64 bits, so the reference cannot wrap at the long case's size.
    uint64_t want = 0;
    for (size_t i = c.offset; i < a.size(); ++i) want += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
    EXPECT_EQ(SumAbsDiff16Plain(a.data() + c.offset, b.data() + c.offset, c.n), want);
    EXPECT_EQ(SumAbsDiff16Sse2(a.data() + c.offset, b.data() + c.offset, c.n), want);
    EXPECT_EQ(SumAbsDiff16(a.data() + c.offset, b.data() + c.offset, c.n), want);
  }
}

// One call gives the sums for 16 neighbouring horizontal positions on each of several rows, so the
// reference repeats the full 64-pixel sum for every position.
TEST(ZfxencSums, SadWindow16FormsAgreeWithTheDefinition) {
  struct Case {
    const char* name;
    size_t stride, offset;
    int rows;
    int low, high;
  };
  const Case kCases[] = {
      {"near search: 16 rows of a picture row", 640, 3, 16, 0, 255},
      {"one row, narrow stride", 24, 0, 1, 0, 255},
      {"seven rows, odd offset", 320, 13, 7, 0, 255},
      // The largest sums: every difference 255, 64 x 255 at every position.
      {"extremes only", 40, 1, 8, 0, 1},
  };
  std::mt19937 random(16);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<int> byte(c.low, c.high);
    const auto draw = [&]() { return static_cast<uint8_t>(c.high == 1 ? 255 * byte(random) : byte(random)); };
    // The last position's bottom row is row rows + 6, and its rightmost pixel is at column 15 + 7
    // = 22. The 24 bytes kept in that row therefore cover all 16 positions.
    std::vector<uint8_t> block(64), ref(c.offset + size_t(c.rows + 6) * c.stride + 24);
    for (auto& v : block) v = draw();
    for (auto& v : ref) v = draw();
    // Replaces the random bytes so that every difference is 255. Each sum is then 64 * 255 =
    // 16320, which fits the 16-bit results.
    if (c.high == 1) {
      for (size_t i = 0; i < 64; ++i) block[i] = 0;
      for (auto& v : ref) v = 255;
    }
    // Twice the 16 sums written per row, which leaves a gap where stray writes can be seen.
    const size_t out_stride = 32;
    // All three start filled with 7, and the reference overwrites only the 16 sums of each row.
    // Comparing whole vectors thus also checks that the gaps still hold 7.
    std::vector<uint16_t> want(size_t(c.rows) * out_stride, 7), plain = want, vector = want;
    for (int y = 0; y < c.rows; ++y) {
      for (int x = 0; x < 16; ++x) {
        uint32_t sum = 0;
        for (size_t k = 0; k < 64; ++k) {
          // k counts through the block's 64 pixels: k / 8 is the row and k % 8 the column, both
          // added to the position being tried.
          sum += static_cast<uint32_t>(
              std::abs(int{block[k]} - int{ref[c.offset + (size_t(y) + k / 8) * c.stride + size_t(x) + k % 8]}));
        }
        want[size_t(y) * out_stride + size_t(x)] = static_cast<uint16_t>(sum);
      }
    }
    SadWindow16Plain(block.data(), ref.data() + c.offset, c.stride, c.rows, plain.data(), out_stride);
    // Untouched beyond 16 a row: the caller lays windows side by side.
    EXPECT_EQ(plain, want);
    // The SSE4.1 form may run only where the processor has those instructions; elsewhere the plain
    // form alone is checked.
    if (HasSse41Windows()) {
      SadWindow16Sse41(block.data(), ref.data() + c.offset, c.stride, c.rows, vector.data(), out_stride);
      EXPECT_EQ(vector, want);
    }
  }
}

TEST(ZfxencSums, ColourErrorFormsAgreeWithTheDefinition) {
  struct Case {
    const char* name;
    size_t stride, offset;
    int high;  // components 0 .. high; 1 stands for the extremes 0 and 255
  };
  const Case kCases[] = {
      {"a candidate's own pixels", 8, 0, 255},
      {"a block in a picture, odd offset", 640, 5, 255},
      {"extremes only", 17, 3, 1},
      {"dark colours", 9, 1, 7},
  };
  std::mt19937 random(17);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<int> component(0, c.high), index(0, 255);
    const auto draw = [&]() { return static_cast<int16_t>(c.high == 1 ? 255 * component(random) : component(random)); };
    for (int round = 0; round < 20; ++round) {
      std::array<Colours4, 64> pixels;
      std::array<Colours4, 256> palette;
      // The fourth lane is 0 in pixels and palette alike, so a vector form that squares all four
      // lanes adds nothing for it.
      for (auto& p : pixels) p = {{draw(), draw(), draw(), 0}};
      for (auto& p : palette) p = {{draw(), draw(), draw(), 0}};
      std::vector<uint8_t> indices(c.offset + 7 * c.stride + 8);
      for (auto& v : indices) v = static_cast<uint8_t>(index(random));
      const uint8_t* block = indices.data() + c.offset;
      uint32_t want = 0;
      for (size_t y = 0; y < 8; ++y) {
        for (size_t x = 0; x < 8; ++x) {
          const Colours4& p = pixels[y * 8 + x];
          const Colours4& q = palette[block[y * c.stride + x]];
          // The largest error of one pixel is 3 * 255 * 255 = 195075, and of 64 pixels 12484800,
          // so 32 bits are enough.
          for (int k = 0; k < 3; ++k) want += static_cast<uint32_t>((p.lanes[k] - q.lanes[k]) * (p.lanes[k] - q.lanes[k]));
        }
      }
      EXPECT_EQ(BlockErrorPlain(pixels.data(), palette.data(), block, c.stride), want);
      EXPECT_EQ(BlockErrorSse2(pixels.data(), palette.data(), block, c.stride), want);
      EXPECT_EQ(BlockError(pixels.data(), palette.data(), block, c.stride), want);

      // One colour against every pixel: the per-pixel errors add up to the same sum.
      const uint8_t colour = block[0];
      std::array<uint32_t, 64> plain{}, vector{};
      ColourErrorsPlain(pixels.data(), palette[colour], plain.data());
      ColourErrorsSse2(pixels.data(), palette[colour], vector.data());
      // The two forms are compared here, and the plain one is held to the definition pixel by
      // pixel below, which covers both.
      EXPECT_EQ(vector, plain);
      const std::vector<uint8_t> same(64, colour);
      uint32_t total = 0;
      for (size_t i = 0; i < 64; ++i) {
        const Colours4& p = pixels[i];
        const Colours4& q = palette[colour];
        uint32_t one = 0;
        for (int k = 0; k < 3; ++k) one += static_cast<uint32_t>((p.lanes[k] - q.lanes[k]) * (p.lanes[k] - q.lanes[k]));
        EXPECT_EQ(plain[i], one);
        total += one;
      }
      // A block whose indices all name this colour must cost the same as the 64 single errors
      // together. This ties the per-pixel form to the block form, here with a stride of 8.
      EXPECT_EQ(total, BlockErrorSse2(pixels.data(), palette.data(), same.data(), 8));
    }
  }
}

TEST(ZfxencSums, CellChoiceFormsAgreeWithTheDefinition) {
  struct Layout {
    const char* name;
    bool across, down;
    // Gives the number of the cell a pixel belongs to, counting along the rows. Pixel (5, 3) falls
    // in cell 1 * 4 + 2 = 6 of the 2 x 2 squares, 3 * 4 + 2 = 14 of the 2 x 1 cells and 1 * 8 + 5
    // = 13 of the 1 x 2 cells.
    int (*cell)(int x, int y);
  };
  const Layout kLayouts[] = {
      {"2 x 2 squares", true, true, [](int x, int y) { return (y / 2) * 4 + x / 2; }},
      {"2 x 1 cells", true, false, [](int x, int y) { return y * 4 + x / 2; }},
      {"1 x 2 cells", false, true, [](int x, int y) { return (y / 2) * 8 + x; }},
  };
  std::mt19937 random(20);
  // Errors of 0 to 3 make ties frequent, which tests the order of choice; 195075 is the largest
  // squared error one pixel can have.
  for (const int high : {3, 195075}) {
    std::uniform_int_distribution<uint32_t> error(0, uint32_t(high));
    for (int trial = 0; trial < 30; ++trial) {
      uint32_t rows[4][64];
      for (auto& row : rows) {
        for (auto& e : row) e = error(random);
      }
      for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        uint32_t want[64] = {}, plain[64], vector[64];
        for (int i = 0; i < 64; ++i) want[layout.cell(i % 8, i / 8)] += rows[0][i];
        PairSumsPlain(rows[0], layout.across, layout.down, plain);
        PairSumsSse2(rows[0], layout.across, layout.down, vector);
        // Joining pixels both ways leaves 64 / 4 = 16 cells, joining them one way 64 / 2 = 32.
        // Only that many entries are compared, as the output arrays start uninitialised.
        const int cells = layout.across && layout.down ? 16 : 32;
        for (int c = 0; c < cells; ++c) {
          EXPECT_EQ(plain[c], want[c]);
          EXPECT_EQ(vector[c], want[c]);
        }
      }
      // Tries every number of candidate rows from one to four; with a single row the answer must
      // be 0 throughout.
      for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        const uint32_t* r[4] = {rows[0], rows[1], rows[2], rows[3]};
        uint8_t at_plain[64], at_vector[64];
        uint32_t least_plain[64], least_vector[64];
        FirstLeastPlain(r, k, 64, at_plain, least_plain);
        FirstLeastSse2(r, k, 64, at_vector, least_vector);
        for (int i = 0; i < 64; ++i) {
          // The first row with the least error.
          int want = 0;
          for (int j = 0; j < k; ++j) {
            // The strict comparison keeps the earlier row on a tie: errors 2, 1, 1 choose row 1,
            // not row 2.
            if (rows[j][i] < rows[want][i]) want = j;
          }
          EXPECT_EQ(at_plain[i], want);
          EXPECT_EQ(at_vector[i], want);
          EXPECT_EQ(least_plain[i], rows[want][i]);
          EXPECT_EQ(least_vector[i], rows[want][i]);
        }
      }
    }
  }
}

// Runs both forms from identical centres on the same points and demands identical integers, so the
// vector form must match the plain one in ties and rounding too.
TEST(ZfxencSums, KMeansFormsAgree) {
  struct Case {
    const char* name;
    int n, k, rounds;
    int high;          // components 0 .. high
    bool same_starts;  // every centre starts at one point: ties all round
  };
  const Case kCases[] = {
      {"a block, four centres", 64, 4, 2, 255, false}, {"a half, two centres", 32, 2, 2, 255, false},
      {"a quadrant, four centres", 16, 4, 3, 255, false}, {"one centre", 64, 1, 2, 255, false},
      {"few values, many ties", 64, 4, 2, 2, false},     {"equal starts", 32, 4, 2, 255, true},
      {"extremes", 64, 3, 2, 1, false},                   {"not a multiple of 8", 13, 2, 2, 255, false},
  };
  std::mt19937 random(18);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<int> component(0, c.high), point(0, c.n - 1);
    for (int trial = 0; trial < 50; ++trial) {
      // The colours lie in three separate planes, one per component, with room for the largest
      // case of 64 points.
      int16_t planes[3][64];
      for (auto& plane : planes) {
        for (auto& v : plane) v = static_cast<int16_t>(c.high == 1 ? 255 * component(random) : component(random));
      }
      int plain[4][3], vector[4][3];
      const int first = point(random);
      for (int j = 0; j < c.k; ++j) {
        // Centres start on points of the set. Separate draws may still hit the same point twice,
        // so equal starts can also occur in the other cases.
        const int at = c.same_starts ? first : point(random);
        // Both forms need their own copy, because each call overwrites the centres with its
        // result.
        for (int q = 0; q < 3; ++q) plain[j][q] = vector[j][q] = planes[q][at];
      }
      KMeansPlain(planes[0], planes[1], planes[2], c.n, c.k, c.rounds, plain);
      KMeansSse2(planes[0], planes[1], planes[2], c.n, c.k, c.rounds, vector);
      for (int j = 0; j < c.k; ++j) {
        for (int q = 0; q < 3; ++q) {
          EXPECT_EQ(vector[j][q], plain[j][q]);
          // Points and starting centres lie within 0 to 255, so averages of them cannot leave that
          // range.
          EXPECT_GE(plain[j][q], 0);
          EXPECT_LE(plain[j][q], 255);
        }
      }
    }
  }
  // One round by hand: two centres, the middle point equally near both goes to the first.
  const int16_t r[8] = {0, 10, 20, 100, 110, 120, 60, 60}, zero[8] = {};
  // The centres start at 0 and 120, which puts the two points at 60 exactly 60 away from both.
  int centre[2][3] = {{0, 0, 0}, {120, 0, 0}};
  KMeansSse2(r, zero, zero, 8, 2, 1, centre);
  // The tied points join the first centre: 150 / 5 = 30. The second keeps three points: 330 / 3 =
  // 110. Had the ties gone the other way, the results would be 10 and 90.
  EXPECT_EQ(centre[0][0], (0 + 10 + 20 + 60 + 60) / 5);
  EXPECT_EQ(centre[1][0], (100 + 110 + 120) / 3);
}

TEST(ZfxencSums, FirstMinFormsFindTheFirstOfEquals) {
  std::mt19937 random(19);
  // The lengths cover fewer than eight values, exactly one vector of eight 16-bit values, and
  // several vectors.
  for (const int n : {1, 5, 8, 16, 32, 64}) {
    SCOPED_TRACE(n);
    for (const int high : {1, 3, 765}) {
      // Negative values are included, so the comparison has to be signed. The small ranges repeat
      // the minimum often, which is what tests the choice of the first one.
      std::uniform_int_distribution<int> value(-high, high);
      for (int trial = 0; trial < 100; ++trial) {
        int16_t v[64];
        for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(value(random));
        int want = 0;
        for (int i = 0; i < n; ++i) {
          // Strictly less, so in 3, -1, -1 the answer stays at index 1.
          if (v[i] < v[want]) want = i;
        }
        EXPECT_EQ(FirstMinPlain(v, n), want);
        EXPECT_EQ(FirstMinSse2(v, n), want);
      }
    }
  }
}

}  // namespace
}  // namespace zfxenc

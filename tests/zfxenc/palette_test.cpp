// The palette refinement's nearest-entry search through the entries ordered
// by green finds the entry the search over all 256 finds, ties included.
#include "tools/zfxenc/palette.h"

#include <gtest/gtest.h>

#include <random>

namespace zfxenc {
namespace {

TEST(ZfxencPalette, GreenOrderFindsWhatTheFullSearchFinds) {
  struct Case {
    const char* name;
    int distinct;  // entries drawn from this many colours: fewer, more ties
    int high;      // components 0 .. high
    bool whole;    // colours asked at whole values, where ties are likeliest
  };
  const Case kCases[] = {
      {"spread palette, mean colours", 256, 255, false},
      {"spread palette, whole colours", 256, 255, true},
      {"repeated entries", 12, 255, true},
      {"one colour everywhere", 1, 255, false},
      {"dark corner", 256, 15, true},
  };
  std::mt19937 random(21);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::uniform_int_distribution<int> component(0, c.high), pick(0, c.distinct - 1);
    std::uniform_real_distribution<double> mean(-2.0, c.high + 2.0);
    for (int trial = 0; trial < 20; ++trial) {
      uint8_t colours[256][3];
      for (auto& colour : colours) {
        for (auto& v : colour) v = static_cast<uint8_t>(component(random));
      }
      Palette palette;
      for (int i = 0; i < 256; ++i) {
        const int from = pick(random);
        for (int k = 0; k < 3; ++k) palette.shown[size_t(3 * i + k)] = colours[from][k];
      }
      const GreenOrder order(palette);
      for (int ask = 0; ask < 200; ++ask) {
        double rgb[3];
        for (auto& v : rgb) v = c.whole ? double(component(random)) : mean(random);
        ASSERT_EQ(order.Nearest(rgb[0], rgb[1], rgb[2]), NearestEntryPlain(palette, rgb[0], rgb[1], rgb[2]))
            << rgb[0] << " " << rgb[1] << " " << rgb[2];
      }
    }
  }
  // Two entries equally near: the lower index, whichever lies first by green.
  Palette palette;
  for (int i = 0; i < 256; ++i) palette.shown[size_t(3 * i + 1)] = 200;
  palette.shown[3 * 7 + 1] = 110;
  palette.shown[3 * 3 + 1] = 90;
  EXPECT_EQ(GreenOrder(palette).Nearest(0, 100, 0), 3);
  palette.shown[3 * 3 + 1] = 110;
  palette.shown[3 * 7 + 1] = 90;
  EXPECT_EQ(GreenOrder(palette).Nearest(0, 100, 0), 3);
}

// A flat grey between the palette's only two colours: the nearest mapping
// gives one of them everywhere, dithering mixes both so that the area keeps
// roughly its brightness (the quantiser damps the error it spreads).
TEST(ZfxencPalette, DitheringKeepsTheBrightnessOfAFlatArea) {
  Palette palette;
  for (int i = 0; i < 256; ++i) {
    const uint8_t six = i % 2 == 0 ? 0 : 63;
    for (int k = 0; k < 3; ++k) {
      palette.six[size_t(3 * i + k)] = six;
      palette.shown[size_t(3 * i + k)] = ShownComponent(six);
    }
  }
  Image grey;
  grey.width = 64;
  grey.height = 64;
  grey.rgb.assign(size_t{64} * 64 * 3, 100);
  PaletteMapper mapper(palette);
  auto mean_shown = [&](const std::vector<uint8_t>& indices) {
    double sum = 0;
    for (uint8_t v : indices) sum += palette.shown[size_t(3 * v)];
    return sum / double(indices.size());
  };
  std::vector<uint8_t> nearest, dithered;
  mapper.Map(grey, false, &nearest);
  mapper.Map(grey, true, &dithered);
  ASSERT_EQ(nearest.size(), grey.rgb.size() / 3);
  ASSERT_EQ(dithered.size(), nearest.size());
  EXPECT_EQ(mean_shown(nearest), 0.0);
  EXPECT_NEAR(mean_shown(dithered), 100.0, 25.0);
}

}  // namespace
}  // namespace zfxenc

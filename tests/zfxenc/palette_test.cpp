// Mapping colours to a palette: the exact mapping takes each colour's nearest
// entry (the lowest index among equals), as a search of all 256 finds it, on
// palettes whose entries lie far apart, close together or all alike; the
// quick one takes the entry nearest to the middle of the colour's cell. The
// refinement's search through the entries ordered by green finds the entry
// the search over all 256 finds, ties included. Dithering keeps brightness.
#include "tools/zfxenc/palette.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

namespace zfxenc {
namespace {

Palette MakePalette(const std::vector<std::array<uint8_t, 3>>& six) {
  Palette p;
  for (size_t i = 0; i < 256; ++i) {
    for (size_t k = 0; k < 3; ++k) {
      p.six[3 * i + k] = six[i % six.size()][k];
      p.shown[3 * i + k] = ShownComponent(p.six[3 * i + k]);
    }
  }
  return p;
}

int SearchAll(const Palette& p, int r, int g, int b) {
  int best = INT_MAX, at = 0;
  for (int i = 0; i < 256; ++i) {
    const int dr = r - p.shown[3 * i], dg = g - p.shown[3 * i + 1], db = b - p.shown[3 * i + 2];
    if (dr * dr + dg * dg + db * db < best) {
      best = dr * dr + dg * dg + db * db;
      at = i;
    }
  }
  return at;
}

int NearestToMiddle(const Palette& p, int r, int g, int b) {
  return SearchAll(p, (r & ~3) + 2, (g & ~3) + 2, (b & ~3) + 2);
}

TEST(ZfxencPalette, MapsEachColourToItsNearestEntry) {
  std::mt19937 random(21);
  std::uniform_int_distribution<int> six(0, 63);
  std::vector<std::array<uint8_t, 3>> spread, close, repeated;
  for (int i = 0; i < 256; ++i) {
    spread.push_back({uint8_t(six(random)), uint8_t(six(random)), uint8_t(six(random))});
    // Neighbouring 6-bit shades: many entries share or touch a cell.
    close.push_back({uint8_t(30 + i % 4), uint8_t(28 + i / 4 % 8), uint8_t(29 + i / 32)});
    // Few colours, each many times, as a small picture's palette has them.
    repeated.push_back({uint8_t(i % 3 * 20), uint8_t(i % 3 * 9), 40});
  }
  const struct Case {
    const char* name;
    Palette palette;
    bool quick_is_off;  // the quick mapping differs from the exact one somewhere
  } kCases[] = {
      {"spread", MakePalette(spread), true},
      {"close together", MakePalette(close), true},
      {"three colours repeated", MakePalette(repeated), true},
      {"all alike", MakePalette({{7, 7, 7}}), false},
  };
  std::uniform_int_distribution<int> component(0, 255), near(100, 140);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PaletteMapper mapper(c.palette);
    Image image;
    image.width = 4000;
    image.height = 1;
    for (uint32_t i = 0; i < image.width; ++i) {
      // Half anywhere, half around the close palette's colours.
      for (int k = 0; k < 3; ++k) image.rgb.push_back(uint8_t(i % 2 ? component(random) : near(random)));
    }
    std::vector<uint8_t> exact, quick;
    mapper.Map(image, false, true, &exact);
    mapper.Map(image, false, false, &quick);
    ASSERT_EQ(exact.size(), image.width);
    ASSERT_EQ(quick.size(), image.width);
    int off = 0;
    for (uint32_t i = 0; i < image.width; ++i) {
      const int r = image.rgb[3 * i], g = image.rgb[3 * i + 1], b = image.rgb[3 * i + 2];
      ASSERT_EQ(exact[i], SearchAll(c.palette, r, g, b)) << r << " " << g << " " << b;
      ASSERT_EQ(quick[i], NearestToMiddle(c.palette, r, g, b)) << r << " " << g << " " << b;
      ASSERT_EQ(mapper.Nearest(r, g, b), exact[i]);
      off += exact[i] != quick[i];
    }
    // Each entry's own colour is that entry, or an equal one before it.
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = &c.palette.shown[3 * i];
      EXPECT_EQ(mapper.Nearest(e[0], e[1], e[2]), SearchAll(c.palette, e[0], e[1], e[2]));
    }
    EXPECT_EQ(off > 0, c.quick_is_off) << off;
  }
}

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
  mapper.Map(grey, false, true, &nearest);
  mapper.Map(grey, true, true, &dithered);
  ASSERT_EQ(nearest.size(), grey.rgb.size() / 3);
  ASSERT_EQ(dithered.size(), nearest.size());
  EXPECT_EQ(mean_shown(nearest), 0.0);
  EXPECT_NEAR(mean_shown(dithered), 100.0, 25.0);
}

}  // namespace
}  // namespace zfxenc

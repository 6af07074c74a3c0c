// Mapping colours to a palette: the exact mapping takes each colour's nearest
// entry (the lowest index among equals), as a search of all 256 finds it, on
// palettes whose entries lie far apart, close together or all alike; the
// quick one takes the entry nearest to the middle of the colour's cell.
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

}  // namespace
}  // namespace zfxenc

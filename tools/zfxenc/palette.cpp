#include "tools/zfxenc/palette.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace zfxenc {
namespace {

// RGBA for the quantiser, halved in both directions: the colours of a scene
// are all there at a quarter of the work.
std::vector<uint8_t> HalfRgba(const Image& image, uint32_t* width, uint32_t* height) {
  const uint32_t w = std::max(1u, image.width / 2), h = std::max(1u, image.height / 2);
  std::vector<uint8_t> rgba(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = std::min(2 * x, image.width - 1), sy = std::min(2 * y, image.height - 1);
      const uint8_t* s = &image.rgb[(size_t{sy} * image.width + sx) * 3];
      uint8_t* d = &rgba[(size_t{y} * w + x) * 4];
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 255;
    }
  }
  *width = w;
  *height = h;
  return rgba;
}

uint8_t ToSix(uint8_t v) { return static_cast<uint8_t>((v * 63 + 127) / 255); }

}  // namespace

struct PaletteBuilder::Impl {
  liq_attr* attr = nullptr;
  liq_histogram* histogram = nullptr;
  // Pixels per colour cell of 6 bits a component, and the sums of their
  // components, for the refinement.
  std::vector<uint32_t> counts = std::vector<uint32_t>(1u << 18);
  std::vector<std::array<double, 3>> sums = std::vector<std::array<double, 3>>(1u << 18);
};

namespace {

// Moves each entry to the mean of the colours nearest to it (Lloyd's
// iterations), measuring as the movie is measured: squared error of the
// shown colours. The quantiser's own measure differs from that, and a few
// rounds here win back a fraction of a decibel.
void Refine(const std::vector<uint32_t>& counts, const std::vector<std::array<double, 3>>& sums, Palette* palette) {
  // Each cell stands for its pixels by their mean: the error of a colour
  // against them is their count times its error against the mean, plus a
  // part no colour changes.
  struct Cell {
    double r, g, b;
    uint32_t n;
  };
  std::vector<Cell> cells;
  for (size_t i = 0; i < counts.size(); ++i) {
    if (counts[i] == 0) continue;
    cells.push_back({sums[i][0] / counts[i], sums[i][1] / counts[i], sums[i][2] / counts[i], counts[i]});
  }
  for (int round = 0; round < 6; ++round) {
    double sum[256][3] = {}, weight[256] = {};
    const GreenOrder order(*palette);
    for (const Cell& c : cells) {
      const int at = order.Nearest(c.r, c.g, c.b);
      sum[at][0] += c.r * c.n;
      sum[at][1] += c.g * c.n;
      sum[at][2] += c.b * c.n;
      weight[at] += c.n;
    }
    for (int i = 0; i < 256; ++i) {
      if (weight[i] == 0) continue;
      for (int k = 0; k < 3; ++k) {
        const double mean = sum[i][k] / weight[i];
        // The 6-bit value whose shown colour is nearest the mean.
        int best = 0;
        for (int v = 1; v < 64; ++v) {
          if (std::abs(ShownComponent(uint8_t(v)) - mean) < std::abs(ShownComponent(uint8_t(best)) - mean)) best = v;
        }
        palette->six[3 * i + k] = uint8_t(best);
        palette->shown[3 * i + k] = ShownComponent(uint8_t(best));
      }
    }
  }
}

}  // namespace

int NearestEntryPlain(const Palette& palette, double r, double g, double b) {
  double best = 1e30;
  int at = 0;
  for (int i = 0; i < 256; ++i) {
    const double dr = r - palette.shown[3 * i], dg = g - palette.shown[3 * i + 1], db = b - palette.shown[3 * i + 2];
    const double d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      at = i;
    }
  }
  return at;
}

GreenOrder::GreenOrder(const Palette& palette) : palette_(palette) {
  for (int i = 0; i < 256; ++i) order_[size_t(i)] = static_cast<uint8_t>(i);
  std::stable_sort(order_.begin(), order_.end(),
                   [&](uint8_t x, uint8_t y) { return palette.shown[3 * x + 1] < palette.shown[3 * y + 1]; });
  for (size_t i = 0; i < 256; ++i) green_[i] = palette.shown[3 * order_[i] + 1];
}

// The error is never below its green part (rounding keeps a sum of
// non-negative terms at least each term), so what a side's stop skips is
// further than the best so far, and of equals the lowest index is kept.
int GreenOrder::Nearest(double r, double g, double b) const {
  double best = 1e30;
  int at = 0;
  const auto offer = [&](size_t k) {
    const int i = order_[k];
    const double dr = r - palette_.shown[3 * i], dg = g - palette_.shown[3 * i + 1], db = b - palette_.shown[3 * i + 2];
    const double d = dr * dr + dg * dg + db * db;
    if (d < best || (d == best && i < at)) {
      best = d;
      at = i;
    }
  };
  const size_t middle = size_t(std::lower_bound(green_.begin(), green_.end(), g) - green_.begin());
  for (size_t k = middle; k < 256; ++k) {
    const double dg = g - green_[k];
    if (dg * dg > best) break;
    offer(k);
  }
  for (size_t k = middle; k-- > 0;) {
    const double dg = g - green_[k];
    if (dg * dg > best) break;
    offer(k);
  }
  return at;
}

PaletteBuilder::PaletteBuilder() : impl_(std::make_unique<Impl>()) {
  impl_->attr = liq_attr_create();
  if (impl_->attr != nullptr) {
    liq_set_max_colors(impl_->attr, 256);
    // The movie keeps 6 bits a component; the quantiser need not tell finer shades apart.
    liq_set_min_posterization(impl_->attr, 2);
    liq_set_speed(impl_->attr, 4);
    impl_->histogram = liq_histogram_create(impl_->attr);
  }
}

PaletteBuilder::~PaletteBuilder() {
  if (impl_->histogram != nullptr) liq_histogram_destroy(impl_->histogram);
  if (impl_->attr != nullptr) liq_attr_destroy(impl_->attr);
}

void PaletteBuilder::Add(const Image& image) {
  if (impl_->histogram == nullptr) return;
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> rgba = HalfRgba(image, &w, &h);
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const size_t cell = size_t(rgba[i] >> 2) << 12 | size_t(rgba[i + 1] >> 2) << 6 | size_t(rgba[i + 2] >> 2);
    ++impl_->counts[cell];
    for (int k = 0; k < 3; ++k) impl_->sums[cell][size_t(k)] += rgba[i + size_t(k)];
  }
  liq_image* img = liq_image_create_rgba(impl_->attr, rgba.data(), static_cast<int>(w), static_cast<int>(h), 0);
  if (img == nullptr) return;
  // The histogram copies the colours, so the picture may go at once.
  (void)liq_histogram_add_image(impl_->histogram, impl_->attr, img);
  liq_image_destroy(img);
}

bool PaletteBuilder::Build(Palette* palette, std::string* error) {
  liq_result* result = nullptr;
  if (impl_->histogram == nullptr ||
      liq_histogram_quantize(impl_->histogram, impl_->attr, &result) != LIQ_OK || result == nullptr) {
    *error = "the colour quantiser failed";
    return false;
  }
  const liq_palette* p = liq_get_palette(result);
  *palette = Palette{};
  for (unsigned i = 0; i < 256; ++i) {
    // Unused entries repeat the first colour, so no stray colour enters the movie.
    const liq_color c = p->count > 0 ? p->entries[i < p->count ? i : 0] : liq_color{0, 0, 0, 255};
    const uint8_t six[3] = {ToSix(c.r), ToSix(c.g), ToSix(c.b)};
    for (int k = 0; k < 3; ++k) {
      palette->six[3 * i + k] = six[k];
      palette->shown[3 * i + k] = ShownComponent(six[k]);
    }
  }
  liq_result_destroy(result);
  Refine(impl_->counts, impl_->sums, palette);
  return true;
}

struct PaletteMapper::Impl {
  liq_attr* attr = nullptr;
  liq_result* result = nullptr;  // for dithering, made at first use
};

PaletteMapper::PaletteMapper(const Palette& palette)
    : impl_(std::make_unique<Impl>()), palette_(palette), middles_(1u << 18, 0xFFFF) {}

PaletteMapper::~PaletteMapper() {
  if (impl_->result != nullptr) liq_result_destroy(impl_->result);
  if (impl_->attr != nullptr) liq_attr_destroy(impl_->attr);
}

uint8_t PaletteMapper::Nearest(int red, int green, int blue) {
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  const size_t key = size_t(red >> 2) << 12 | size_t(green >> 2) << 6 | size_t(blue >> 2);
  if (cells_.empty()) cells_.assign(1u << 18, kUnknown);
  if (cells_[key] == kUnknown) {
    // An entry can be nearest to a colour of the cell only if its least
    // distance to the cell is within the greatest distance of some entry to it.
    const int lo[3] = {red & ~3, green & ~3, blue & ~3};
    int bound = INT_MAX;
    int least[256];
    for (int i = 0; i < 256; ++i) {
      int near = 0, far = 0;
      for (int k = 0; k < 3; ++k) {
        const int v = palette_.shown[3 * i + k];
        const int below = lo[k] - v, above = v - (lo[k] + 3);
        const int d = below > 0 ? below : above > 0 ? above : 0;
        const int f = std::max(std::abs(v - lo[k]), std::abs(v - lo[k] - 3));
        near += d * d;
        far += f * f;
      }
      least[i] = near;
      bound = std::min(bound, far);
    }
    cells_[key] = static_cast<uint32_t>(candidates_.size());
    candidates_.push_back(0);
    for (int i = 0; i < 256; ++i) {
      if (least[i] > bound) continue;
      candidates_.push_back(static_cast<uint8_t>(i));
      ++candidates_[cells_[key]];
    }
  }
  const uint8_t* list = &candidates_[cells_[key]];
  // The cell's list holds its nearest entry, so it is never empty; a length
  // of 256 is stored as 0.
  const int count = list[0] == 0 ? 256 : list[0];
  if (count == 1) return list[1];
  int best = INT_MAX, best_index = 0;
  for (int j = 1; j <= count; ++j) {
    const uint8_t* c = &palette_.shown[3 * list[j]];
    const int dr = red - c[0], dg = green - c[1], db = blue - c[2];
    const int d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      best_index = list[j];
    }
  }
  return static_cast<uint8_t>(best_index);
}

uint8_t PaletteMapper::NearestToCell(int red, int green, int blue) {
  red = std::clamp(red, 0, 255);
  green = std::clamp(green, 0, 255);
  blue = std::clamp(blue, 0, 255);
  const size_t key = size_t(red >> 2) << 12 | size_t(green >> 2) << 6 | size_t(blue >> 2);
  if (middles_[key] != 0xFFFF) return static_cast<uint8_t>(middles_[key]);
  const int best_index = NearestEntryPlain(palette_, (red & ~3) + 2, (green & ~3) + 2, (blue & ~3) + 2);
  middles_[key] = static_cast<uint16_t>(best_index);
  return static_cast<uint8_t>(best_index);
}

void PaletteMapper::Map(const Image& image, bool dither, bool exact, std::vector<uint8_t>* indices) {
  const size_t n = size_t{image.width} * image.height;
  indices->resize(n);
  if (dither) {
    if (impl_->attr == nullptr) {
      impl_->attr = liq_attr_create();
      if (impl_->attr != nullptr) {
        // A histogram of exactly the palette's colours gives a result whose
        // palette is this one, entry for entry, to remap with.
        liq_set_max_colors(impl_->attr, 256);
        liq_histogram* h = liq_histogram_create(impl_->attr);
        if (h != nullptr) {
          for (int i = 0; i < 256; ++i) {
            (void)liq_histogram_add_fixed_color(
                h, liq_color{palette_.shown[3 * i], palette_.shown[3 * i + 1], palette_.shown[3 * i + 2], 255}, 0);
          }
          // The quantiser refuses a histogram of fixed colours alone; one
          // ordinary entry, itself a palette colour, changes nothing else.
          const liq_histogram_entry entry{liq_color{palette_.shown[0], palette_.shown[1], palette_.shown[2], 255}, 1};
          if (liq_histogram_add_colors(h, impl_->attr, &entry, 1, 0) != LIQ_OK ||
              liq_histogram_quantize(h, impl_->attr, &impl_->result) != LIQ_OK) {
            impl_->result = nullptr;
          }
          liq_histogram_destroy(h);
        }
        if (impl_->result != nullptr) liq_set_dithering_level(impl_->result, 1.0f);
      }
    }
    if (impl_->result != nullptr) {
      std::vector<uint8_t> rgba(n * 4);
      for (size_t i = 0; i < n; ++i) {
        rgba[4 * i] = image.rgb[3 * i];
        rgba[4 * i + 1] = image.rgb[3 * i + 1];
        rgba[4 * i + 2] = image.rgb[3 * i + 2];
        rgba[4 * i + 3] = 255;
      }
      liq_image* img = liq_image_create_rgba(impl_->attr, rgba.data(), static_cast<int>(image.width),
                                             static_cast<int>(image.height), 0);
      if (img != nullptr && liq_write_remapped_image(impl_->result, img, indices->data(), n) == LIQ_OK) {
        liq_image_destroy(img);
        // The quantiser may reorder fixed colours: translate its indices to
        // ours, by exact colour (the cached search is by 6-bit cell).
        const liq_palette* p = liq_get_palette(impl_->result);
        uint8_t to_ours[256] = {};
        for (unsigned i = 0; i < p->count && i < 256; ++i) {
          const liq_color& c = p->entries[i];
          to_ours[i] = static_cast<uint8_t>(NearestEntryPlain(palette_, c.r, c.g, c.b));
        }
        for (uint8_t& v : *indices) v = to_ours[v];
        return;
      }
      if (img != nullptr) liq_image_destroy(img);
    }
  }
  const uint8_t* p = image.rgb.data();
  if (exact) {
    for (size_t i = 0; i < n; ++i) (*indices)[i] = Nearest(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  } else {
    for (size_t i = 0; i < n; ++i) (*indices)[i] = NearestToCell(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
  }
}

}  // namespace zfxenc

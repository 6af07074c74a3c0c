/*
 * Resamples 8-bit RGB pictures: Shoot maps each output pixel back to a source position, has Sample
 * add bilinear readings around it to a running sum, then averages, scales and rounds that.
 */
#include "tools/zfxenc/camera.h"

#include <algorithm>
#include <cmath>

namespace zfxenc {
namespace {

// Adds to `out`, so the caller zeroes it first. Whole coordinates are pixel centres; the picture
// must not be empty, since width - 1 is unsigned.
void Sample(const Image& s, double x, double y, double out[3]) {
  x = std::clamp(x, 0.0, double(s.width - 1));
  y = std::clamp(y, 0.0, double(s.height - 1));
  const auto x0 = static_cast<uint32_t>(x), y0 = static_cast<uint32_t>(y);
  const uint32_t x1 = std::min(x0 + 1, s.width - 1), y1 = std::min(y0 + 1, s.height - 1);
  const double fx = x - x0, fy = y - y0;
  const uint8_t* p00 = &s.rgb[(size_t{y0} * s.width + x0) * 3];
  const uint8_t* p01 = &s.rgb[(size_t{y0} * s.width + x1) * 3];
  const uint8_t* p10 = &s.rgb[(size_t{y1} * s.width + x0) * 3];
  const uint8_t* p11 = &s.rgb[(size_t{y1} * s.width + x1) * 3];
  for (int k = 0; k < 3; ++k) {
    out[k] += (p00[k] * (1 - fx) + p01[k] * fx) * (1 - fy) + (p10[k] * (1 - fx) + p11[k] * fx) * fy;
  }
}

}  // namespace

Image Shoot(const Image& source, const View& view, uint32_t width, uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgb.resize(size_t{width} * height * 3);
  // Puts the samples at the centres of the pixel's four quarters: at scale 2, half a source pixel
  // either way.
  const double q = view.scale / 4;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // With width 640, scale 1 and centre_x 320, x = 0 gives exactly 0, source pixel 0.
      const double sx = view.centre_x + (x + 0.5 - width / 2.0) * view.scale - 0.5;
      const double sy = view.centre_y + (y + 0.5 - height / 2.0) * view.scale - 0.5;
      double sum[3] = {0, 0, 0};
      Sample(source, sx - q, sy - q, sum);
      Sample(source, sx + q, sy - q, sum);
      Sample(source, sx - q, sy + q, sum);
      Sample(source, sx + q, sy + q, sum);
      for (int k = 0; k < 3; ++k) {
        out.rgb[(size_t{y} * width + x) * 3 + k] =
            static_cast<uint8_t>(std::clamp(std::lround(sum[k] / 4 * view.brightness), 0l, 255l));
      }
    }
  }
  return out;
}

Image Blend(const Image& a, const Image& b, double t) {
  Image out = a;
  // Where b is shorter, the rest stays as in a. t must lie in 0 to 1, as nothing clamps the
  // result.
  for (size_t i = 0; i < out.rgb.size() && i < b.rgb.size(); ++i) {
    out.rgb[i] = static_cast<uint8_t>(std::lround(a.rgb[i] * (1 - t) + b.rgb[i] * t));
  }
  return out;
}

}  // namespace zfxenc

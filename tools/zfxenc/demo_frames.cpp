// zfxdemoframes PHOTO.png OUTDIR: the pictures of the built-in sample movie,
// OUTDIR/0000.png on: ten seconds at 15 frames per second of a camera moving
// over the photograph (a pan, a zoom in with a fade to black and back, a zoom
// out).
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "tools/zfxenc/camera.h"

namespace {

constexpr int kFrames = 150;

double Ease(double t) { return 0.5 - 0.5 * std::cos(std::numbers::pi * t); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zfxdemoframes PHOTO.png OUTDIR\n");
    return 1;
  }
  zfxenc::Image photo;
  std::string error;
  if (!zfxenc::ReadImage(argv[1], &photo, &error)) {
    std::fprintf(stderr, "zfxdemoframes: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const double w = photo.width, h = photo.height;
  // The view 640 pixels wide covers this much of the photograph at the widest.
  const double wide = std::min(w / 640.0, h / 480.0);
  for (int f = 0; f < kFrames; ++f) {
    zfxenc::View v;
    if (f < 60) {  // pan left to right across the lower part
      const double t = Ease(f / 59.0);
      v.scale = wide * 0.6;
      v.centre_x = 320 * v.scale + t * (w - 640 * v.scale);
      v.centre_y = h * 0.55;
    } else if (f < 110) {  // zoom in on the middle
      const double t = Ease((f - 60) / 49.0);
      v.scale = wide * (0.6 - 0.4 * t);
      v.centre_x = (w - 320 * wide * 0.6) * (1 - t) + w * 0.7 * t;
      v.centre_y = h * 0.55 * (1 - t) + h * 0.42 * t;
    } else {  // zoom back out
      const double t = Ease((f - 110) / 39.0);
      v.scale = wide * (0.2 + 0.8 * t);
      v.centre_x = w * 0.7 * (1 - t) + w / 2 * t;
      v.centre_y = h * 0.42 * (1 - t) + h / 2 * t;
    }
    // Fade to black over frames 90 to 104 and back over 105 to 119.
    if (f >= 90 && f < 105) v.brightness = 1 - (f - 89) / 15.0;
    if (f >= 105 && f < 120) v.brightness = (f - 104) / 15.0;
    const zfxenc::Image frame = zfxenc::Shoot(photo, v, 640, 480);
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.png", f);
    if (!zfxenc::WritePng(std::string(argv[2]) + name, frame, &error)) {
      std::fprintf(stderr, "zfxdemoframes: %s%s: %s\n", argv[2], name, error.c_str());
      return 1;
    }
  }
  return 0;
}

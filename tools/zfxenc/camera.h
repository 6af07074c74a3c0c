// A camera over a still picture: views of it panned, zoomed and faded, for
// the demo movie and the encoder's benchmark sequences.
#pragma once

#include <cstdint>

#include "tools/zfxenc/image.h"

namespace zfxenc {

struct View {
  double centre_x = 0, centre_y = 0;  // in source pixels
  double scale = 1;                   // source pixels per output pixel
  double brightness = 1;              // 0 black .. 1 as shot
};

// A width x height picture of `source` seen through `view`; each output pixel
// averages four samples, so zooming out does not flicker. Outside the source
// the edge pixels continue.
Image Shoot(const Image& source, const View& view, uint32_t width, uint32_t height);

// a and b blended: 0 gives a, 1 gives b.
Image Blend(const Image& a, const Image& b, double t);

}  // namespace zfxenc

// Pictures for the encoder's tests: synthetic scenes built to call for every
// block type, and camera moves over a real photograph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zfxenc/encoder.h"

namespace zfxtest {

// `frames` pictures of width x height: flat areas, checkerboards, two- and
// four-colour patterns, noise, a texture repeating every 11 pixels, a still
// band, the whole picture drifting by (3, 2) a frame and a patch jumping by
// (40, -24), and a cut to a new scene at frame cut (none when cut >= frames).
std::vector<zfxenc::Image> SyntheticScenes(uint32_t width, uint32_t height, int frames, int cut, uint32_t seed);

// A pan over a photograph of the system's (mate-backgrounds), `frames` long;
// empty when the photograph cannot be read.
std::vector<zfxenc::Image> PhotoPan(uint32_t width, uint32_t height, int frames);

// Encodes in process; fills the decoder's frames and their palettes as the
// encoder predicts them.
struct Encoded {
  zfxenc::EncodeResult result;
  std::vector<uint8_t> movie;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<zfxenc::Palette> palettes;
};
Encoded EncodeFrames(const std::vector<zfxenc::Image>& pictures, const zfxenc::EncoderOptions& options,
                     const zfxenc::Sound* sound = nullptr);

}  // namespace zfxtest

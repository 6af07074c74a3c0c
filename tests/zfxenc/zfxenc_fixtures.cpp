/*
 * Builds picture sequences for encoder tests and runs them through the encoder in memory. The
 * synthetic sequence cuts moving windows out of two larger random canvases, while the photographic
 * one shoots views of an image that is converted once and then kept for the whole process. The
 * encoding helper feeds such a sequence to the encoder through callbacks, collects what the
 * encoder reports for each frame, and reads the finished movie back from a temporary stream.
 */
#include "tests/zfxenc/zfxenc_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tools/zfxenc/camera.h"

namespace zfxtest {

std::vector<zfxenc::Image> SyntheticScenes(uint32_t width, uint32_t height, int frames, int cut, uint32_t seed) {
  // A canvas larger than the picture, so the drift reveals new content.
  const uint32_t cw = width + 128, ch = height + 128;
  // One generator serves both canvases, so the second depends on how many values the first drew.
  // Adding or reordering a draw changes every later pixel, even with the same seed.
  std::mt19937 rng(seed);
  const auto canvas_for = [&](int scene) {
    zfxenc::Image c;
    c.width = cw;
    c.height = ch;
    c.rgb.resize(size_t{cw} * ch * 3);
    std::uniform_int_distribution<int> byte(0, 255);
    uint8_t colours[8][3];
    for (auto& col : colours) {
      for (auto& v : col) v = static_cast<uint8_t>(byte(rng));
    }
    if (scene == 1) {
      // Maps the first component into 128 .. 255 (0 becomes 255, 255 becomes 128), so the second
      // scene's palette leans towards high values there.
      for (auto& col : colours) col[0] = static_cast<uint8_t>(255 - col[0] / 2);
    }
    for (uint32_t y = 0; y < ch; ++y) {
      for (uint32_t x = 0; x < cw; ++x) {
        // Cells are 40 pixels square, and each row of cells shifts the sequence by 3: x = 80, y =
        // 40 gives (2 + 3) % 7 = 5.
        const uint32_t region = (x / 40 + (y / 40) * 3) % 7;
        uint8_t* p = &c.rgb[(size_t{y} * cw + x) * 3];
        const uint8_t* pick = colours[0];
        switch (region) {
          case 0: pick = colours[1]; break;                                         // flat
          case 1: pick = colours[((x + y) & 1) ? 2 : 3]; break;                     // checkerboard
          case 2: pick = colours[(x * 7 + y * 3) % 5 < 2 ? 4 : 5]; break;           // two colours
          case 3: pick = colours[((x / 2) ^ (y / 3)) & 3]; break;                   // four colours
          case 4: pick = colours[(x % 11 < 5) ? 6 : ((y % 11) < 4 ? 7 : 2)]; break;  // texture of period 11
          case 5: pick = colours[((x / 4) + (y / 4)) % 2 ? 1 : 5]; break;           // squares
          default: break;
        }
        for (int k = 0; k < 3; ++k) p[k] = pick[k];
        if (region == 6) {
          for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(byte(rng));  // noise
        }
      }
    }
    return c;
  };
  // Braced initialisers run left to right, so scene 0 always draws from the generator first.
  const zfxenc::Image canvases[2] = {canvas_for(0), canvas_for(1)};
  std::vector<zfxenc::Image> out;
  for (int f = 0; f < frames; ++f) {
    const zfxenc::Image& c = canvases[f >= cut ? 1 : 0];
    // The motion count restarts at the cut, so the new scene begins at its canvas origin.
    const int g = f >= cut ? f - cut : f;
    zfxenc::Image im;
    im.width = width;
    im.height = height;
    im.rgb.resize(size_t{width} * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        // The top band stands still; the rest drifts; a patch jumps.
        uint32_t sx = x + 3 * uint32_t(g), sy = y + 2 * uint32_t(g);
        if (y < 24) sx = x, sy = y;
        const bool in_patch = x >= 64 && x < 128 && y >= 64 && y < 112;
        // The source row offset runs 100, 76, 52, 28 and then returns to 100, as g % 4 wraps. It
        // never falls below 28, so the unsigned sum cannot go under zero.
        if (in_patch) sx = (x + 40 * uint32_t(g)) % cw, sy = (y + 100 - 24 * (uint32_t(g) % 4)) % ch;
        // The modulo keeps long sequences inside the canvas: with 128 spare columns and 3 per
        // frame, the right edge first wraps at g = 43.
        std::copy_n(&c.rgb[(size_t{sy % ch} * cw + sx % cw) * 3], 3, &im.rgb[(size_t{y} * width + x) * 3]);
      }
    }
    out.push_back(std::move(im));
  }
  return out;
}

std::vector<zfxenc::Image> PhotoPan(uint32_t width, uint32_t height, int frames) {
  static zfxenc::Image photo;
  // The decoded photograph is kept between calls. If the conversion command fails, it stays empty
  // and the next call tries again.
  if (photo.rgb.empty()) {
    // The process id keeps test processes running at the same time from sharing a file.
    const std::filesystem::path png = std::filesystem::temp_directory_path() /
                                      ("zfxenc-test-garden-" + std::to_string(getpid()) + ".png");
    const std::string command = "convert /usr/share/backgrounds/mate/nature/Garden.jpg -resize 1280x '" +
                                png.string() + "'";
    std::string error;
    if (std::system(command.c_str()) != 0 || !zfxenc::ReadImage(png.string(), &photo, &error)) return {};
    std::filesystem::remove(png);
  }
  std::vector<zfxenc::Image> out;
  for (int f = 0; f < frames; ++f) {
    zfxenc::View v;
    // The scale shrinks by 0.02 a frame and stays above zero only while f is below 50.
    v.scale = 1.0 - 0.02 * f;
    v.centre_x = photo.width / 2.0 + 9.0 * f;
    v.centre_y = photo.height / 2.0 - 2.0 * f;
    out.push_back(zfxenc::Shoot(photo, v, width, height));
  }
  return out;
}

Encoded EncodeFrames(const std::vector<zfxenc::Image>& pictures, const zfxenc::EncoderOptions& options,
                     const zfxenc::Sound* sound) {
  Encoded e;
  zfxenc::FrameSource source;
  source.count = pictures.size();
  source.read = [&](size_t i, zfxenc::Image* image, std::string*) {
    *image = pictures[i];
    return true;
  };
  source.name = [](size_t i) { return "picture " + std::to_string(i); };
  zfxenc::EncoderHooks hooks;
  // Both vectors grow together, so frames[i] and palettes[i] belong to the same callback.
  hooks.frame_done = [&](size_t, const std::vector<uint8_t>& pixels, const zfxenc::Palette& palette) {
    e.frames.push_back(pixels);
    e.palettes.push_back(palette);
  };
  std::FILE* f = std::tmpfile();
  // Without a temporary file the caller gets a default result and no frames or movie bytes.
  if (f == nullptr) return e;
  e.result = zfxenc::Encode(source, sound, options, f, hooks);
  // A stream open for both writing and reading must be flushed or repositioned before the
  // direction changes. Whatever was written is read back whatever the result says, so callers have
  // to look at the result themselves.
  std::fflush(f);
  std::rewind(f);
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) e.movie.insert(e.movie.end(), buf, buf + n);
  std::fclose(f);
  return e;
}

}  // namespace zfxtest

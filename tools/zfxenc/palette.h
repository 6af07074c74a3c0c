// Palettes chosen for the pictures of a scene (libimagequant), and the
// mapping of pictures to them. A movie stores 6-bit components; what a player
// shows is each component widened to 8 bits as (v << 2) | (v >> 4), and all
// distances here are measured on those shown colours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/zfxenc/image.h"

namespace zfxenc {

struct Palette {
  std::array<uint8_t, 768> six{};    // as the palette record carries it
  std::array<uint8_t, 768> shown{};  // as a player shows it
};

// Widens a 6-bit component as a player does.
inline uint8_t ShownComponent(uint8_t six) { return static_cast<uint8_t>((six << 2) | (six >> 4)); }

// The entry whose shown colour is nearest (r, g, b) by squared error; of
// equals the lowest index. The plain search tries all 256.
int NearestEntryPlain(const Palette& palette, double r, double g, double b);

// The same search over the entries ordered by shown green, outwards from the
// colour's green, stopping on each side once green alone is too far. The
// palette must outlive it and stay as it was.
class GreenOrder {
 public:
  explicit GreenOrder(const Palette& palette);
  int Nearest(double r, double g, double b) const;

 private:
  const Palette& palette_;
  std::array<uint8_t, 256> order_;
  std::array<double, 256> green_;
};

// Collects the pictures of one scene, then quantises them to 256 colours.
class PaletteBuilder {
 public:
  PaletteBuilder();
  ~PaletteBuilder();
  PaletteBuilder(const PaletteBuilder&) = delete;
  PaletteBuilder& operator=(const PaletteBuilder&) = delete;

  void Add(const Image& image);
  // False with *error when the quantiser fails (out of memory).
  [[nodiscard]] bool Build(Palette* palette, std::string* error);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Maps pictures to a palette: nearest shown colour, or libimagequant's
// error-diffusion dithering.
class PaletteMapper {
 public:
  explicit PaletteMapper(const Palette& palette);
  ~PaletteMapper();
  PaletteMapper(const PaletteMapper&) = delete;
  PaletteMapper& operator=(const PaletteMapper&) = delete;

  // The entry nearest to a colour, exactly: the lowest index among equals.
  // Components are taken to 0 to 255.
  uint8_t Nearest(int red, int green, int blue);
  // The entry nearest to the middle of the colour's cell of 4 x 4 x 4 colours:
  // quicker, for a caller that measures the entry's error itself.
  uint8_t NearestToCell(int red, int green, int blue);
  // One index per pixel. Without dithering each pixel takes its nearest entry,
  // or with `exact` false the one nearest to the middle of its cell (quicker,
  // and a little off where entries lie close together).
  void Map(const Image& image, bool dither, bool exact, std::vector<uint8_t>* indices);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Palette palette_;
  // For each cell of 4 x 4 x 4 colours (6 bits a component), where its list
  // of candidates starts in `candidates_`, or kUnknown until asked (the
  // table itself is made at the first exact look-up). A list is
  // its length (256 as 0), then in index order every entry that distance
  // bounds leave able to be nearest to some colour of the cell: a few.
  static constexpr uint32_t kUnknown = UINT32_MAX;
  std::vector<uint32_t> cells_;
  std::vector<uint8_t> candidates_;
  // The entry nearest to the middle of each cell, 0xFFFF until asked.
  std::vector<uint16_t> middles_;
};

}  // namespace zfxenc

// Builder of the decoding map and block data of one 8-bit block-coded frame.
// Blocks are added in the decoder's scan order (block rows from the top, left
// to right); every two blocks make one map byte, the first block in the low
// nibble. Each helper appends the block's type nibble and exactly the data
// bytes that type takes, in the order the decoder reads them. The helpers do
// not check the colour orderings that select a sub-mode: the caller picks the
// colours, so a test can also build the other mode or a broken frame.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace moviebuilder {

enum class BlockType : uint8_t {
  CopyPrevious = 0,
  Unchanged = 1,
  CopyAhead = 2,
  CopyBehind = 3,
  CopyPreviousNear = 4,
  CopyPreviousFar = 5,
  SkipRun = 6,
  TwoColour = 7,
  TwoColourSplit = 8,
  FourColour = 9,
  FourColourSplit = 10,
  Raw = 11,
  RawDoubled = 12,
  FourSquares = 13,
  Fill = 14,
  Dither = 15,
};

// One quadrant of TwoColourSplit: colours a and b, bit i of `bits` picks b for
// pixel (i mod 4, i div 4) of the quadrant.
struct TwoColourQuadrant {
  uint8_t a = 0, b = 0;
  uint16_t bits = 0;
};
// One half of TwoColourSplit: 32 pattern bits, bit i picks b.
struct TwoColourHalf {
  uint8_t a = 0, b = 0;
  uint32_t bits = 0;
};
// One quadrant of FourColourSplit: four colours, pattern byte k is quadrant row
// k, 2-bit field f of it is column f.
struct FourColourQuadrant {
  std::array<uint8_t, 4> colours{};
  std::array<uint8_t, 4> rows{};
};
// One half of FourColourSplit: four colours and eight pattern bytes.
struct FourColourHalf {
  std::array<uint8_t, 4> colours{};
  std::array<uint8_t, 8> pattern{};
};

class BlockData {
 public:
  // Copy types.
  BlockData& CopyPrevious() { return Block(BlockType::CopyPrevious, {}); }
  BlockData& Unchanged() { return Block(BlockType::Unchanged, {}); }
  BlockData& CopyAhead(uint8_t vector) { return Block(BlockType::CopyAhead, {vector}); }
  BlockData& CopyBehind(uint8_t vector) { return Block(BlockType::CopyBehind, {vector}); }
  // dx, dy in -8 .. 7.
  BlockData& CopyPreviousNear(int dx, int dy);
  BlockData& CopyPreviousFar(int8_t dx, int8_t dy);

  // A skip-run map byte: 2 x (count + 2) blocks left unchanged, count 0 .. 15.
  // Starts at a pair boundary.
  BlockData& SkipRun(uint8_t count);

  // TwoColour, per pixel (p0 <= p1 selects it; 10 bytes): row y of the block is
  // rows[y], bit x set = p1.
  BlockData& TwoColour(uint8_t p0, uint8_t p1, const std::array<uint8_t, 8>& rows);
  // TwoColour, 2 x 2 squares (p0 > p1 selects it; 4 bytes): bit i colours the
  // square in square column i mod 4, square row i div 4.
  BlockData& TwoColourSquares(uint8_t p0, uint8_t p1, uint16_t bits);
  // Quadrants top-left, bottom-left, top-right, bottom-right (16 bytes; the
  // first quadrant's a <= b selects the mode).
  BlockData& TwoColourQuadrants(const std::array<TwoColourQuadrant, 4>& quadrants);
  // Two halves (12 bytes; first.a > first.b selects the mode; second.a <= second.b
  // splits left/right, otherwise top/bottom).
  BlockData& TwoColourHalves(const TwoColourHalf& first, const TwoColourHalf& second);

  // FourColour: the colours then the pattern bytes; the orderings of c0/c1 and
  // c2/c3 select the layout, which takes 16, 4 or 8 pattern bytes.
  BlockData& FourColour(const std::array<uint8_t, 4>& colours, std::span<const uint8_t> pattern);
  BlockData& FourColour(const std::array<uint8_t, 4>& colours, std::initializer_list<uint8_t> pattern) {
    return FourColour(colours, std::span<const uint8_t>(pattern.begin(), pattern.size()));
  }
  BlockData& FourColourQuadrants(const std::array<FourColourQuadrant, 4>& quadrants);
  BlockData& FourColourHalves(const FourColourHalf& first, const FourColourHalf& second);

  // Plain types.
  BlockData& Raw(const std::array<uint8_t, 64>& pixels);
  BlockData& RawDoubled(const std::array<uint8_t, 16>& pixels);
  // Squares top-left, top-right, bottom-left, bottom-right.
  BlockData& FourSquares(uint8_t top_left, uint8_t top_right, uint8_t bottom_left, uint8_t bottom_right) {
    return Block(BlockType::FourSquares, {top_left, top_right, bottom_left, bottom_right});
  }
  BlockData& Fill(uint8_t colour) { return Block(BlockType::Fill, {colour}); }
  BlockData& Dither(uint8_t a, uint8_t b) { return Block(BlockType::Dither, {a, b}); }

  // Any type nibble with any data bytes.
  BlockData& Block(BlockType type, std::span<const uint8_t> bytes);
  BlockData& Block(BlockType type, std::initializer_list<uint8_t> bytes) {
    return Block(type, std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }
  // Raw map byte (pair boundary) and raw data bytes, for broken frames.
  BlockData& MapByte(uint8_t byte);
  BlockData& DataBytes(std::initializer_list<uint8_t> bytes);

  // A pending single block is closed with an Unchanged right block.
  std::vector<uint8_t> Map() const;
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  void Nibble(uint8_t nibble);

  std::vector<uint8_t> map_;
  std::vector<uint8_t> data_;
  std::optional<uint8_t> pending_low_;
};

}  // namespace moviebuilder

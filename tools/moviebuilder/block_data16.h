// Builder of the decoding map and block data of one hi-colour block-coded
// frame. As for BlockData, blocks come in scan order and every two make one
// map byte, the first in the low nibble. Each helper appends the block's
// bytes to the stream its type reads: the vector stream for the one-byte
// vectors of types 2, 3 and 4, the main stream for everything else. Colours
// are 16-bit words; the helpers write them as given, so the caller sets the
// bit-15 flags that choose a layout.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

namespace moviebuilder {

class BlockData16 {
 public:
  BlockData16& CopyPrevious() { return Block(0, {}, {}); }
  BlockData16& Unchanged() { return Block(1, {}, {}); }
  BlockData16& CopyAhead(uint8_t vector) { return Block(2, {}, {vector}); }
  BlockData16& CopyBehind(uint8_t vector) { return Block(3, {}, {vector}); }
  // dx, dy in -8 .. 7.
  BlockData16& CopyPreviousNear(int dx, int dy);
  BlockData16& CopyPreviousFar(int8_t dx, int8_t dy);
  BlockData16& CopyFar(int8_t dx, int8_t dy);
  // Flag of a clear: row y of the block is rows[y], bit x set = b (12 bytes).
  BlockData16& TwoColour(uint16_t a, uint16_t b, const std::array<uint8_t, 8>& rows);
  // Flag of a set (bit 15 of a is the caller's): 2 x 2 squares, bit i colours
  // square column i mod 4, square row i div 4 (6 bytes).
  BlockData16& TwoColourSquares(uint16_t a, uint16_t b, uint16_t bits);
  BlockData16& Raw(const std::array<uint16_t, 64>& pixels);
  BlockData16& RawDoubled(const std::array<uint16_t, 16>& pixels);
  // Squares top-left, top-right, bottom-left, bottom-right.
  BlockData16& FourSquares(uint16_t top_left, uint16_t top_right, uint16_t bottom_left, uint16_t bottom_right);
  BlockData16& Fill(uint16_t colour);
  // Type 15: no defined picture, no bytes.
  BlockData16& Type15() { return Block(15, {}, {}); }

  // Any type nibble with any bytes for each stream.
  BlockData16& Block(uint8_t type, std::span<const uint8_t> main, std::span<const uint8_t> vectors);
  BlockData16& Block(uint8_t type, std::initializer_list<uint8_t> main, std::initializer_list<uint8_t> vectors) {
    return Block(type, std::span<const uint8_t>(main.begin(), main.size()),
                 std::span<const uint8_t>(vectors.begin(), vectors.size()));
  }

  // A pending single block is closed with an Unchanged right block.
  std::vector<uint8_t> Map() const;
  // The u16 vector-stream offset (2 + the main stream's size, unless given),
  // the main stream, then the vector stream.
  std::vector<uint8_t> Data(std::optional<uint16_t> vector_offset = {}) const;

 private:
  std::vector<uint8_t> map_;
  std::vector<uint8_t> main_;
  std::vector<uint8_t> vectors_;
  std::optional<uint8_t> pending_low_;
};

}  // namespace moviebuilder

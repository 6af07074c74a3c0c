/*
 * Assembles two byte streams for one frame, a map of 4-bit block types and the data those types
 * consume. The block helpers serialise their arguments and pass them to Block, which adds one
 * nibble and appends the data. Nibble holds the first type of a pair until the second arrives, and
 * whole map bytes go through MapByte, which first completes an open pair. Call order is therefore
 * block order, and both streams must advance together.
 */
#include "tools/moviebuilder/block_data.h"

namespace moviebuilder {

// Each component is stored with a bias of 8, dx in the low nibble and dy in the high one: (-3, 2)
// gives 0xA5. Values outside the range wrap, so dx = 8 is stored like -8.
BlockData& BlockData::CopyPreviousNear(int dx, int dy) {
  const uint8_t byte = static_cast<uint8_t>(((dy + 8) & 15) << 4 | ((dx + 8) & 15));
  return Block(BlockType::CopyPreviousNear, {byte});
}

// Each component keeps its two's complement byte, so -1 is written as 0xFF.
BlockData& BlockData::CopyPreviousFar(int8_t dx, int8_t dy) {
  return Block(BlockType::CopyPreviousFar, {static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)});
}

// The count takes the nibble that would hold a second type, so this needs a whole map byte: count
// 3 gives 0x36 and covers 10 blocks. Only the low four bits of count survive. With a block
// pending, MapByte adds an Unchanged block first, which moves the run one block along.
BlockData& BlockData::SkipRun(uint8_t count) { return MapByte(static_cast<uint8_t>((count & 15) << 4 | 6)); }

BlockData& BlockData::TwoColour(uint8_t p0, uint8_t p1, const std::array<uint8_t, 8>& rows) {
  std::vector<uint8_t> bytes{p0, p1};
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  return Block(BlockType::TwoColour, bytes);
}

// The 16 bits go out low byte first, so 0x8001 becomes 01 80.
BlockData& BlockData::TwoColourSquares(uint8_t p0, uint8_t p1, uint16_t bits) {
  return Block(BlockType::TwoColour,
               {p0, p1, static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)});
}

BlockData& BlockData::TwoColourQuadrants(const std::array<TwoColourQuadrant, 4>& quadrants) {
  std::vector<uint8_t> bytes;
  for (const TwoColourQuadrant& q : quadrants) {
    bytes.insert(bytes.end(), {q.a, q.b, static_cast<uint8_t>(q.bits), static_cast<uint8_t>(q.bits >> 8)});
  }
  return Block(BlockType::TwoColourSplit, bytes);
}

// Each half takes six bytes, its two colours and then its bits from the lowest byte up: 0x04030201
// is written as 01 02 03 04.
BlockData& BlockData::TwoColourHalves(const TwoColourHalf& first, const TwoColourHalf& second) {
  std::vector<uint8_t> bytes;
  for (const TwoColourHalf* h : {&first, &second}) {
    bytes.push_back(h->a);
    bytes.push_back(h->b);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(h->bits >> shift));
  }
  return Block(BlockType::TwoColourSplit, bytes);
}

// The pattern length is not compared with the layout the colours select, so a mismatch shifts the
// data of every later block.
BlockData& BlockData::FourColour(const std::array<uint8_t, 4>& colours, std::span<const uint8_t> pattern) {
  std::vector<uint8_t> bytes(colours.begin(), colours.end());
  bytes.insert(bytes.end(), pattern.begin(), pattern.end());
  return Block(BlockType::FourColour, bytes);
}

// Four quadrants of eight bytes each make 32 data bytes.
BlockData& BlockData::FourColourQuadrants(const std::array<FourColourQuadrant, 4>& quadrants) {
  std::vector<uint8_t> bytes;
  for (const FourColourQuadrant& q : quadrants) {
    bytes.insert(bytes.end(), q.colours.begin(), q.colours.end());
    bytes.insert(bytes.end(), q.rows.begin(), q.rows.end());
  }
  return Block(BlockType::FourColourSplit, bytes);
}

BlockData& BlockData::FourColourHalves(const FourColourHalf& first, const FourColourHalf& second) {
  std::vector<uint8_t> bytes;
  for (const FourColourHalf* h : {&first, &second}) {
    bytes.insert(bytes.end(), h->colours.begin(), h->colours.end());
    bytes.insert(bytes.end(), h->pattern.begin(), h->pattern.end());
  }
  return Block(BlockType::FourColourSplit, bytes);
}

BlockData& BlockData::Raw(const std::array<uint8_t, 64>& pixels) { return Block(BlockType::Raw, pixels); }

BlockData& BlockData::RawDoubled(const std::array<uint8_t, 16>& pixels) {
  return Block(BlockType::RawDoubled, pixels);
}

BlockData& BlockData::Block(BlockType type, std::span<const uint8_t> bytes) {
  Nibble(static_cast<uint8_t>(type));
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Closing an open pair keeps this byte from landing between the two halves of another one.
BlockData& BlockData::MapByte(uint8_t byte) {
  if (pending_low_) Nibble(static_cast<uint8_t>(BlockType::Unchanged));
  map_.push_back(byte);
  return *this;
}

BlockData& BlockData::DataBytes(std::initializer_list<uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return *this;
}

// Works on a copy and leaves the pending nibble in place, so building can continue afterwards. A
// lone Fill yields 0x1E here, yet a block added later still pairs with it.
std::vector<uint8_t> BlockData::Map() const {
  std::vector<uint8_t> map = map_;
  if (pending_low_) map.push_back(static_cast<uint8_t>(static_cast<uint8_t>(BlockType::Unchanged) << 4 | *pending_low_));
  return map;
}

// Fill (14) followed by Raw (11) becomes 0xBE.
void BlockData::Nibble(uint8_t nibble) {
  if (pending_low_) {
    map_.push_back(static_cast<uint8_t>((nibble & 15) << 4 | *pending_low_));
    pending_low_.reset();
  } else {
    pending_low_ = static_cast<uint8_t>(nibble & 15);
  }
}

}  // namespace moviebuilder

/*
 * Assembles the map and data of one frame of 16-bit colours. Each helper hands Block a type number
 * with its bytes already split between a main stream and a vector stream, which grow
 * independently. Map and Data then produce the two outputs without changing the builder, and Data
 * joins the streams behind an offset word.
 */
#include "tools/moviebuilder/block_data16.h"

#include "tools/moviebuilder/byte_writer.h"

namespace moviebuilder {
namespace {

std::vector<uint8_t> Words(std::span<const uint16_t> words) {
  ByteWriter w;
  for (uint16_t v : words) w.U16Le(v);
  return w.Take();
}

}  // namespace

// The biased vector goes to the vector stream, unlike the two-byte vectors of types 5 and 6: (7,
// -8) gives 0x0F.
BlockData16& BlockData16::CopyPreviousNear(int dx, int dy) {
  return Block(4, {}, {static_cast<uint8_t>(((dy + 8) & 15) << 4 | ((dx + 8) & 15))});
}

BlockData16& BlockData16::CopyPreviousFar(int8_t dx, int8_t dy) {
  return Block(5, {static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)}, {});
}

BlockData16& BlockData16::CopyFar(int8_t dx, int8_t dy) {
  return Block(6, {static_cast<uint8_t>(dx), static_cast<uint8_t>(dy)}, {});
}

BlockData16& BlockData16::TwoColour(uint16_t a, uint16_t b, const std::array<uint8_t, 8>& rows) {
  std::vector<uint8_t> bytes = ByteWriter().U16Le(a).U16Le(b).Take();
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  return Block(7, bytes, {});
}

BlockData16& BlockData16::TwoColourSquares(uint16_t a, uint16_t b, uint16_t bits) {
  return Block(7, ByteWriter().U16Le(a).U16Le(b).U16Le(bits).Take(), {});
}

BlockData16& BlockData16::Raw(const std::array<uint16_t, 64>& pixels) { return Block(11, Words(pixels), {}); }

BlockData16& BlockData16::RawDoubled(const std::array<uint16_t, 16>& pixels) {
  return Block(12, Words(pixels), {});
}

BlockData16& BlockData16::FourSquares(uint16_t top_left, uint16_t top_right, uint16_t bottom_left,
                                      uint16_t bottom_right) {
  const uint16_t squares[] = {top_left, top_right, bottom_left, bottom_right};
  return Block(13, Words(squares), {});
}

BlockData16& BlockData16::Fill(uint16_t colour) { return Block(14, ByteWriter().U16Le(colour).Take(), {}); }

// The first type of a pair waits in pending_low_, so Fill followed by CopyPreviousNear gives the
// map byte 0x4E. The bytes are appended at once, whether or not the pair is complete.
BlockData16& BlockData16::Block(uint8_t type, std::span<const uint8_t> main, std::span<const uint8_t> vectors) {
  const auto nibble = static_cast<uint8_t>(type & 15);
  if (pending_low_) {
    map_.push_back(static_cast<uint8_t>(nibble << 4 | *pending_low_));
    pending_low_.reset();
  } else {
    pending_low_ = nibble;
  }
  main_.insert(main_.end(), main.begin(), main.end());
  vectors_.insert(vectors_.end(), vectors.begin(), vectors.end());
  return *this;
}

std::vector<uint8_t> BlockData16::Map() const {
  std::vector<uint8_t> map = map_;
  // Type 1 is Unchanged, and the stored pending nibble is kept for a later block.
  if (pending_low_) map.push_back(static_cast<uint8_t>(1 << 4 | *pending_low_));
  return map;
}

// The offset counts its own two bytes: one Fill and one CopyPreviousNear give offset 4 and five
// bytes in all. The default is cut to 16 bits, so it holds only while the main stream has at most
// 65533 bytes. A given offset changes just that word, and the vectors still follow the main stream
// directly.
std::vector<uint8_t> BlockData16::Data(std::optional<uint16_t> vector_offset) const {
  ByteWriter w;
  w.U16Le(vector_offset.value_or(static_cast<uint16_t>(2 + main_.size())));
  w.Bytes(main_).Bytes(vectors_);
  return w.Take();
}

}  // namespace moviebuilder

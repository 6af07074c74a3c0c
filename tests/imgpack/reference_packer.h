// The GIF code packer done the plain way, bit field by bit field into a
// 256-byte block, as the reference for the optimised BitPacker.
#ifndef TESTS_IMGPACK_REFERENCE_PACKER_H_
#define TESTS_IMGPACK_REFERENCE_PACKER_H_

#include <cstdint>
#include <vector>

namespace imgpack_test {

// Codes fill a byte from its lowest bit upward, and free_ counts the bits still unused at the top
// of block_[index_]. A full block goes out as the length 255 and its bytes. Flush sends the
// shorter rest but no zero terminator, which the encoder tests append themselves.
class ReferencePacker {
 public:
  void Put(std::uint32_t code, unsigned width) {
    for (;;) {
      if ((index_ == 254 && free_ == 0) || index_ > 254) {
        out_.push_back(255);
        out_.insert(out_.end(), block_, block_ + 255);
        Empty();
      }
      if (width <= free_) {
        block_[index_] = static_cast<std::uint8_t>(block_[index_] | (code & Mask(width)) << (8 - free_));
        free_ -= width;
        return;
      }
      // The code spans bytes: 0x100 at width 9 in an empty block leaves byte 0 at 0x00, then sets
      // bit 0 of byte 1.
      block_[index_] = static_cast<std::uint8_t>(block_[index_] | (code & Mask(free_)) << (8 - free_));
      code >>= free_;
      width -= free_;
      ++index_;
      // index_ can reach 255 here, hence the 256th byte; the next turn sends the first 255.
      block_[index_] = 0;
      free_ = 8;
    }
  }

  void Flush() {
    const unsigned used = index_ + (free_ < 8 ? 1 : 0);
    if (used != 0) {
      out_.push_back(static_cast<std::uint8_t>(used));
      out_.insert(out_.end(), block_, block_ + used);
    }
    Empty();
  }

  const std::vector<std::uint8_t>& bytes() const { return out_; }

 private:
  static std::uint32_t Mask(unsigned bits) { return bits >= 32 ? ~0u : (1u << bits) - 1; }
  void Empty() {
    index_ = 0;
    block_[0] = 0;
    free_ = 8;
  }

  std::uint8_t block_[256] = {};
  unsigned index_ = 0;
  unsigned free_ = 8;
  std::vector<std::uint8_t> out_;
};

}  // namespace imgpack_test

#endif  // TESTS_IMGPACK_REFERENCE_PACKER_H_

#ifndef IMGPACK_BIT_PACKER_H_
#define IMGPACK_BIT_PACKER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace imgpack {

// Cuts a byte stream into GIF data sub-blocks (a length byte, then that many
// bytes) and writes them. Every sub-block is full (255 bytes) except the
// last, which holds 1 to 255 bytes; no empty sub-block is ever written (the
// block terminator is the caller's). Write failures are remembered: check
// failed() after Finish().
class SubBlockWriter {
 public:
  explicit SubBlockWriter(std::FILE* file) noexcept : file_(file) {}
  SubBlockWriter(const SubBlockWriter&) = delete;
  SubBlockWriter& operator=(const SubBlockWriter&) = delete;

  // Appends four bytes, the low byte of word first.
  void PutWord(std::uint32_t word) noexcept {
    if (size_ <= kMaxBlock - 4) {
      std::uint8_t* out = block_ + 1 + size_;
      out[0] = static_cast<std::uint8_t>(word);
      out[1] = static_cast<std::uint8_t>(word >> 8);
      out[2] = static_cast<std::uint8_t>(word >> 16);
      out[3] = static_cast<std::uint8_t>(word >> 24);
      size_ += 4;
      if (size_ == kMaxBlock) WriteBlock();
    } else {
      for (int shift = 0; shift < 32; shift += 8) PutByte(static_cast<std::uint8_t>(word >> shift));
    }
  }

  void PutByte(std::uint8_t byte) noexcept {
    block_[1 + size_++] = byte;
    if (size_ == kMaxBlock) WriteBlock();
  }

  // Writes the bytes not yet written as the last sub-block.
  void Finish() noexcept {
    if (size_ > 0) WriteBlock();
  }

  bool failed() const noexcept { return failed_; }

 private:
  static constexpr unsigned kMaxBlock = 255;

  void WriteBlock() noexcept {
    block_[0] = static_cast<std::uint8_t>(size_);
    const std::size_t bytes = size_ + 1u;
    if (std::fwrite(block_, 1, bytes, file_) != bytes) failed_ = true;
    size_ = 0;
  }

  std::FILE* file_;
  unsigned size_ = 0;  // data bytes in block_ after the length byte
  bool failed_ = false;
  std::uint8_t block_[1 + kMaxBlock];
};

// Packs variable-width codes least significant bit first into bytes for a
// SubBlockWriter, through a 64-bit accumulator that hands over whole words.
// Kept apart from the writer's buffer so that, as a local, it lives in
// registers.
class BitPacker {
 public:
  explicit BitPacker(SubBlockWriter& out) noexcept : out_(&out) {}

  // Appends code as `width` bits; width is 1 to 12 and code below 2^width.
  void Put(std::uint32_t code, unsigned width) noexcept {
    bits_ |= static_cast<std::uint64_t>(code) << bit_count_;
    bit_count_ += width;
    if (bit_count_ >= 32) {
      out_->PutWord(static_cast<std::uint32_t>(bits_));
      bits_ >>= 32;
      bit_count_ -= 32;
    }
  }

  // Hands over what is left, the last byte padded with zero bits, and
  // finishes the writer.
  void Flush() noexcept {
    while (bit_count_ > 0) {
      out_->PutByte(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      bit_count_ = bit_count_ > 8 ? bit_count_ - 8 : 0;
    }
    out_->Finish();
  }

 private:
  SubBlockWriter* out_;
  std::uint64_t bits_ = 0;  // pending bits, the oldest in bit 0
  unsigned bit_count_ = 0;  // below 32 between calls
};

}  // namespace imgpack

#endif  // IMGPACK_BIT_PACKER_H_

#ifndef IMGPACK_BIT_PACKER_H_
#define IMGPACK_BIT_PACKER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/le_bytes.h"
#include "imgpack/file_output.h"

namespace imgpack {

// Packs variable-width codes least significant bit first straight into GIF
// data sub-blocks (a length byte, then that many bytes), in a caller's buffer
// of kBlocks sub-blocks that goes out with one write whenever it is full.
// Every sub-block is full (255 bytes) except the last, which holds 1 to 255;
// no empty sub-block is ever written, and Flush ends the data with the block
// terminator. The caller may have put up to kMaxLead bytes at the front of
// the buffer (the headers before the data); they go out with the first write,
// so that a small image is one write. Write failures are remembered: check
// failed() after Flush().
//
// Meant to be a local whose address is never taken, so that its state lives
// in registers; the buffer is apart for the same reason.
class BitPacker {
 public:
  static constexpr std::size_t kBlocks = 64;
  // The sub-blocks, and room for a word stored from the last data byte.
  static constexpr std::size_t kBufferBytes = kBlocks * 256 + 4;
  // Leaves room for at least one sub-block after the lead.
  static constexpr std::size_t kMaxLead = (kBlocks - 1) * 256;

  // `lead` bytes at the front of buffer come before the data; at most kMaxLead.
  BitPacker(std::uint8_t* buffer, std::size_t lead, int file) noexcept
      : buffer_(buffer), file_(file), out_(buffer + lead + 1), block_end_(buffer + lead + 256) {}
  BitPacker(const BitPacker&) = delete;
  BitPacker& operator=(const BitPacker&) = delete;

  // Appends code as `width` bits; width is 1 to 12 and code below 2^width.
  // The pending bits and the code fit in 20 bits, so one unaligned word store
  // places them all and the whole bytes among them are kept.
  void Put(std::uint32_t code, unsigned width) noexcept {
    bits_ |= code << bit_count_;
    bit_count_ += width;
    base::StoreU32Le(out_, bits_);
    const unsigned whole = bit_count_ >> 3;
    out_ += whole;
    bits_ >>= whole * 8;
    bit_count_ &= 7;
    if (out_ >= block_end_) [[unlikely]] EndBlock();
  }

  // Puts out what is left, the last byte padded with zero bits, and the block
  // terminator.
  void Flush() noexcept {
    if (bit_count_ > 0) {
      *out_++ = static_cast<std::uint8_t>(bits_);
      bits_ = 0;
      bit_count_ = 0;
      if (out_ >= block_end_) EndBlock();
    }
    std::uint8_t* const block = block_end_ - 256;
    const auto data = static_cast<std::size_t>(out_ - block - 1);
    std::size_t bytes = static_cast<std::size_t>(block - buffer_);
    if (data > 0) {
      *block = static_cast<std::uint8_t>(data);
      bytes += 1 + data;
    }
    // At most kBlocks * 256 bytes are held, so the terminator has room.
    buffer_[bytes++] = 0;
    Write(bytes);
    out_ = buffer_ + 1;
    block_end_ = buffer_ + 256;
  }

  bool failed() const noexcept { return failed_; }

 private:
  // The sub-block before block_end_ has its 255 bytes; out_ is at most one
  // byte past it. That byte moves up to make room for the next length byte.
  // Sub-blocks start at the lead's end, so the buffer goes out when the next
  // one would pass kBlocks * 256 bytes, with what comes before that one.
  void EndBlock() noexcept {
    block_end_[-256] = 255;
    if (out_ > block_end_) block_end_[1] = block_end_[0];
    ++out_;
    block_end_ += 256;
    if (block_end_ <= buffer_ + kBlocks * 256) return;
    const std::uint8_t* const next_block = block_end_ - 256;
    Write(static_cast<std::size_t>(next_block - buffer_));
    // The next sub-block's first byte, if any, and the partly filled byte
    // (rewritten from bits_ by the next store) start the buffer again.
    if (out_ > next_block + 1) buffer_[1] = next_block[1];
    out_ = buffer_ + (out_ - next_block);
    block_end_ = buffer_ + 256;
  }

  void Write(std::size_t bytes) noexcept {
    if (!WriteFully(file_, buffer_, bytes)) failed_ = true;
  }

  std::uint8_t* const buffer_;  // kBufferBytes
  const int file_;
  std::uint8_t* out_;         // the byte being filled
  std::uint8_t* block_end_;   // the length byte after the sub-block being filled
  std::uint32_t bits_ = 0;    // pending bits of *out_, the oldest in bit 0
  unsigned bit_count_ = 0;    // below 8 between calls
  bool failed_ = false;
};

}  // namespace imgpack

#endif  // IMGPACK_BIT_PACKER_H_

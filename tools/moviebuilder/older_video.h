// Builder of one opVideo6 or opVideo16 frame. Block slots are added in frame
// order: field by field, block rows from the top, left to right. Each slot is
// a raw block, a copy named by a block word, or (opVideo16 only) unchanged.
// Offsets are in pixels of the buffer's linear order, as the records store
// them; the builder does not check that a copy source lies inside the buffer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace moviebuilder {

class OlderVideo {
 public:
  // pixel_bytes: 1 for 8-bit buffers, 2 for hi-colour ones.
  explicit OlderVideo(uint32_t pixel_bytes = 1) : pixel_bytes_(pixel_bytes) {}

  // Word 0 and 64 pixels (64 x pixel_bytes bytes, row 0 first).
  OlderVideo& Raw(std::span<const uint8_t> pixels);
  // 64 pixels of one byte value (each pixel_bytes bytes of it).
  OlderVideo& RawFill(uint8_t value);
  // Word 0x4000 + offset: from the front buffer, offset -16383 .. 16383.
  OlderVideo& CopyFront(int32_t offset) { return Word(static_cast<uint16_t>(0x4000 + offset)); }
  // Word 0xC000 + offset: from the back buffer, offset -16384 .. 16383.
  OlderVideo& CopyBack(int32_t offset) { return Word(static_cast<uint16_t>(0xC000 + offset)); }
  // Any block word, with no pixels even when it is 0 (for broken frames).
  OlderVideo& Word(uint16_t word);
  // Change bit 0 in opVideo16. opVideo6 has no such slot: its data gets the
  // word 0xC000 there (a copy of the back buffer at the same place).
  OlderVideo& Unchanged();

  // opVideo6 block data: a word for every slot, then the pixel data.
  std::vector<uint8_t> Video6Data() const;
  // opVideo16 inputs: the change mask (opAuxData; 15 bits a word, each word
  // ended by its terminator bit), the words of the changed slots
  // (opDecodingMap) and the pixel data (the opVideo16 block data).
  std::vector<uint8_t> ChangeMask() const;
  std::vector<uint8_t> Words() const;
  const std::vector<uint8_t>& Pixels() const { return pixels_; }

 private:
  struct Slot {
    bool changed;
    uint16_t word;
  };
  uint32_t pixel_bytes_;
  std::vector<Slot> slots_;
  std::vector<uint8_t> pixels_;
};

}  // namespace moviebuilder

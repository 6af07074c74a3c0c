/*
 * Collects a frame as a list of slots plus one run of raw pixels, then serialises it in either
 * record layout. Video6Data() writes a word for every slot, while ChangeMask() and Words() split
 * the same list into change bits and the changed slots' words. The const outputs leave the frame
 * intact for reuse.
 */
#include "tools/moviebuilder/older_video.h"

#include "tools/moviebuilder/byte_writer.h"

namespace moviebuilder {

OlderVideo& OlderVideo::Raw(std::span<const uint8_t> pixels) {
  slots_.push_back({true, 0});
  pixels_.insert(pixels_.end(), pixels.begin(), pixels.end());
  return *this;
}

OlderVideo& OlderVideo::RawFill(uint8_t value) {
  slots_.push_back({true, 0});
  pixels_.insert(pixels_.end(), size_t{64} * pixel_bytes_, value);
  return *this;
}

OlderVideo& OlderVideo::Word(uint16_t word) {
  slots_.push_back({true, word});
  return *this;
}

OlderVideo& OlderVideo::Unchanged() {
  slots_.push_back({false, 0xC000});
  return *this;
}

std::vector<uint8_t> OlderVideo::Video6Data() const {
  ByteWriter w;
  for (const Slot& s : slots_) w.U16Le(s.word);
  w.Bytes(pixels_);
  return w.Take();
}

std::vector<uint8_t> OlderVideo::ChangeMask() const {
  ByteWriter w;
  uint32_t word = 0;
  int bits = 0;
  auto flush = [&] {
    w.U16Le(static_cast<uint16_t>(word | 1u << (15 - bits)));  // the terminator
    word = 0;
    bits = 0;
  };
  for (const Slot& s : slots_) {
    if (s.changed) word |= 1u << (15 - bits);
    if (++bits == 15) flush();
  }
  // A partial last word is ended right after its last slot: changed, unchanged, changed gives
  // 0xB000, with the terminator in bit 12.
  if (bits > 0) flush();
  return w.Take();
}

std::vector<uint8_t> OlderVideo::Words() const {
  ByteWriter w;
  for (const Slot& s : slots_) {
    if (s.changed) w.U16Le(s.word);
  }
  return w.Take();
}

}  // namespace moviebuilder

/*
 * Assembles a movie by appending to one buffer, out_. Record methods lay out their payload in a
 * temporary ByteWriter and pass it to Record(), which measures it and puts the record header in
 * front. A chunk's length is unknown when its header is written, so Chunk() remembers the header's
 * offset and CloseChunk() patches the length in later. Header() therefore comes before the first
 * chunk, and Build() comes last because it moves the buffer out.
 */
#include "tools/moviebuilder/movie_builder.h"

#include <algorithm>

namespace moviebuilder {

MovieBuilder& MovieBuilder::Header(const HeaderFields& fields) {
  // The default magic's 20 bytes and three u16 fields make the 26 bytes that header_size claims by
  // default; the field is written as given, not computed.
  out_.Bytes(fields.magic).U16Le(fields.header_size).U16Le(fields.version).U16Le(fields.check);
  return *this;
}

MovieBuilder& MovieBuilder::Chunk(uint16_t kind) {
  // The open chunk must be closed before anything is appended, since its length is measured up to
  // the current end of the buffer.
  CloseChunk();
  chunk_start_ = out_.size();
  // The zero holds the place of the length until CloseChunk() patches it.
  out_.U16Le(0).U16Le(kind);
  return *this;
}

MovieBuilder& MovieBuilder::ChunkLength(uint16_t length) {
  // Kept until a chunk is closed. Set before the first Chunk(), it waits and applies to that
  // chunk.
  chunk_length_override_ = length;
  return *this;
}

MovieBuilder& MovieBuilder::WithoutTrailer() {
  trailer_ = false;
  return *this;
}

MovieBuilder& MovieBuilder::Record(uint8_t type, uint8_t version, std::span<const uint8_t> data) {
  // The length counts the payload only, not the 4 header bytes, and keeps the low 16 bits of the
  // size: 65536 bytes would be recorded as 0.
  RecordHeader(static_cast<uint16_t>(data.size()), type, version);
  out_.Bytes(data);
  return *this;
}

MovieBuilder& MovieBuilder::RecordHeader(uint16_t length, uint8_t type, uint8_t version) {
  out_.U16Le(length).U8(type).U8(version);
  return *this;
}

MovieBuilder& MovieBuilder::Bytes(std::span<const uint8_t> bytes) {
  out_.Bytes(bytes);
  return *this;
}

MovieBuilder& MovieBuilder::Timer(uint32_t rate, uint16_t subdivision) {
  // Timer(8341, 8) gives the payload 95 20 00 00 08 00 in hex, 10 bytes with the record header.
  return Record(kOpCreateTimer, 0, ByteWriter().U32Le(rate).U16Le(subdivision).bytes());
}

MovieBuilder& MovieBuilder::InitSound(uint32_t buffer_length, uint16_t sample_rate, uint16_t flags,
                                      uint8_t version) {
  ByteWriter w;
  w.U16Le(0).U16Le(flags).U16Le(sample_rate);
  if (version == 0) {
    // Only the low 16 bits fit here, so a length above 65535 is cut.
    w.U16Le(static_cast<uint16_t>(buffer_length));
  } else {
    w.U32Le(buffer_length);
  }
  return Record(kOpInitSound, version, w.bytes());
}

MovieBuilder& MovieBuilder::InitVideo(uint16_t width, uint16_t height, uint16_t row_multiplier,
                                      uint16_t hi_colour, uint8_t version) {
  ByteWriter w;
  w.U16Le(width).U16Le(height);
  // Fields accumulate with the version: the payload is 4 bytes for version 0, 6 for version 1 and
  // 8 from version 2 on.
  if (version >= 1) w.U16Le(row_multiplier);
  if (version >= 2) w.U16Le(hi_colour);
  return Record(kOpInitVideo, version, w.bytes());
}

MovieBuilder& MovieBuilder::VideoRecord(uint8_t type, uint8_t version, BlockRect rect, uint16_t flags,
                                        std::span<const uint8_t> data) {
  ByteWriter w;
  // Seven u16 fields make the 14-byte header: two zeros, the rectangle in blocks, then the flags.
  w.U16Le(0).U16Le(0).U16Le(rect.x).U16Le(rect.y).U16Le(rect.width).U16Le(rect.height).U16Le(flags).Bytes(data);
  return Record(type, version, w.bytes());
}

MovieBuilder& MovieBuilder::Video17(BlockRect rect, uint16_t flags, std::span<const uint8_t> data,
                                    uint8_t version) {
  return VideoRecord(kOpVideo17, version, rect, flags, data);
}

MovieBuilder& MovieBuilder::Video6(BlockRect rect, uint16_t flags, std::span<const uint8_t> data) {
  return VideoRecord(kOpVideo6, 0, rect, flags, data);
}

MovieBuilder& MovieBuilder::Video16(BlockRect rect, uint16_t flags, std::span<const uint8_t> data) {
  return VideoRecord(kOpVideo16, 0, rect, flags, data);
}

MovieBuilder& MovieBuilder::Frame17(BlockRect rect, uint16_t flags, const BlockData& blocks) {
  DecodingMap(blocks.Map());
  return Video17(rect, flags, blocks.Data());
}

MovieBuilder& MovieBuilder::Frame17(BlockRect rect, uint16_t flags, const BlockData16& blocks) {
  DecodingMap(blocks.Map());
  return Video17(rect, flags, blocks.Data());
}

MovieBuilder& MovieBuilder::Frame6(BlockRect rect, uint16_t flags, const OlderVideo& frame) {
  // The temporary vector from Video6Data() outlives the call, and Record() has copied it into out_
  // by then.
  return Video6(rect, flags, frame.Video6Data());
}

MovieBuilder& MovieBuilder::Frame16(BlockRect rect, uint16_t flags, const OlderVideo& frame) {
  // All three payloads come from the same slots, so the mask tells which slots the words belong
  // to.
  AuxData(frame.ChangeMask());
  DecodingMap(frame.Words());
  return Video16(rect, flags, frame.Pixels());
}

MovieBuilder& MovieBuilder::ShowFrame(uint16_t palette_first, uint16_t palette_count, uint16_t flags,
                                      uint8_t version) {
  ByteWriter w;
  w.U16Le(palette_first).U16Le(palette_count);
  if (version >= 1) w.U16Le(flags);
  return Record(kOpShowFrame, version, w.bytes());
}

MovieBuilder& MovieBuilder::SoundData(uint16_t stream_mask, uint16_t length, std::span<const uint8_t> payload) {
  // `length` is stored as given, not taken from the payload, because the two differ for compressed
  // sound: 10 mono samples take 11 payload bytes but have a length of 20.
  return Record(kOpSoundData, 0, ByteWriter().U16Le(0).U16Le(stream_mask).U16Le(length).Bytes(payload).bytes());
}

MovieBuilder& MovieBuilder::SoundSilence(uint16_t stream_mask, uint16_t length) {
  return Record(kOpSoundSilence, 0, ByteWriter().U16Le(0).U16Le(stream_mask).U16Le(length).bytes());
}

MovieBuilder& MovieBuilder::SetMode(uint16_t mode) {
  return Record(kOpSetMode, 0, ByteWriter().U16Le(mode).bytes());
}

MovieBuilder& MovieBuilder::PaletteGradient(uint8_t red_first, uint8_t red_steps, uint8_t red_shades,
                                            uint8_t green_first, uint8_t green_steps, uint8_t green_shades) {
  return Record(kOpPaletteGradient, 0, {red_first, red_steps, red_shades, green_first, green_steps, green_shades});
}

MovieBuilder& MovieBuilder::SetPalette(uint16_t first, std::span<const Rgb> colours, std::optional<uint16_t> count) {
  ByteWriter w;
  // A given count changes only the field; every colour passed is still written, so the two can
  // disagree on purpose.
  w.U16Le(first).U16Le(count.value_or(static_cast<uint16_t>(colours.size())));
  for (const Rgb& c : colours) w.U8(c.red).U8(c.green).U8(c.blue);
  return Record(kOpSetPalette, 0, w.bytes());
}

MovieBuilder& MovieBuilder::PaletteCompressed(std::span<const std::pair<uint8_t, Rgb>> changes) {
  return Record(kOpPaletteCompressed, 0, CompressedPalettePayload(changes));
}

std::vector<uint8_t> MovieBuilder::Build() {
  // Closing comes before the trailer, or the trailer's 4 bytes would count towards the last
  // chunk's length.
  CloseChunk();
  if (trailer_) out_.U32Le(0);
  return out_.Take();
}

void MovieBuilder::CloseChunk() {
  if (!chunk_start_) return;
  // The chunk's own 4-byte header is not counted: a chunk holding just an EndChunk() record spans
  // 8 bytes and gets length 4.
  const size_t records = out_.size() - *chunk_start_ - 4;
  out_.PatchU16Le(*chunk_start_, chunk_length_override_.value_or(static_cast<uint16_t>(records)));
  // With both cleared, a second close does nothing and an override cannot carry over to the
  // following chunk.
  chunk_start_.reset();
  chunk_length_override_.reset();
}

std::vector<uint8_t> CompressedPalettePayload(std::span<const std::pair<uint8_t, Rgb>> changes) {
  // Indexing by entry puts the changes in palette order whatever order they came in; a later
  // change to the same entry replaces the earlier one.
  std::array<std::optional<Rgb>, 256> entries;
  for (const auto& [entry, colour] : changes) entries[entry] = colour;
  std::vector<uint8_t> out;
  // Each group of 8 entries writes its mask even when it is zero, so no changes at all still give
  // 32 bytes. Entry 10 alone sets bit 2 of group 1: mask 0x04 followed by three colour bytes, 35
  // bytes in total.
  for (int group = 0; group < 32; ++group) {
    uint8_t mask = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (entries[group * 8 + bit]) mask = static_cast<uint8_t>(mask | 1 << bit);
    }
    out.push_back(mask);
    // A second pass is needed because the complete mask has to precede its group's colours.
    for (int bit = 0; bit < 8; ++bit) {
      if (const auto& c = entries[group * 8 + bit]) out.insert(out.end(), {c->red, c->green, c->blue});
    }
  }
  return out;
}

}  // namespace moviebuilder

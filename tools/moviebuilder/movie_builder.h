// Builds ZFX movie files in memory, record by record, with every field in view:
//
//   std::vector<uint8_t> movie = MovieBuilder()
//       .Header()
//       .Chunk(3).Timer(8341, 8).InitVideo(40, 25).EndChunk()
//       .Chunk(4).SyncFrame().Frame17({0, 0, 40, 25}, 0, blocks).ShowFrame().EndMovie()
//       .Build();
//
// A chunk's length is filled in when the next chunk starts or the movie is
// built; Build() appends the trailing 4-byte chunk header the reader needs
// after the last chunk. The builder writes what it is told, also when that
// breaks the format, so tests can build broken files as easily as good ones.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tools/moviebuilder/block_data.h"
#include "tools/moviebuilder/block_data16.h"
#include "tools/moviebuilder/byte_writer.h"
#include "engine/record_types.h"
#include "tools/moviebuilder/older_video.h"

namespace moviebuilder {

// opInitSound flag bits.
enum : uint16_t {
  kSoundStereo = 1,
  kSound16Bit = 2,
  kSoundCompressed = 4,
};

// 6-bit colour components, 0 to 63.
struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
};

struct HeaderFields {
  std::array<uint8_t, 20> magic = {'V', 'a', 'n', 't', 'o', 'r', 'i', 'n', 'e', ' ',
                                   'Z', 'F', 'X', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x00};
  uint16_t header_size = 26;
  uint16_t version = 0x0100;
  uint16_t check = 0x1133;
};

// Rectangle of a video record, in blocks.
struct BlockRect {
  uint16_t x = 0, y = 0, width = 0, height = 0;
};

class MovieBuilder {
 public:
  MovieBuilder& Header(const HeaderFields& fields = {});

  // Starts a chunk (closing the open one). The kind is the producer's label
  // (3 customarily opens the movie with its timer); readers ignore it.
  MovieBuilder& Chunk(uint16_t kind);
  // Writes `length` into the open chunk's length field when the chunk is
  // closed, instead of its real length.
  MovieBuilder& ChunkLength(uint16_t length);
  // Build() leaves out the trailing chunk header.
  MovieBuilder& WithoutTrailer();

  // Any record; its length field is the size of `data`.
  MovieBuilder& Record(uint8_t type, uint8_t version, std::span<const uint8_t> data);
  MovieBuilder& Record(uint8_t type, uint8_t version, std::initializer_list<uint8_t> data) {
    return Record(type, version, std::span<const uint8_t>(data.begin(), data.size()));
  }
  // A record header alone, whose length may lie about what follows.
  MovieBuilder& RecordHeader(uint16_t length, uint8_t type, uint8_t version);
  // Bytes appended as they are (inside the open chunk, if one is open).
  MovieBuilder& Bytes(std::span<const uint8_t> bytes);
  MovieBuilder& Bytes(std::initializer_list<uint8_t> bytes) {
    return Bytes(std::span<const uint8_t>(bytes.begin(), bytes.size()));
  }

  MovieBuilder& EndMovie() { return Record(kOpEndMovie, 0, {}); }
  MovieBuilder& EndChunk() { return Record(kOpEndChunk, 0, {}); }
  // rate: microseconds per tick; subdivision: ticks per frame.
  MovieBuilder& Timer(uint32_t rate, uint16_t subdivision);
  // Version 0 stores the length as u16, later versions as u32.
  MovieBuilder& InitSound(uint32_t buffer_length, uint16_t sample_rate, uint16_t flags, uint8_t version = 1);
  MovieBuilder& SyncFrame() { return Record(kOpSyncFrame, 0, {}); }
  // Writes the fields the version has: 0 width and height; 1 adds the row
  // multiplier; 2 and later add the hi-colour flag.
  MovieBuilder& InitVideo(uint16_t width, uint16_t height, uint16_t row_multiplier = 1,
                          uint16_t hi_colour = 0, uint8_t version = 2);
  // Video records: the 14-byte header then the block data.
  MovieBuilder& Video17(BlockRect rect, uint16_t flags, std::span<const uint8_t> data, uint8_t version = 3);
  MovieBuilder& Video6(BlockRect rect, uint16_t flags, std::span<const uint8_t> data);
  MovieBuilder& Video16(BlockRect rect, uint16_t flags, std::span<const uint8_t> data);
  // opDecodingMap with the blocks' map, then opVideo17 with their data.
  MovieBuilder& Frame17(BlockRect rect, uint16_t flags, const BlockData& blocks);
  MovieBuilder& Frame17(BlockRect rect, uint16_t flags, const BlockData16& blocks);
  // opVideo6 with the frame's words and pixels.
  MovieBuilder& Frame6(BlockRect rect, uint16_t flags, const OlderVideo& frame);
  // opAuxData with the change mask, opDecodingMap with the words, then
  // opVideo16 with the pixels.
  MovieBuilder& Frame16(BlockRect rect, uint16_t flags, const OlderVideo& frame);
  MovieBuilder& DecodingMap(std::span<const uint8_t> map) { return Record(kOpDecodingMap, 0, map); }
  MovieBuilder& AuxData(std::span<const uint8_t> data) { return Record(kOpAuxData, 0, data); }
  // Version 0 has no presentation flags; versions 1 and later do.
  MovieBuilder& ShowFrame(uint16_t palette_first = 0, uint16_t palette_count = 0, uint16_t flags = 0,
                          uint8_t version = 1);
  MovieBuilder& SoundData(uint16_t stream_mask, uint16_t length, std::span<const uint8_t> payload);
  MovieBuilder& SoundSilence(uint16_t stream_mask, uint16_t length);
  MovieBuilder& SetMode(uint16_t mode);
  MovieBuilder& PaletteGradient(uint8_t red_first, uint8_t red_steps, uint8_t red_shades, uint8_t green_first,
                                uint8_t green_steps, uint8_t green_shades);
  // count = colours.size() unless given.
  MovieBuilder& SetPalette(uint16_t first, std::span<const Rgb> colours, std::optional<uint16_t> count = {});
  MovieBuilder& SetPalette(uint16_t first, std::initializer_list<Rgb> colours) {
    return SetPalette(first, std::span<const Rgb>(colours.begin(), colours.size()));
  }
  // The 32 mask groups for the given (entry, colour) changes.
  MovieBuilder& PaletteCompressed(std::span<const std::pair<uint8_t, Rgb>> changes);
  MovieBuilder& PaletteCompressed(std::initializer_list<std::pair<uint8_t, Rgb>> changes) {
    return PaletteCompressed(std::span<const std::pair<uint8_t, Rgb>>(changes.begin(), changes.size()));
  }

  // Offset of the next byte in the file.
  size_t size() const { return out_.size(); }
  std::vector<uint8_t> Build();

 private:
  MovieBuilder& VideoRecord(uint8_t type, uint8_t version, BlockRect rect, uint16_t flags,
                            std::span<const uint8_t> data);
  void CloseChunk();

  ByteWriter out_;
  std::optional<size_t> chunk_start_;
  std::optional<uint16_t> chunk_length_override_;
  bool trailer_ = true;
};

// Palette changes of an opPaletteCompressed record, as its payload bytes.
std::vector<uint8_t> CompressedPalettePayload(std::span<const std::pair<uint8_t, Rgb>> changes);

}  // namespace moviebuilder

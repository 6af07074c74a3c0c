// Block decoders: turn one video record into the new frame in the front video
// buffer. They allocate nothing, keep nothing between calls and never read or
// write outside the spans and buffers they are given, whatever the movie holds.
#pragma once

#include <cstddef>
#include <cstdint>

// The locked video buffer pair as the decoders see it. Both buffers are
// row_bytes x buffer_height bytes; rows are exactly row_bytes apart.
struct VideoBuffers {
  uint8_t* front = nullptr;        // destination; also a copy source (in-place decoding)
  const uint8_t* back = nullptr;   // the frame decoded before
  uint32_t row_bytes = 0;          // bytes per buffer row (2 per pixel for hi-colour)
  uint32_t buffer_height = 0;      // rows per buffer (half the movie's rows in half-height modes)
  uint32_t row_multiplier = 1;     // buffer rows per movie row (interleaved fields)
  bool hi_colour = false;          // 16-bit pixels
};

// A record payload with its length, taken from the record framing.
struct ByteSpan {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Area of the front buffer the last video record rewrote: x and width in bytes
// of a buffer row, y and height in buffer rows.
struct ChangedRect {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

// x, y, w, h: the record's rectangle in blocks. Each decoder records the
// changed rectangle first, as the record states it (not clipped to the
// buffer: consumers clip), then decodes. The caller has checked that the
// rectangle lies inside the movie's block grid; the decoders still stay
// inside for any values:
// - a write below buffer_height is dropped (a block cut by the bottom edge
//   keeps its rows inside), a block past a row's end draws nothing; both
//   still take their data;
// - a copy whose source rows, as one linear byte range, do not all lie inside
//   their buffer leaves the block unchanged and the frame goes on;
// - the frame ends, the rest unchanged, when the map or a stream runs out
//   (a block with too few bytes is not drawn), when a skip run reaches the
//   rectangle's end, or at the first block row below the buffer;
// - the block decoders take w / 2 pairs per row (none for w < 2); h = 0
//   decodes nothing.
// Null buffer pointers decode nothing; changed may be null.

// 8 x 8 blocks, 8 rows apart. A 6 in a high nibble leaves that block unchanged.
void DecodeBlocks8(const VideoBuffers& buffers, ByteSpan map, ByteSpan data,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
// Each block drawn as 8 x 4; block rows 4 apart, and the rectangle's top at
// buffer row 4 * y (also the changed rectangle's top; its height is 4 * h).
void DecodeBlocks8Half(const VideoBuffers& buffers, ByteSpan map, ByteSpan data,
                       uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
// Hi-colour: 16-byte block rows whatever buffers.hi_colour says; type 15
// leaves its block unchanged. The main stream ends where the vector stream
// starts. Returns false, touching nothing but *changed, when the vector-stream
// offset is below 2 or past the block data (the caller treats that as an
// invalid movie).
bool DecodeBlocks16(const VideoBuffers& buffers, ByteSpan map, ByteSpan data,
                    uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
// The older records: buffers.hi_colour chooses the pixel size and
// buffers.row_multiplier the number of interleaved fields. A stream that runs
// out during the raw pass ends the frame at that block for the copy pass too.
void DecodeVideo6(const VideoBuffers& buffers, ByteSpan data,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
void DecodeVideo16(const VideoBuffers& buffers, ByteSpan mask, ByteSpan words, ByteSpan data,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;

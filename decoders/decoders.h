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
// changed rectangle first, then decodes. The caller has checked that the
// rectangle lies inside the movie's block grid; the decoders still clip every
// write to the buffer's rows, skip a block whose copy source (as a linear byte
// range) lies outside its buffer, and end the frame when the map or a data
// stream runs out, leaving the rest unchanged.
void DecodeBlocks8(const VideoBuffers& buffers, ByteSpan map, ByteSpan data,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
void DecodeBlocks8Half(const VideoBuffers& buffers, ByteSpan map, ByteSpan data,
                       uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
// Returns false, touching nothing but *changed, when the vector-stream offset
// is below 2 or past the block data (the caller treats that as an invalid movie).
bool DecodeBlocks16(const VideoBuffers& buffers, ByteSpan map, ByteSpan data,
                    uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
void DecodeVideo6(const VideoBuffers& buffers, ByteSpan data,
                  uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;
void DecodeVideo16(const VideoBuffers& buffers, ByteSpan mask, ByteSpan words, ByteSpan data,
                   uint32_t x, uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept;

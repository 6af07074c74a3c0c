// The frame walk shared by the opVideo17 decoders: map bytes in scan order,
// one pair of blocks per byte (or a skip run), and the clipping of every block
// against the locked buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "decoders/decoders.h"

namespace decoders_internal {

// Largest buffer the decoders address: small enough that every offset they
// form (a block row span, a vector times the row bytes) fits a ptrdiff_t.
inline constexpr uint64_t kMaxBufferBytes = uint64_t{1} << 56;

// The locked buffers of one call. size = row_bytes * buffer rows, at most
// kMaxBufferBytes, so every offset below it is a valid signed offset.
struct Target {
  uint8_t* front;
  const uint8_t* back;
  ptrdiff_t row_bytes;
  size_t size;
};

// A copy goes row by row from the top, each row read in full before it is
// written. That gives the same pixels as copying each row in 4-byte units
// left to right, each unit read before it is written, unless a source row
// overlaps the destination row of the same index: |delta| < the row's width.
// Only then do the units have to be copied one by one.
inline bool RowOverlapsItself(ptrdiff_t delta, ptrdiff_t width) { return delta > -width && delta < width; }

// One block as the handlers see it. `rows` is how many of the block's rows lie
// inside the buffer (0: the block lies outside; its data is consumed and
// nothing is drawn, and `offset` is then 0). A copy source at buffer offset s
// is read only when s, taken as unsigned, is at most `source_limit`: that
// keeps the linear byte range of the rows read inside the buffer.
struct Block {
  ptrdiff_t offset;
  int rows;
  size_t source_limit;
  unsigned type = 0;  // the block's 4-bit type, for handlers shared by several types
};

// A checked handler draws one block from the frame's streams and advances
// them. It returns false, drawing nothing, when a stream runs out: the frame
// ends.
template <typename Frame>
using BlockHandler = bool (*)(Frame&, const Block&);

// A codec may replace the hot path's table call by Dispatch(Frame&, offset,
// source_limit, type), direct calls chosen by conditional branches: where a
// change of block type is mispredicted, an indirect call costs far more.
template <typename Codec>
concept DispatchesByBranches = requires { &Codec::Dispatch; };

// A codec may also draw the whole pair of the hot path itself:
// FastPair(Frame&, offset, source_limit, left type, right type).
template <typename Codec>
concept DrawsPairs = requires { &Codec::FastPair; };

// The hot path's block: the copy types, most of a frame and sharing one
// handler, are drawn inline (a call costs stores of its own, and copies are
// bound by stores), the types that leave their block cost nothing, and the
// others go through the table.
template <typename Codec>
[[gnu::always_inline]] inline void FastBlock(typename Codec::Frame& frame, ptrdiff_t offset, size_t limit,
                                             unsigned type) {
  if (Codec::kInlineTypes >> type & 1) Codec::Inline(frame, offset, limit, type);
  else if (!(Codec::kUnchangedTypes >> type & 1)) {
    if constexpr (DispatchesByBranches<Codec>) Codec::Dispatch(frame, offset, limit, type);
    else Codec::kFast[type](frame, offset, limit, type);
  }
}

// What a codec gives the walk:
//   Frame, kBlockBytes, kBlockRows, kSkipRuns;
//   bool Roomy(const Frame&): the streams hold enough for any pair;
//   bool Pair(Frame&, code, offset): draws a whole pair wholly inside at
//   once when its map byte has a shortcut (true), else leaves it (false);
//   it takes no stream bytes;
//   kInlineTypes (a mask by block type) and Inline(Frame&, offset,
//   source_limit, type): the hot path's types drawn inline, and
//   kUnchangedTypes, those that leave their block as it is (see FastBlock);
//   tables by block type: kFast (void(Frame&, offset, source_limit, type), for a
//   block wholly inside while Roomy holds: no stream checks; or Dispatch, see
//   DispatchesByBranches), kChecked and kClipped (BlockHandler).
//
// Walks the pairs of the rectangle (x, w, h in blocks) whose first block row
// starts at buffer row `top_row`; block rows are kBlockRows apart. kSkipRuns:
// a low nibble 6 is a run of 2 * (high + 2) unchanged blocks; a run that
// reaches the rectangle's end ends the frame. The frame also ends at the first
// block row below the buffer, when the map runs out, or when a handler
// reports that a stream ran out.
template <typename Codec>
void WalkBlocks(typename Codec::Frame& frame, ByteSpan map, uint64_t top_row, uint32_t x, uint32_t w,
                uint32_t h) {
  constexpr int kBlockBytes = Codec::kBlockBytes;
  constexpr int kBlockRows = Codec::kBlockRows;
  const Target& t = frame.target;
  const uint64_t row_bytes = static_cast<uint64_t>(t.row_bytes);
  const uint64_t buffer_rows = t.size / row_bytes;
  const uint64_t pairs_per_row = w / 2;
  if (pairs_per_row == 0 || h == 0 || map.data == nullptr) return;
  // Blocks that fit across a row, and the pairs of the rectangle lying wholly inside.
  const uint64_t columns = row_bytes / kBlockBytes;
  const uint64_t inside_pairs = x < columns ? std::min<uint64_t>(pairs_per_row, (columns - x) / 2) : 0;

  const uint8_t* map_pos = map.data;
  const uint8_t* const map_end = map.data + map.size;

  uint64_t r = 0;  // block row of the rectangle
  uint64_t p = 0;  // pair within the block row
  ptrdiff_t row_offset = 0;
  int row_rows = 0;
  size_t row_limit = 0;
  uint64_t fast_pairs = 0;  // pairs of this block row wholly inside the buffer
  // Sets up block row r; false when it starts below the buffer.
  auto enter_row = [&]() -> bool {
    const uint64_t first = top_row + r * kBlockRows;
    if (first >= buffer_rows) return false;
    row_rows = static_cast<int>(std::min<uint64_t>(kBlockRows, buffer_rows - first));
    row_offset = static_cast<ptrdiff_t>(first * row_bytes);
    const uint64_t span = (row_rows - 1) * row_bytes + kBlockBytes;
    row_limit = span <= t.size ? t.size - span : 0;
    fast_pairs = row_rows == kBlockRows ? inside_pairs : 0;
    return true;
  };
  auto clipped_block = [&](uint64_t column, unsigned type) -> Block {
    if (column >= columns) return Block{0, 0, 0, type};
    return Block{row_offset + static_cast<ptrdiff_t>(column * kBlockBytes), row_rows, row_limit, type};
  };

  if (!enter_row()) return;
  for (;;) {
    if (map_pos == map_end) return;
    const unsigned code = *map_pos++;
    const unsigned left = code & 15;
    const unsigned right = code >> 4;
    if (Codec::kSkipRuns && left == 6) {
      p += right + 2;
      if (p >= pairs_per_row) {
        do {
          p -= pairs_per_row;
          if (++r >= h) return;
        } while (p >= pairs_per_row);
        if (!enter_row()) return;
      }
      continue;
    }
    if (p < fast_pairs) {
      const ptrdiff_t offset = row_offset + static_cast<ptrdiff_t>((x + 2 * p) * kBlockBytes);
      // Pair takes no stream bytes, so a frame near the end of its data
      // keeps its shortcuts.
      if (!Codec::Pair(frame, code, offset)) {
        if (Codec::Roomy(frame)) {
          if constexpr (DrawsPairs<Codec>) {
            Codec::FastPair(frame, offset, row_limit, left, right);
          } else {
            FastBlock<Codec>(frame, offset, row_limit, left);
            FastBlock<Codec>(frame, offset + kBlockBytes, row_limit, right);
          }
        } else {
          if (!Codec::kChecked[left](frame, Block{offset, kBlockRows, row_limit, left})) return;
          if (!Codec::kChecked[right](frame, Block{offset + kBlockBytes, kBlockRows, row_limit, right})) return;
        }
      }
    } else {
      const uint64_t column = x + 2 * p;
      if (!Codec::kClipped[left](frame, clipped_block(column, left))) return;
      if (!Codec::kClipped[right](frame, clipped_block(column + 1, right))) return;
    }
    if (++p == pairs_per_row) {
      p = 0;
      if (++r >= h || !enter_row()) return;
    }
  }
}

}  // namespace decoders_internal

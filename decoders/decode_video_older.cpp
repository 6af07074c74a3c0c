// opVideo6 and opVideo16: raw blocks first, then copies addressed by a linear
// pixel offset, over m interleaved fields; 8-bit or hi-colour pixels.
#include "decoders/decoders.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "decoders/block_tables.h"
#include "decoders/block_walk.h"

namespace {

using namespace decoders_internal;

struct Stream {
  const uint8_t* pos;
  const uint8_t* end;
  bool Has(size_t n) const { return static_cast<size_t>(end - pos) >= n; }
};

Stream MakeStream(ByteSpan s) {
  if (s.data == nullptr) return Stream{nullptr, nullptr};
  return Stream{s.data, s.data + s.size};
}

// Geometry of one call. A block is 8 pixels (block_bytes) wide; its rows are
// row_step = m * row_bytes apart; the slots run field by field, block row by
// block row, left to right.
struct Layout {
  Target target;
  ptrdiff_t block_bytes;
  ptrdiff_t row_step;
  uint64_t multiplier;
  uint64_t top_row;  // buffer row of the rectangle's top edge
  uint64_t x, w, h;
  uint64_t columns;  // blocks that fit across a buffer row
};

// One block row of a field: its first buffer row and how many of its rows
// lie inside the buffer (0: below it), with the source limit of its blocks.
struct BlockRow {
  uint64_t first;
  int rows;
  size_t source_limit;
};

BlockRow RowAt(const Layout& g, uint64_t field, uint64_t r) {
  const uint64_t buffer_rows = g.target.size / static_cast<uint64_t>(g.target.row_bytes);
  // Block rows lie 8 * m buffer rows apart; r * m < 2^64 always, and once
  // it reaches the buffer's rows the block row lies below the buffer.
  const uint64_t r_rows = r * g.multiplier;
  const uint64_t first = r_rows < buffer_rows ? g.top_row + field + 8 * r_rows : buffer_rows;
  if (first >= buffer_rows) return BlockRow{first, 0, 0};
  const int rows = static_cast<int>(std::min<uint64_t>(8, (buffer_rows - first - 1) / g.multiplier + 1));
  const uint64_t span = (rows - 1) * static_cast<uint64_t>(g.row_step) + g.block_bytes;
  return BlockRow{first, rows, span <= g.target.size ? g.target.size - span : 0};
}

// Block c of a block row; rows 0 when it lies outside (it still takes its data).
Block BlockAt(const Layout& g, const BlockRow& row, uint64_t c) {
  const uint64_t row_bytes = static_cast<uint64_t>(g.target.row_bytes);
  const uint64_t column = g.x + c;
  if (row.rows == 0 || column >= g.columns) return Block{0, 0, 0};
  return Block{static_cast<ptrdiff_t>(row.first * row_bytes + column * g.block_bytes), row.rows, row.source_limit};
}

// Calls visit(block) for every slot in frame order, up to `limit` slots,
// until visit returns false. Returns the number of slots visited that
// returned true.
template <typename Visit>
uint64_t ForEachSlot(const Layout& g, uint64_t limit, Visit&& visit) {
  const uint64_t columns = g.columns;
  uint64_t done = 0;
  for (uint64_t field = 0; field < g.multiplier; ++field) {
    for (uint64_t r = 0; r < g.h; ++r) {
      const BlockRow row = RowAt(g, field, r);
      // The columns of a full block row that lie wholly inside come first,
      // with a constant row count: the inlined block code then has no row
      // loop and no test of its own.
      uint64_t c = 0;
      if (row.rows == 8 && g.x < columns) {
        const uint64_t inside = std::min<uint64_t>({g.w, columns - g.x, limit - done});
        const ptrdiff_t start = BlockAt(g, row, 0).offset;
        for (; c < inside; ++c) {
          if (!visit(Block{start + static_cast<ptrdiff_t>(c) * g.block_bytes, 8, row.source_limit})) return done;
          ++done;
        }
      }
      for (; c < g.w; ++c) {
        if (done == limit) return done;
        if (!visit(BlockAt(g, row, c))) return done;
        ++done;
      }
    }
  }
  return done;
}

// A position in the slots of the frame that moves forward by counts, for
// walks that visit only some slots (the changed blocks of opVideo16).
class SlotCursor {
 public:
  explicit SlotCursor(const Layout& g) : g_(g), row_(RowAt(g, 0, 0)) {}
  // Moves n slots on; false once past the frame's last slot.
  bool Advance(uint64_t n) {
    if (field_ == g_.multiplier) return false;
    while (n >= g_.w - c_) {
      n -= g_.w - c_;
      c_ = 0;
      if (++r_ == g_.h) {
        r_ = 0;
        if (++field_ == g_.multiplier) return false;
      }
      row_ = RowAt(g_, field_, r_);
    }
    c_ += n;
    return true;
  }
  Block Current() const { return BlockAt(g_, row_, c_); }

 private:
  const Layout& g_;
  uint64_t field_ = 0, r_ = 0, c_ = 0;
  BlockRow row_;
};

// Rows of a block are kBlockBytes = 8 pixels wide.
// The geometry is read into locals first: a pixel store may alias anything
// reached through a pointer, so fields read inside a row loop would be
// reloaded after every store.
template <int kBlockBytes>
[[gnu::always_inline]] inline void WriteRaw(const Layout& g, const Block& b, const uint8_t* pixels) {
  uint8_t* const dst = g.target.front + b.offset;
  const ptrdiff_t step = g.row_step;
  const int rows = b.rows;
#pragma GCC unroll 8
  for (int y = 0; y < rows; ++y) std::memcpy(dst + y * step, pixels + y * kBlockBytes, kBlockBytes);
}

// Copies the block from a block word: 0x0001-0x7FFF from the front buffer at
// (word - 0x4000) pixels, 0x8000-0xFFFF from the back buffer at
// (word - 0xC000). Rows go top to bottom and each row left to right in
// 4-byte units, each read before it is written, so where source and block
// overlap a unit sees what this copy already wrote (see RowOverlapsItself).
// A source whose rows do not all lie inside the buffer leaves the block
// unchanged.
template <int kBlockBytes>
[[gnu::always_inline]] inline void CopyFromWord(const Layout& g, const Block& b, uint16_t word) {
  if (b.rows == 0) return;
  const bool front = word < 0x8000;
  const ptrdiff_t delta = (static_cast<ptrdiff_t>(word) - (front ? 0x4000 : 0xC000)) * (kBlockBytes / 8);
  const ptrdiff_t source = b.offset + delta;
  if (static_cast<size_t>(source) > b.source_limit) return;
  const uint8_t* const src = (front ? g.target.front : g.target.back) + source;
  uint8_t* const dst = g.target.front + b.offset;
  const ptrdiff_t step = g.row_step;
  if (front && RowOverlapsItself(delta, kBlockBytes)) {
    for (int y = 0; y < b.rows; ++y)
      for (int unit = 0; unit < kBlockBytes; unit += 4)
        base::StoreU32Le(dst + y * step + unit, base::LoadU32Le(src + y * step + unit));
    return;
  }
  const int rows = b.rows;
#pragma GCC unroll 8
  for (int y = 0; y < rows; ++y) {
    uint8_t bytes[kBlockBytes];
    std::memcpy(bytes, src + y * step, kBlockBytes);
    std::memcpy(dst + y * step, bytes, kBlockBytes);
  }
}

// Sets up the layout; false when there is nothing to decode.
bool MakeLayout(const VideoBuffers& buffers, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                ChangedRect* changed, Layout* g) {
  const uint64_t pixel_bytes = buffers.hi_colour ? 2 : 1;
  const uint64_t multiplier = buffers.row_multiplier;
  const uint64_t y_rows = static_cast<uint64_t>(y) * multiplier;
  if (changed != nullptr) {
    *changed = ChangedRect{static_cast<uint32_t>(8 * pixel_bytes * x), static_cast<uint32_t>(8 * y_rows),
                           static_cast<uint32_t>(8 * pixel_bytes * w), static_cast<uint32_t>(8 * h * multiplier)};
  }
  const uint64_t row_bytes = buffers.row_bytes;
  const uint64_t rows = buffers.buffer_height;
  if (buffers.front == nullptr || buffers.back == nullptr || row_bytes == 0 || rows == 0) return false;
  if (w == 0 || h == 0 || multiplier == 0) return false;
  if (rows > kMaxBufferBytes / row_bytes || y_rows >= rows) return false;
  // row_step = m * row_bytes must be a valid offset; when m exceeds the
  // buffer's rows only the first row of each block can lie inside anyway.
  const uint64_t step_rows = std::min<uint64_t>(multiplier, rows);
  *g = Layout{{buffers.front, buffers.back, static_cast<ptrdiff_t>(row_bytes), row_bytes * rows},
              static_cast<ptrdiff_t>(8 * pixel_bytes),
              static_cast<ptrdiff_t>(step_rows * row_bytes),
              multiplier,
              8 * y_rows,
              x,
              w,
              h,
              row_bytes / (8 * pixel_bytes)};
  return true;
}

// The change bits of opVideo16: each mask word carries its bits from bit 15
// down, ended by its lowest set bit (the terminator); a word 0x0000 carries
// none. `current_` holds the bits still to come above its terminator, so the
// unchanged blocks before the next changed one are counted with one
// leading-zero count instead of a branch per block.
class ChangeBits {
 public:
  explicit ChangeBits(Stream mask) : mask_(mask) {}
  // Counts the unchanged blocks before the next changed one into *skipped;
  // false when the mask runs out first.
  bool NextChanged(uint64_t* skipped) {
    uint64_t n = 0;
    for (;;) {
      const unsigned bits = current_ & (current_ - 1u);  // without the terminator
      if (bits != 0) {
        const int zeros = std::countl_zero(static_cast<uint16_t>(bits));
        current_ = static_cast<uint16_t>(current_ << (zeros + 1));
        *skipped = n + zeros;
        return true;
      }
      if (current_ != 0) n += 15 - std::countr_zero(current_);
      if (!mask_.Has(2)) return false;
      current_ = base::LoadU16Le(mask_.pos);
      mask_.pos += 2;
    }
  }

 private:
  Stream mask_;
  uint16_t current_ = 0;
};

}  // namespace

namespace {

template <int kBlockBytes>
void Video6(const Layout& g, ByteSpan data, uint32_t w, uint32_t h) {
  const Stream all = MakeStream(data);
  // The block words take 2 bytes per slot; the pixel data follows them. When
  // the words alone are longer than the data, there is no pixel data.
  const uint64_t total = all.end - all.pos;
  const uint64_t slots_per_field = static_cast<uint64_t>(w) * h;
  uint64_t word_bytes = total & ~uint64_t{1};
  if (slots_per_field <= total / 2 / g.multiplier) word_bytes = 2 * slots_per_field * g.multiplier;
  const uint8_t* const words_end = all.pos + word_bytes;
  const Stream pixels_start{word_bytes < total ? words_end : all.end, all.end};
  constexpr size_t raw_bytes = 8 * kBlockBytes;

  Stream words{all.pos, words_end};
  Stream pixels = pixels_start;
  const uint64_t decoded = ForEachSlot(g, UINT64_MAX, [&](const Block& b) {
    if (!words.Has(2)) return false;
    const uint16_t word = base::LoadU16Le(words.pos);
    if (word == 0) {
      if (!pixels.Has(raw_bytes)) return false;
      if (b.rows > 0) WriteRaw<kBlockBytes>(g, b, pixels.pos);
      pixels.pos += raw_bytes;
    }
    words.pos += 2;
    return true;
  });

  words = Stream{all.pos, words_end};
  ForEachSlot(g, decoded, [&](const Block& b) {
    const uint16_t word = base::LoadU16Le(words.pos);
    words.pos += 2;
    if (word != 0) CopyFromWord<kBlockBytes>(g, b, word);
    return true;
  });
}

template <int kBlockBytes>
void Video16(const Layout& g, ByteSpan mask, ByteSpan words, ByteSpan data) {
  constexpr size_t raw_bytes = 8 * kBlockBytes;

  // Raw pass; it counts the changed blocks it took a word for, so that the
  // copy pass, restarting mask and words, stops at the same block.
  ChangeBits bits(MakeStream(mask));
  Stream word_stream = MakeStream(words);
  Stream pixels = MakeStream(data);
  uint64_t changed_blocks = 0;
  {
    SlotCursor slot(g);
    uint64_t skipped = 0;
    while (bits.NextChanged(&skipped) && slot.Advance(skipped)) {
      if (!word_stream.Has(2)) break;
      const uint16_t word = base::LoadU16Le(word_stream.pos);
      if (word == 0) {
        if (!pixels.Has(raw_bytes)) break;
        const Block b = slot.Current();
        if (b.rows > 0) WriteRaw<kBlockBytes>(g, b, pixels.pos);
        pixels.pos += raw_bytes;
      }
      word_stream.pos += 2;
      ++changed_blocks;
      if (!slot.Advance(1)) break;
    }
  }

  bits = ChangeBits(MakeStream(mask));
  const uint8_t* word_pos = words.data;
  SlotCursor slot(g);
  uint64_t skipped = 0;
  for (uint64_t i = 0; i < changed_blocks; ++i) {
    // Every one of these blocks had its bit and word in the raw pass.
    bits.NextChanged(&skipped);
    slot.Advance(skipped);
    const uint16_t word = base::LoadU16Le(word_pos);
    word_pos += 2;
    if (word != 0) CopyFromWord<kBlockBytes>(g, slot.Current(), word);
    slot.Advance(1);
  }
}

}  // namespace

void DecodeVideo6(const VideoBuffers& buffers, ByteSpan data, uint32_t x, uint32_t y, uint32_t w,
                  uint32_t h, ChangedRect* changed) noexcept {
  Layout g;
  if (!MakeLayout(buffers, x, y, w, h, changed, &g)) return;
  if (g.block_bytes == 16) Video6<16>(g, data, w, h);
  else Video6<8>(g, data, w, h);
}

void DecodeVideo16(const VideoBuffers& buffers, ByteSpan mask, ByteSpan words, ByteSpan data, uint32_t x,
                   uint32_t y, uint32_t w, uint32_t h, ChangedRect* changed) noexcept {
  Layout g;
  if (!MakeLayout(buffers, x, y, w, h, changed, &g)) return;
  if (g.block_bytes == 16) Video16<16>(g, mask, words, data);
  else Video16<8>(g, mask, words, data);
}

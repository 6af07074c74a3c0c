// Codes frames with the 8-bit block types and keeps the exact state a decoder
// has: both video buffers and which of them is in front. Each 8 x 8 block
// takes the type, sub-mode, colours and copy vector whose distortion plus
// lambda times its bits is least; distortion is the squared error of the shown
// colours against the source picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/zfxenc/image.h"
#include "tools/zfxenc/palette.h"

namespace zfxenc {

// One coded frame: the decoding map, the block data and whether the record
// exchanges the buffers first. `predicted` is the front buffer the coder
// expects a decoder to produce.
struct CodedFrame {
  std::vector<uint8_t> map;
  std::vector<uint8_t> data;
  bool exchange = false;
  std::vector<uint8_t> predicted;
  std::vector<int> vectors;  // per block: its copy vector from the back buffer, or INT_MIN
  std::array<uint32_t, 16> type_counts{};  // blocks of each map type (SkipRun counts its blocks)
  bool coarsened = false;  // the room made the coder raise its lambda on the way
  size_t Bytes() const { return map.size() + data.size(); }
};

// At this lambda and below (the finest quality settings) every block tries
// every colour type; above it the climb through them stops once it stops paying.
inline constexpr double kExhaustiveLambda = 0.55;

class BlockCoder {
 public:
  // width_blocks even and at least 2, height_blocks at least 1.
  BlockCoder(uint32_t width_blocks, uint32_t height_blocks);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

  // The palette of the frames that follow; the buffers keep their indices.
  void SetPalette(const Palette& palette);

  // Codes `source` (width x height) against the current state without
  // changing it; `nearest` holds the palette index of each source pixel (the
  // target of the colour types). The frame is kept to about `room` bytes of
  // map and block data by coding coarser when it grows too large.
  // `every_type`: every block tries every colour type whatever the lambda, so
  // that the frame's size falls smoothly as the lambda grows.
  CodedFrame Code(const Image& source, const std::vector<uint8_t>& nearest, double lambda,
                  size_t room = SIZE_MAX, bool every_type = false);

  // Applies a coded frame as every decoder does, through the project's own
  // block decoder. Returns false if the decoder's frame differs from the
  // coder's prediction (the state then follows the decoder).
  bool Commit(const CodedFrame& frame);

  // What a decoder shows now.
  const std::vector<uint8_t>& Front() const { return buffers_[front_]; }

 private:
  uint32_t width_blocks_, height_blocks_, width_, height_;
  std::array<std::vector<uint8_t>, 2> buffers_;
  int front_ = 0;
  Palette palette_{};
  std::array<uint8_t, 256> luma_{};
  std::unique_ptr<PaletteMapper> mapper_;
  std::vector<int> vectors_;  // the last committed frame's copy vectors
  uint64_t front_copies_ = 0;  // its blocks copied from the front buffer
};

}  // namespace zfxenc

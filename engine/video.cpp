// The video buffer pair: creation and geometry, locking, exchanging, the
// block-coded video record, and putting the front buffer on the screen.
#include "engine/engine_internal.h"

#include <ddraw.h>
#include <win_constants.h>

namespace engine {
namespace {

IDirectDrawSurface* CreateBuffer(uint32_t width_pixels, uint32_t height) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwHeight = height;
  desc.dwWidth = width_pixels;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface* surface = nullptr;
  if (FAILED(state.draw->CreateSurface(&desc, &surface, nullptr))) return nullptr;
  return surface;
}

// Locks one buffer and checks that its rows lie exactly where the decoders
// will address them; a surface of another pitch or fewer rows is unlocked again.
uint8_t* LockBuffer(IDirectDrawSurface* surface) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  if (FAILED(surface->Lock(nullptr, &desc, 0, nullptr))) return nullptr;
  const VideoState& v = state.video;
  if (desc.lpSurface == nullptr || desc.lPitch < 0 || static_cast<uint32_t>(desc.lPitch) != v.row_bytes ||
      desc.dwHeight < v.buffer_height) {
    surface->Unlock(nullptr);
    return nullptr;
  }
  return static_cast<uint8_t*>(desc.lpSurface);
}

bool InsideBlockGrid(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  return x + w <= state.video.width_blocks && y + h <= state.video.height_blocks;
}

}  // namespace

void ReleaseVideoBuffers() {
  VideoState& v = state.video;
  if (v.front) v.front->Release();
  v.front = nullptr;
  if (v.back) v.back->Release();
  v.back = nullptr;
  v.front_memory = v.back_memory = nullptr;
}

void RebuildRowOffsets() {
  const auto row_bytes = static_cast<int32_t>(state.video.row_bytes);  // at most 4080
  for (int32_t i = 0; i < 256; ++i) state.row_offsets[i] = (i >= 128 ? i - 256 : i) * row_bytes;
}

int32_t InitVideo(uint16_t width, uint16_t height, uint16_t row_multiplier, uint16_t hi_colour) {
  ReleaseVideoBuffers();
  VideoState& v = state.video;
  v.width_blocks = static_cast<uint8_t>(width);
  v.height_blocks = static_cast<uint8_t>(height);
  v.row_multiplier = static_cast<uint8_t>(row_multiplier);
  // An empty grid would make empty surfaces and wrap the strides below.
  if (v.width_blocks == 0 || v.height_blocks == 0 || v.row_multiplier == 0) return kMovieVideoBufferError;
  v.row_bytes = v.width_blocks * 8u;
  v.buffer_height = v.row_multiplier * v.height_blocks * 8u;
  if (state.display_mode != 0) v.buffer_height >>= 1;
  const uint32_t width_pixels = v.row_bytes;

  v.front = CreateBuffer(width_pixels, v.buffer_height);
  if (!v.front) return kMovieVideoBufferError;
  v.back = CreateBuffer(width_pixels, v.buffer_height);
  if (!v.back) return kMovieVideoBufferError;

  v.hi_colour = hi_colour != 0;
  const uint32_t bytes_per_pixel = v.hi_colour ? 2 : 1;
  v.row_bytes *= bytes_per_pixel;
  v.block_row_advance = v.row_multiplier * v.row_bytes - 8 * bytes_per_pixel;
  v.block_stride = 8 * v.row_multiplier * v.row_bytes;
  v.last_row_offset = 7 * v.row_multiplier * v.row_bytes;
  RebuildRowOffsets();

  uint32_t shown_width = (v.row_bytes * 4 / static_cast<uint32_t>(state.scale)) & ~15u;
  if (v.hi_colour) shown_width /= 2;
  const uint64_t x0 = state.place_x < 0 ? 0 : static_cast<uint64_t>(state.place_x);
  const uint64_t y0 = state.place_y < 0 ? 0 : static_cast<uint64_t>(state.place_y);
  if (x0 + shown_width > state.screen.width || y0 + v.buffer_height > state.screen.height) {
    return kMovieScreenTooSmall;
  }
  if (v.hi_colour && !state.screen.hi_colour) return kMovieScreenTooSmall;
  return kMovieContinue;
}

bool LockVideoBuffers() {
  VideoState& v = state.video;
  if (!v.front || !v.back) return false;
  uint8_t* front = LockBuffer(v.front);
  if (!front) return false;
  uint8_t* back = LockBuffer(v.back);
  if (!back) {
    v.front->Unlock(nullptr);
    return false;
  }
  v.front_memory = front;
  v.back_memory = back;
  return true;
}

void UnlockVideoBuffers() {
  state.video.front->Unlock(nullptr);
  state.video.back->Unlock(nullptr);
}

void ExchangeVideoBuffers() {
  VideoState& v = state.video;
  IDirectDrawSurface* front = v.front;
  v.front = v.back;
  v.back = front;
}

int32_t Video17(const Record& record, const StepData& step) {
  if (record.version < 3) return kMovieInvalid;
  const uint8_t* d = record.data;
  const uint32_t x = LoadU16(d + 4), y = LoadU16(d + 6), w = LoadU16(d + 8), h = LoadU16(d + 10);
  if (LoadU16(d + 12) & 1) ExchangeVideoBuffers();
  const VideoState& v = state.video;
  if (!step.has_map) return kMovieInvalid;
  // Hi-colour and half-height decoding are not built yet.
  if (v.hi_colour) return kMovieInvalid;
  const uint32_t variant = state.display_mode & 3;
  if (variant == 1 || variant == 2) return kMovieInvalid;
  // Block rows of 8 buffer rows only: interleaved fields have no coherent geometry here.
  if (v.row_multiplier != 1) return kMovieInvalid;
  if (w < 2 || w % 2 != 0 || h < 1 || !InsideBlockGrid(x, y, w, h)) return kMovieInvalid;
  if (!LockVideoBuffers()) return kMovieSurfaceLost;
  VideoBuffers buffers;
  buffers.front = v.front_memory;
  buffers.back = v.back_memory;
  buffers.row_bytes = v.row_bytes;
  buffers.buffer_height = v.buffer_height;
  buffers.row_multiplier = 1;
  buffers.hi_colour = false;
  const ByteSpan data{d + 14, record.length - 14};
  DecodeBlocks8(buffers, step.map, data, x, y, w, h, &state.changed);
  UnlockVideoBuffers();
  return kMovieContinue;
}

int32_t PresentFrame(int32_t x, int32_t y, uint32_t flags) {
  const VideoState& v = state.video;
  const auto scale = static_cast<uint32_t>(state.scale);
  // Unsigned throughout, wrapping as the format's arithmetic does.
  const uint32_t shown_width = ((v.row_bytes * 4 / scale - 12) & ~15u) + 12;
  uint32_t ux = static_cast<uint32_t>(x);
  uint32_t uy = static_cast<uint32_t>(y);
  if (x < 0) ux = (state.screen.width - (v.hi_colour ? shown_width / 2 : shown_width)) >> 1;
  if (v.hi_colour) ux *= 2;
  const bool line_skip = (state.display_mode & 4) != 0;
  if (y < 0) uy = (state.screen.height - (line_skip ? v.buffer_height * 2 : v.buffer_height)) / 2;
  ux &= ~3u;
  auto screen_x = static_cast<int32_t>(ux);
  auto screen_y = static_cast<int32_t>(uy);
  if (line_skip) screen_y >>= 1;

  // The software blitters for a directly addressed screen are not built yet.
  // Without a screen window (the player's case) such frames go to the callback.
  if (flags != 0 && state.screen.window_base != nullptr) return kMovieInvalid;
  if (!state.show_frame || !v.front) return kMovieContinue;
  const ChangedRect& c = state.changed;
  if (state.scale == 4) {
    state.show_frame(v.front, v.row_bytes, v.buffer_height, c.x, c.y, c.width, c.height, screen_x, screen_y);
  } else {
    state.show_frame(v.front, v.row_bytes, v.buffer_height, 0, c.y, shown_width, c.height, screen_x, screen_y);
  }
  return kMovieContinue;
}

}  // namespace engine

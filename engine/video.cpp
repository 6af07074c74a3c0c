#include "engine/video_buffers.h"

#include <algorithm>

#include <ddraw.h>
#include <win_constants.h>

#include "engine/blitter.h"
#include "engine/engine_state.h"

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
uint8_t* LockBuffer(const VideoState& v, IDirectDrawSurface* surface) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  if (FAILED(surface->Lock(nullptr, &desc, 0, nullptr))) return nullptr;
  if (desc.lpSurface == nullptr || desc.lPitch < 0 || static_cast<uint32_t>(desc.lPitch) != v.row_bytes ||
      desc.dwHeight < v.buffer_height) {
    surface->Unlock(nullptr);
    return nullptr;
  }
  return static_cast<uint8_t*>(desc.lpSurface);
}

void ExchangeIfAsked(VideoState& video, const VideoFields& fields) {
  if (fields.exchange) ExchangeVideoBuffers(video);
}

// A non-empty rectangle inside the movie's block grid (at most 255 x 255).
bool InsideBlockGrid(const VideoState& v, const VideoFields& r) {
  return r.w >= 1 && r.h >= 1 && r.x + r.w <= v.width_blocks && r.y + r.h <= v.height_blocks;
}

// The pair as the decoders see it; valid between lock and unlock.
VideoBuffers LockedBuffers(const VideoState& v) {
  VideoBuffers buffers;
  buffers.front = v.front_memory;
  buffers.back = v.back_memory;
  buffers.row_bytes = v.row_bytes;
  buffers.buffer_height = v.buffer_height;
  buffers.row_multiplier = v.row_multiplier;
  buffers.hi_colour = v.hi_colour;
  return buffers;
}

}  // namespace

void ReleaseVideoBuffers(VideoState& v) {
  if (v.front) v.front->Release();
  v.front = nullptr;
  if (v.back) v.back->Release();
  v.back = nullptr;
  v.front_memory = v.back_memory = nullptr;
}

void RebuildRowOffsets(const VideoState& video) {
  const auto row_bytes = static_cast<int32_t>(video.row_bytes);  // at most 4080
  for (int32_t i = 0; i < 256; ++i) state.row_offsets[i] = (i >= 128 ? i - 256 : i) * row_bytes;
}

int32_t CreateVideoBuffers(VideoState& v, const InitVideoFields& fields, bool halve) {
  ReleaseVideoBuffers(v);
  v.width_blocks = static_cast<uint8_t>(fields.width);
  v.height_blocks = static_cast<uint8_t>(fields.height);
  v.row_multiplier = static_cast<uint8_t>(fields.row_multiplier);
  // An empty grid would make empty surfaces and wrap the strides below.
  if (v.width_blocks == 0 || v.height_blocks == 0 || v.row_multiplier == 0) return kMovieVideoBufferError;
  v.row_bytes = v.width_blocks * 8u;
  v.buffer_height = v.row_multiplier * v.height_blocks * 8u;
  if (halve) v.buffer_height >>= 1;
  const uint32_t width_pixels = v.row_bytes;

  v.front = CreateBuffer(width_pixels, v.buffer_height);
  if (!v.front) return kMovieVideoBufferError;
  v.back = CreateBuffer(width_pixels, v.buffer_height);
  if (!v.back) return kMovieVideoBufferError;

  v.hi_colour = fields.hi_colour != 0;
  const uint32_t bytes_per_pixel = v.hi_colour ? 2 : 1;
  v.row_bytes *= bytes_per_pixel;
  v.block_row_advance = v.row_multiplier * v.row_bytes - 8 * bytes_per_pixel;
  v.block_stride = 8 * v.row_multiplier * v.row_bytes;
  v.last_row_offset = 7 * v.row_multiplier * v.row_bytes;
  RebuildRowOffsets(v);
  return kMovieContinue;
}

int32_t InitVideo(VideoState& v, const InitVideoFields& fields) {
  if (const int32_t result = CreateVideoBuffers(v, fields, state.display_mode != 0); result != kMovieContinue) {
    return result;
  }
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

bool LockVideoBuffers(VideoState& v) {
  if (!v.front || !v.back) return false;
  uint8_t* front = LockBuffer(v, v.front);
  if (!front) return false;
  uint8_t* back = LockBuffer(v, v.back);
  if (!back) {
    v.front->Unlock(nullptr);
    return false;
  }
  v.front_memory = front;
  v.back_memory = back;
  return true;
}

void UnlockVideoBuffers(VideoState& v) {
  v.front->Unlock(nullptr);
  v.back->Unlock(nullptr);
}

void ExchangeVideoBuffers(VideoState& v) {
  IDirectDrawSurface* front = v.front;
  v.front = v.back;
  v.back = front;
}

int32_t Video17(Movie& movie, const Record& record, const StepData& step, uint32_t display_mode) {
  if (record.version < 3) return kMovieInvalid;
  const VideoFields rect = ParseVideo(record);
  VideoState& v = movie.video;
  ExchangeIfAsked(v, rect);
  if (!step.has_map) return kMovieInvalid;
  if (v.hi_colour && display_mode != 0) return kMovieInvalid;
  // Block rows of 8 buffer rows only: interleaved fields have no coherent geometry here.
  if (v.row_multiplier != 1) return kMovieInvalid;
  if (rect.w % 2 != 0 || !InsideBlockGrid(v, rect)) return kMovieInvalid;
  if (!LockVideoBuffers(v)) return kMovieSurfaceLost;
  const VideoBuffers buffers = LockedBuffers(v);
  const ByteSpan data = rect.block_data;
  bool valid = true;
  const uint32_t variant = display_mode & 3;
  if (v.hi_colour) {
    valid = DecodeBlocks16(buffers, step.map, data, rect.x, rect.y, rect.w, rect.h, &movie.changed);
  } else if (variant == 1 || variant == 2) {
    DecodeBlocks8Half(buffers, step.map, data, rect.x, rect.y, rect.w, rect.h, &movie.changed);
  } else {
    DecodeBlocks8(buffers, step.map, data, rect.x, rect.y, rect.w, rect.h, &movie.changed);
  }
  UnlockVideoBuffers(v);
  // The hi-colour decoder refuses a vector stream that starts outside the block data.
  return valid ? kMovieContinue : kMovieInvalid;
}

int32_t Video6(Movie& movie, const Record& record) {
  const VideoFields rect = ParseVideo(record);
  VideoState& v = movie.video;
  ExchangeIfAsked(v, rect);
  if (!InsideBlockGrid(v, rect)) return kMovieInvalid;
  if (!LockVideoBuffers(v)) return kMovieSurfaceLost;
  DecodeVideo6(LockedBuffers(v), rect.block_data, rect.x, rect.y, rect.w, rect.h, &movie.changed);
  UnlockVideoBuffers(v);
  return kMovieContinue;
}

int32_t Video16(Movie& movie, const Record& record, const StepData& step) {
  const VideoFields rect = ParseVideo(record);
  VideoState& v = movie.video;
  ExchangeIfAsked(v, rect);
  if (!step.has_aux || !step.has_map) return kMovieInvalid;
  if (!InsideBlockGrid(v, rect)) return kMovieInvalid;
  if (!LockVideoBuffers(v)) return kMovieSurfaceLost;
  DecodeVideo16(LockedBuffers(v), step.aux, step.map, rect.block_data, rect.x, rect.y, rect.w, rect.h,
                &movie.changed);
  UnlockVideoBuffers(v);
  return kMovieContinue;
}

void PresentFrame(const Movie& movie, int32_t x, int32_t y, uint32_t flags) {
  const VideoState& v = movie.video;
  if (!v.front) return;
  const auto scale = static_cast<uint32_t>(state.scale);
  // Unsigned, wrapping as the format's arithmetic does (below 12 bytes it wraps).
  const uint32_t shown_width = ((v.row_bytes * 4 / scale - 12) & ~15u) + 12;
  // The placement in 64 bits, so that nothing wraps before the blitter clips;
  // a centred axis that does not fit the screen starts at 0.
  int64_t screen_x = x;
  int64_t screen_y = y;
  if (x < 0) {
    const int64_t w = v.hi_colour ? shown_width / 2 : shown_width;
    screen_x = std::max<int64_t>(0, (int64_t{state.screen.width} - w) / 2);
  }
  if (v.hi_colour) screen_x *= 2;  // bytes from here on
  const bool line_skip = (state.display_mode & 4) != 0;
  if (y < 0) {
    const int64_t h = line_skip ? int64_t{v.buffer_height} * 2 : v.buffer_height;
    screen_y = std::max<int64_t>(0, (int64_t{state.screen.height} - h) / 2);
  }
  screen_x &= ~int64_t{3};
  if (line_skip) screen_y >>= 1;

  // Under scale 3 every changed row is shown across the whole shown width.
  const ChangedRect& c = movie.changed;
  const ChangedRect shown = scale == 4 ? c : ChangedRect{0, c.y, shown_width, c.height};
  // Without a screen window (the player's case) such frames go to the callback too.
  if (flags != 0 && state.screen.window_base != nullptr) {
    // Locked around the blit, so the pixels are read where the surface has them now.
    uint8_t* pixels = LockBuffer(v, v.front);
    if (!pixels) return;
    BlitToScreen(pixels, v.row_bytes, v.buffer_height, shown, static_cast<uint64_t>(screen_x),
                 static_cast<uint64_t>(screen_y), flags);
    v.front->Unlock(nullptr);
    return;
  }
  if (!state.show_frame) return;
  // The callback takes 32-bit positions; a placement beyond them wraps.
  state.show_frame(v.front, v.row_bytes, v.buffer_height, shown.x, shown.y, shown.width, shown.height,
                   static_cast<int32_t>(screen_x), static_cast<int32_t>(screen_y));
}

}  // namespace engine

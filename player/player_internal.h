// The player's module state and callbacks, visible to its own tests only.
#pragma once

#include <cstdint>
#include <cstdio>

#include <ddraw.h>
#include <dsound.h>
#include <winuser.h>

struct PlayerState {
  HWND window = nullptr;
  // Last wParam of WM_ACTIVATEAPP; the movie steps only while it is non-zero.
  WPARAM active = 0;
  IDirectDraw* draw = nullptr;
  IDirectSound* sound = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawPalette* palette = nullptr;
  std::FILE* movie = nullptr;
  // The movie's first opInitVideo asked for hi-colour: the screen is 16-bit.
  bool hi_colour = false;
};

PlayerState& Player() noexcept;

// The screen the player asks for; the blit destination is clipped to it.
inline constexpr int32_t kScreenWidth = 640;
inline constexpr int32_t kScreenHeight = 480;

inline constexpr char kPlayerTitle[] = "Win95 Vantorine ZFX File Player";
inline constexpr char kPlayerClass[] = "cinewin";

LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept;
void PlayerShowFrame(IDirectDrawSurface* surface, uint32_t row_bytes,
                     uint32_t buffer_height, uint32_t source_x, uint32_t source_y,
                     uint32_t width, uint32_t height, int32_t x, int32_t y) noexcept;
void PlayerSetPalette(const uint8_t* palette, uint32_t first, uint32_t count) noexcept;

// Blit rectangles after clipping: the source to the surface (0, 0,
// surface_width, surface_height) and the destination to `screen`, both moved
// together so that each pixel still lands where the unclipped blit would put
// it. Coordinates are the caller's; false when nothing is left to copy.
struct BlitRects {
  RECT source;
  RECT destination;
};
bool ClipBlit(int64_t source_left, int64_t source_top, int64_t width, int64_t height,
              int64_t destination_left, int64_t destination_top, uint32_t surface_width,
              uint32_t surface_height, const RECT& screen, BlitRects* out) noexcept;

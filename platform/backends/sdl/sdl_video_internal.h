// Pure parts of the SDL video backend, kept apart so tests can check them
// without a display: key translation, where the screen goes in the window,
// the palette and 5-5-5 conversions.
#pragma once

#include <SDL_keycode.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <win_types.h>

#include "base/le_bytes.h"
#include "platform/video/video_device.h"

namespace cinerun::platform::sdl {

// The Windows virtual-key code of an SDL key, 0 for a key that has none (it
// is then not reported). SDL keycodes follow the keyboard layout, as virtual
// keys do: the key labelled A gives 'A' whatever the shift state.
inline uint32_t VirtualKeyFor(SDL_Keycode key) noexcept {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<uint32_t>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<uint32_t>('0' + (key - SDLK_0));
  // F1-F12 and F13-F24 are two runs of consecutive keycodes.
  if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + static_cast<uint32_t>(key - SDLK_F1);
  if (key >= SDLK_F13 && key <= SDLK_F24) return VK_F1 + 12 + static_cast<uint32_t>(key - SDLK_F13);
  if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + static_cast<uint32_t>(key - SDLK_KP_1);
  switch (key) {
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    default: return 0;
  }
}

struct FitRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const FitRect&) const = default;
};

// The largest kScreenWidth x kScreenHeight rectangle with the screen's
// aspect that fits an output of `width` x `height` pixels, centred; empty
// for an empty output. Sizes are checked before their products are formed.
inline FitRect FitScreen(int width, int height) noexcept {
  if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16) return {};
  FitRect r;
  // Compare width / height with 640 / 480 without division.
  if (int64_t{width} * kScreenHeight <= int64_t{height} * kScreenWidth) {
    r.width = width;
    r.height = static_cast<int>((int64_t{width} * kScreenHeight + kScreenWidth / 2) / kScreenWidth);
  } else {
    r.height = height;
    r.width = static_cast<int>((int64_t{height} * kScreenWidth + kScreenHeight / 2) / kScreenHeight);
  }
  if (r.width > width) r.width = width;
  if (r.height > height) r.height = height;
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

// The largest whole multiple of the screen that fits the output, centred;
// when not even one fits, FitScreen. Empty for an empty output.
inline FitRect SharpScreen(int width, int height) noexcept {
  if (width <= 0 || height <= 0 || width > 1 << 16 || height > 1 << 16) return {};
  const int by_width = width / kScreenWidth;
  const int by_height = height / kScreenHeight;
  const int scale = by_width < by_height ? by_width : by_height;
  if (scale < 1) return FitScreen(width, height);
  FitRect r;
  r.width = kScreenWidth * scale;
  r.height = kScreenHeight * scale;
  r.x = (width - r.width) / 2;
  r.y = (height - r.height) / 2;
  return r;
}

// Where the screen goes in an output of `width` x `height` pixels.
inline FitRect PlaceScreen(int width, int height, ScreenScale scale) noexcept {
  return scale == ScreenScale::kFit ? FitScreen(width, height) : SharpScreen(width, height);
}

// Opaque ARGB8888 (0xAARRGGBB in a native 32-bit word) for each entry.
inline void ArgbPalette(const PALETTEENTRY* palette, uint32_t out[256]) noexcept {
  for (int i = 0; i < 256; ++i) {
    out[i] = 0xFF000000u | uint32_t{palette[i].peRed} << 16 | uint32_t{palette[i].peGreen} << 8 |
             uint32_t{palette[i].peBlue};
  }
}

// Writes the width x height indices of `pixels` (rows contiguous) as ARGB
// words into rows `pitch` bytes apart (pitch >= 4 x width); the bytes past
// each row are left as they are.
inline void ConvertToArgb(const uint8_t* pixels, int width, int height, const uint32_t argb[256],
                          uint8_t* out, int pitch) noexcept {
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
    uint8_t* row = out + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    for (int x = 0; x < width; ++x) {
      const uint32_t word = argb[src[x]];
      std::memcpy(row + static_cast<size_t>(x) * 4, &word, 4);
    }
  }
}

// The 5-5-5 words of a hi-colour screen (little-endian, rows 2 x width bytes
// apart, bit 15 not part of the colour) as opaque ARGB words into rows
// `pitch` bytes apart (pitch >= 4 x width), each 5-bit channel v widened to
// (v << 3) | (v >> 2) so that 31 is full intensity; the bytes past each row
// are left as they are.
inline void ConvertRgb555ToArgb(const uint8_t* pixels, int width, int height, uint8_t* out, int pitch) noexcept {
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = pixels + static_cast<size_t>(y) * static_cast<size_t>(width) * 2;
    uint8_t* row = out + static_cast<size_t>(y) * static_cast<size_t>(pitch);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = base::LoadU16Le(src + 2 * x);
      const uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      const uint32_t word = 0xFF000000u | ((r << 3) | (r >> 2)) << 16 | ((g << 3) | (g >> 2)) << 8 | ((b << 3) | (b >> 2));
      std::memcpy(row + static_cast<size_t>(x) * 4, &word, 4);
    }
  }
}

// A message box text as a desktop box shows it: "\r\n" and a lone "\r"
// end a line, and a tab advances to the next multiple of kTabColumns (SDL's
// box draws both as glyphs otherwise). Columns count bytes from the line's
// start. Writes at most `size` bytes, NUL included; false when the result
// does not fit (the caller then shows the text unchanged).
inline constexpr size_t kTabColumns = 8;

inline bool TextForBox(const char* text, char* out, size_t size) noexcept {
  if (text == nullptr || out == nullptr || size == 0) return false;
  size_t used = 0;
  size_t column = 0;
  auto put = [&](char c) {
    if (used + 1 >= size) return false;  // keep room for the NUL
    out[used++] = c;
    column = c == '\n' ? 0 : column + 1;
    return true;
  };
  for (const char* p = text; *p != '\0'; ++p) {
    bool ok = true;
    if (*p == '\r') {
      ok = put('\n');
      if (p[1] == '\n') ++p;
    } else if (*p == '\t') {
      do {
        ok = put(' ');
      } while (ok && column % kTabColumns != 0);
    } else {
      ok = put(*p);
    }
    if (!ok) return false;
  }
  out[used] = '\0';
  return true;
}

}  // namespace cinerun::platform::sdl

// The SDL backend's display-free parts: keys to virtual-key codes, where the
// screen goes in the window, and the palette conversion of a present.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/backends/sdl/sdl_video_internal.h"

namespace cinerun::platform::sdl {
namespace {

TEST(SdlVirtualKeys, KeysBecomeTheirWindowsCodes) {
  struct Case {
    const char* name;
    SDL_Keycode key;
    uint32_t want;
  };
  const Case cases[] = {
      {"escape", SDLK_ESCAPE, 27},
      {"F12", SDLK_F12, 123},
      {"F1", SDLK_F1, 0x70},
      {"F11", SDLK_F11, 0x7A},
      {"F13", SDLK_F13, 0x7C},
      {"F24", SDLK_F24, 0x87},
      // Letters are reported upper-case whatever the shift state.
      {"a", SDLK_a, 'A'},
      {"q", SDLK_q, 'Q'},
      {"z", SDLK_z, 'Z'},
      {"0", SDLK_0, '0'},
      {"9", SDLK_9, '9'},
      {"space", SDLK_SPACE, VK_SPACE},
      {"return", SDLK_RETURN, VK_RETURN},
      {"keypad enter", SDLK_KP_ENTER, VK_RETURN},
      {"backspace", SDLK_BACKSPACE, VK_BACK},
      {"tab", SDLK_TAB, VK_TAB},
      {"left", SDLK_LEFT, VK_LEFT},
      {"up", SDLK_UP, VK_UP},
      {"right", SDLK_RIGHT, VK_RIGHT},
      {"down", SDLK_DOWN, VK_DOWN},
      {"page up", SDLK_PAGEUP, VK_PRIOR},
      {"page down", SDLK_PAGEDOWN, VK_NEXT},
      {"home", SDLK_HOME, VK_HOME},
      {"end", SDLK_END, VK_END},
      {"insert", SDLK_INSERT, VK_INSERT},
      {"delete", SDLK_DELETE, VK_DELETE},
      {"right shift", SDLK_RSHIFT, VK_SHIFT},
      {"left control", SDLK_LCTRL, VK_CONTROL},
      {"right alt", SDLK_RALT, VK_MENU},
      {"pause", SDLK_PAUSE, VK_PAUSE},
      {"caps lock", SDLK_CAPSLOCK, VK_CAPITAL},
      {"keypad 0", SDLK_KP_0, VK_NUMPAD0},
      {"keypad 1", SDLK_KP_1, VK_NUMPAD0 + 1},
      {"keypad 9", SDLK_KP_9, VK_NUMPAD0 + 9},
      {"keypad *", SDLK_KP_MULTIPLY, VK_MULTIPLY},
      {"keypad +", SDLK_KP_PLUS, VK_ADD},
      {"keypad -", SDLK_KP_MINUS, VK_SUBTRACT},
      {"keypad .", SDLK_KP_PERIOD, VK_DECIMAL},
      {"keypad /", SDLK_KP_DIVIDE, VK_DIVIDE},
      // Keys without a code here are not reported.
      {"unknown", SDLK_UNKNOWN, 0},
      {"comma", SDLK_COMMA, 0},
      {"upper-case keycode", 'A', 0},
      {"volume up", SDLK_VOLUMEUP, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VirtualKeyFor(c.key), c.want);
  }
}

TEST(SdlLetterbox, TheScreenFitsCentredWithItsAspect) {
  struct Case {
    int width, height;
    FitRect want;
  };
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},        // the test desktop: scale 1
      {1280, 960, {0, 0, 1280, 960}},      // a whole multiple
      {1920, 1080, {240, 0, 1440, 1080}},  // wide: bars left and right
      {1280, 1024, {0, 32, 1280, 960}},    // tall: bars above and below
      {800, 600, {0, 0, 800, 600}},
      {1366, 768, {171, 0, 1024, 768}},    // 171 = (1366 - 1024) / 2, rounded down
      {641, 480, {0, 0, 640, 480}},
      {3, 1, {1, 0, 1, 1}},                // 1.33 rounds to 1
      {1, 1, {0, 0, 1, 1}},                // rounding never exceeds the output
      {0, 480, {}},
      {640, -1, {}},
      {1 << 17, 480, {}},                   // beyond any display: refused, not overflowed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    const FitRect r = FitScreen(c.width, c.height);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
  }
}

// Sharp: the largest whole multiple, centred on black; below 1x it scales
// down as fit does. Fit: as large as fits.
TEST(SdlPlacement, SharpTakesWholeMultiplesAndFitFills) {
  struct Case {
    int width, height;
    ScreenScale scale;
    FitRect want;
  };
  constexpr ScreenScale kSharp = ScreenScale::kSharp;
  constexpr ScreenScale kFit = ScreenScale::kFit;
  const Case cases[] = {
      {640, 480, kSharp, {0, 0, 640, 480}},
      {1024, 768, kSharp, {192, 144, 640, 480}},  // 1.6 fits: 1x, centred
      {1024, 768, kFit, {0, 0, 1024, 768}},
      {1280, 960, kSharp, {0, 0, 1280, 960}},
      {1920, 1080, kSharp, {320, 60, 1280, 960}},
      {1920, 1080, kFit, {240, 0, 1440, 1080}},
      {3840, 2160, kSharp, {640, 120, 2560, 1920}},  // the height allows 4x
      {1279, 960, kSharp, {319, 240, 640, 480}},  // one pixel short of 2x
      {639, 480, kSharp, {0, 0, 639, 479}},  // not even 1x: scaled down with the aspect
      {320, 480, kSharp, {0, 120, 320, 240}},
      {0, 0, kSharp, {}},
      {1 << 17, 960, kSharp, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << (c.scale == kFit ? " fit" : " sharp"));
    EXPECT_EQ(PlaceScreen(c.width, c.height, c.scale), c.want);
  }
}

TEST(SdlPresent, IndicesBecomeOpaqueArgbThroughThePalette) {
  std::array<PALETTEENTRY, 256> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0xEE};
  }
  uint32_t argb[256];
  ArgbPalette(palette.data(), argb);
  EXPECT_EQ(argb[0], 0xFF00FF00u);
  EXPECT_EQ(argb[1], 0xFF01FE07u);
  EXPECT_EQ(argb[255], 0xFFFF00F9u);  // peFlags never reaches alpha

  // Three rows of five, into rows of 6 words: the sixth word of each row is
  // padding and keeps its bytes.
  const uint8_t pixels[] = {0, 1, 2, 3, 4, 255, 254, 253, 252, 251, 7, 7, 7, 7, 7};
  constexpr int kWidth = 5, kHeight = 3, kPitch = 24;
  std::vector<uint8_t> out(kPitch * kHeight, 0xAB);
  ConvertToArgb(pixels, kWidth, kHeight, argb, out.data(), kPitch);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < 6; ++x) {
      SCOPED_TRACE(::testing::Message() << "(" << x << ", " << y << ")");
      uint32_t word = 0;
      std::memcpy(&word, &out[static_cast<size_t>(y * kPitch + x * 4)], 4);
      EXPECT_EQ(word, x < kWidth ? argb[pixels[y * kWidth + x]] : 0xABABABABu);
    }
  }
}

// Each 5-bit channel is widened with its top bits repeated: 0 stays 0 and 31
// becomes 255; bit 15 changes nothing.
TEST(SdlPresent, Rgb555WordsBecomeOpaqueArgb) {
  struct Case {
    uint16_t word;
    uint32_t want;
  };
  const Case kCases[] = {
      {0x0000, 0xFF000000u}, {0x7FFF, 0xFFFFFFFFu}, {0xFFFF, 0xFFFFFFFFu}, {0x7C00, 0xFFFF0000u},
      {0x03E0, 0xFF00FF00u}, {0x001F, 0xFF0000FFu}, {0x0421, 0xFF080808u}, {0x4210, 0xFF848484u},
      {0x8000 | 0x2D4B, 0xFF5A525Au},
  };
  // One row of the cases, into a row of one word more: the last keeps its bytes.
  constexpr int kWidth = static_cast<int>(std::size(kCases));
  std::vector<uint8_t> pixels;
  for (const Case& c : kCases) {
    pixels.push_back(static_cast<uint8_t>(c.word));
    pixels.push_back(static_cast<uint8_t>(c.word >> 8));
  }
  std::vector<uint8_t> out((kWidth + 1) * 4, 0xAB);
  ConvertRgb555ToArgb(pixels.data(), kWidth, 1, out.data(), (kWidth + 1) * 4);
  for (int x = 0; x <= kWidth; ++x) {
    uint32_t word = 0;
    std::memcpy(&word, &out[static_cast<size_t>(x) * 4], 4);
    EXPECT_EQ(word, x < kWidth ? kCases[x].want : 0xABABABABu) << std::hex << (x < kWidth ? kCases[x].word : 0);
  }
}

TEST(SdlMessageBoxText, LineEndsAndTabsAreLaidOutAsADesktopBoxShowsThem) {
  struct Case {
    const char* name;
    const char* text;
    size_t size;
    const char* want;  // null: does not fit
  };
  const Case cases[] = {
      {"plain", "DirectDraw Init FAILED", 64, "DirectDraw Init FAILED"},
      {"CR LF", "one\r\ntwo\r\n", 64, "one\ntwo\n"},
      {"lone CR and LF", "a\rb\nc", 64, "a\nb\nc"},
      {"tab to column 8", " -log\tdebug", 64, " -log   debug"},
      {"tab at a stop", " -nosave\tx", 64, " -nosave        x"},
      {"tab after a line end", "a\r\n\tb", 64, "a\n        b"},
      {"empty", "", 1, ""},
      {"exactly fits", "abc", 4, "abc"},
      {"one byte short", "abc", 3, nullptr},
      {"a tab's spaces do not fit", "ab\t", 8, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> out(c.size + 1, '#');  // one guard byte past the size given
    const bool fits = TextForBox(c.text, out.data(), c.size);
    EXPECT_EQ(out[c.size], '#') << "wrote past the buffer";
    if (c.want == nullptr) {
      EXPECT_FALSE(fits);
    } else {
      ASSERT_TRUE(fits);
      EXPECT_STREQ(out.data(), c.want);
    }
  }
}

}  // namespace
}  // namespace cinerun::platform::sdl

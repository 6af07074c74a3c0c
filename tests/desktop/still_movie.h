// The desktop test's movie: picture A held for a few seconds, then picture B
// held for a minute, each a 256 x 192 frame of raw blocks over a palette
// whose 256 colours all differ, with 22050 Hz mono compressed sound; and
// what the screen and the capture must show while each picture is up.
#pragma once

#include <cstdint>
#include <vector>

namespace desktoptest {

inline constexpr int kFrameWidth = 256;
inline constexpr int kFrameHeight = 192;
// Where a centred frame lands on the 640 x 480 screen.
inline constexpr int kFrameX = (640 - kFrameWidth) / 2;
inline constexpr int kFrameY = (480 - kFrameHeight) / 2;

struct StillMovie {
  std::vector<uint8_t> bytes;
  uint32_t frames_of_a = 0;  // frames 0 .. frames_of_a - 1 show A
  uint32_t frames = 0;       // all of them; B from frames_of_a on
  double frames_per_second = 0;
  // RGB, 3 bytes a pixel, rows top-down: the frame alone and the whole
  // 640 x 480 screen (the frame centred on palette entry 0).
  std::vector<uint8_t> picture_a, picture_b;
  std::vector<uint8_t> screen_a, screen_b;
};

StillMovie BuildStillMovie();

// A hi-colour movie of one 160 x 120 picture held for a minute: raw 5-5-5
// blocks (bit 15 set on some words, which the screen ignores), no sound.
// Only picture_a and screen_a are set (the frame centred on black); the
// picture is each 5-bit channel v widened to (v << 3) | (v >> 2).
StillMovie BuildHiColourStillMovie();

}  // namespace desktoptest

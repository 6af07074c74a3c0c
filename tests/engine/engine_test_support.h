// Shared fixture of the engine tests: a fresh engine and platform per test,
// the software DirectDraw and DirectSound of the headless platform, a movie
// file in memory, and host callbacks that record every call.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/movie.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tests/support/headless_test.h"
#include "tests/support/memory_movie.h"

namespace enginetest {

using namespace moviebuilder;
using namespace testsupport;

struct Picture;

struct ShowFrameCall {
  IDirectDrawSurface* surface = nullptr;
  uint32_t row_bytes = 0, buffer_height = 0, source_x = 0, source_y = 0, width = 0, height = 0;
  int32_t x = 0, y = 0;
  std::vector<uint8_t> pixels;  // the whole surface, locked in the callback, when asked for
};

struct PaletteCall {
  std::array<uint8_t, 768> palette{};
  bool black = false;  // the engine passed its black palette
  uint32_t first = 0, count = 0;
};

// What the host callbacks saw; reset for every test.
struct HostLog {
  std::vector<uint32_t> alloc_sizes;
  std::vector<void*> allocated;
  std::vector<void*> freed;
  int fail_alloc_at = -1;  // index of the allocation that returns null
  std::vector<ShowFrameCall> shows;
  bool capture_pixels = false;
  std::vector<PaletteCall> palettes;
  std::vector<std::string> events;  // "black", "show", "palette" in call order
  std::function<int32_t()> idle;
  int idle_calls = 0;
  std::function<void()> on_show;  // runs inside the show-frame callback
};
HostLog& Host();

void* HostAlloc(uint32_t size);
void HostFree(void* block);
void HostShowFrame(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t buffer_height, uint32_t source_x,
                   uint32_t source_y, uint32_t width, uint32_t height, int32_t x, int32_t y);
void HostPalette(const uint8_t* palette, uint32_t first, uint32_t count);
int32_t HostIdle();

// Reads a surface's pixels (row bytes x buffer height) by locking it.
std::vector<uint8_t> ReadSurface(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t height);

// The platform's fast clock, set and read without observing it.
void SetClock(uint32_t now);
uint32_t ClockNow();
// The engine's frame waits so far: deadline, clock at the start, clock reached.
struct Wait {
  uint32_t target, start, reached;
};
std::vector<Wait> RecordedWaits();
// Sets the clock so that the engine's next frame wait (with no observation of
// the clock before it) ends `lateness` ms after its deadline.
void MakeNextWaitLate(uint32_t lateness);
// The movie clock C = timeGetTime() + offset, without observing the clock.
inline int32_t PeekMovieClock() { return static_cast<int32_t>(ClockNow() + engine::state.clock.offset); }

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Configures the memory file with `movie` and prepares it.
  int32_t Prep(std::vector<uint8_t> movie, int32_t x = 0, int32_t y = 0, uint32_t track = 0);
  // As Prep, with a host I/O buffer of exactly the largest chunk and the 4
  // bytes after it (30 bytes at least, for the header): a record that ends its
  // chunk is followed by 4 bytes only, so a decoder reading further past a
  // record's data than the records behind it trips the sanitizer build.
  int32_t PrepExact(std::vector<uint8_t> movie, int32_t x = 0, int32_t y = 0);
  // Steps until a non-zero result (at most `limit` steps); returns every result.
  std::vector<int32_t> StepToEnd(int limit = 1000);
  // The default 640 x 480 8-bit screen without a window, as the player has it.
  static void DefaultScreen();

  // The front video buffer's pixels, row bytes x buffer height.
  static std::vector<uint8_t> FrontPixels();

  // `b` holds the header and, in its open chunk, a frame that fills the buffers
  // with 0x77. Shows that frame, then `video`'s in the next chunk, and plays
  // the movie with PrepExact: checks the fill, then that the second frame
  // leaves what `expect` makes of it, then the end.
  void ExpectSecondFrame(MovieBuilder& b, const std::function<void(MovieBuilder&)>& video,
                         const std::function<void(Picture&)>& expect);

  cinerun::testing::HeadlessPlatform platform_;  // fresh, fast clock at 0
  IDirectDraw* draw_ = nullptr;
  IDirectSound* sound_ = nullptr;
  MemoryMovie file_;
  std::vector<uint8_t> exact_buffer_;
};

// Sizes of the chunks of a built movie, in file order (the records only).
std::vector<uint32_t> ChunkLengths(const std::vector<uint8_t>& movie);

// One 320 x 200 movie (40 x 25 blocks) with `frames` frames filled with
// colours 1, 2, ...: the timer, opInitVideo, then per frame a sync, a Fill
// frame and a shown frame, each frame in its own chunk.
std::vector<uint8_t> SimpleMovie(int frames, uint32_t rate = 8341, uint16_t subdivision = 8);
// A 4 x 2 block movie (32 x 16) with one frame shown, then `video`'s records
// in a new chunk, shown, and the end.
std::vector<uint8_t> SmallMovie(const std::function<void(MovieBuilder&)>& video);
// A frame of Fill blocks of one colour over a w x h block rectangle.
BlockData FillBlocks(uint32_t w, uint32_t h, uint8_t colour);

}  // namespace enginetest

// Arbitrary bytes as a movie file, on the headless software platform with the
// fast clock. The input's length picks one of six hosts, so that every path
// of the engine is reached:
//   0  the player: PrepMovie, then StepMovie until a non-zero result;
//   1  line skipping, 4:3 widening and graphics modes;
//   2  a hi-colour display and screen, drawn into a linear screen window;
//   3  the half-height decoder (display mode 1) and a linear screen window;
//   4  the half-height decoder (display mode 2), 4:3 widening and a banked
//      window smaller than a screen row;
//   5  the frame-by-frame reader, interleaved with the same bytes playing
//      through StepMovie.
// Screen memory and windows are heap blocks of exactly their size. The video
// buffers come from a fake display whose pixels, like the I/O buffers, stay
// mapped from one input to the next (fresh memory per input would cost more
// in page faults than the engine's work); the sound is the platform's.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <ddraw.h>
#include <dsound.h>
#include <win_constants.h>

#include "engine/engine_state.h"
#include "engine/movie.h"
#include "fuzz/block_pool.h"
#include "fuzz/pixel_arena.h"
#include "tests/support/fake_ddraw.h"
#include "tests/support/memory_movie.h"

namespace {

constexpr size_t kHosts = 6;

using testsupport::MemoryMovie;
using testsupport::ReadMemoryMovie;

// Blocks, surfaces and the input's copies are kept from one input to the
// next and reset, not made again: fresh memory would cost page faults.
fuzzsupport::BlockPool blocks;
void* Allocate(uint32_t size) { return blocks.Allocate(size); }
void Free(void* block) { blocks.Free(block); }

// Reads what a host would read of a surface, inside it: a rectangle the
// engine reports beyond the buffer is the host's to clip.
void ReadSurface(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t buffer_height, uint32_t source_x,
                 uint32_t source_y, uint32_t width, uint32_t height) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  if (FAILED(surface->Lock(nullptr, &desc, 0, nullptr))) return;
  const auto* pixels = static_cast<const uint8_t*>(desc.lpSurface);
  const uint64_t pitch = desc.lPitch > 0 ? static_cast<uint64_t>(desc.lPitch) : 0;
  const uint64_t rows = desc.dwHeight;
  volatile uint8_t sink = 0;
  if (pitch == row_bytes && rows >= buffer_height) {
    const uint64_t right = std::min<uint64_t>(uint64_t{source_x} + width, pitch);
    const uint64_t bottom = std::min<uint64_t>(uint64_t{source_y} + height, rows);
    for (uint64_t y = source_y; y < bottom; ++y) {
      for (uint64_t x = source_x; x < right; x += 7) sink = sink + pixels[y * pitch + x];
    }
  }
  surface->Unlock(nullptr);
}

void ShowFrame(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t buffer_height, uint32_t source_x,
               uint32_t source_y, uint32_t width, uint32_t height, int32_t, int32_t) {
  ReadSurface(surface, row_bytes, buffer_height, source_x, source_y, width, height);
}

// The engine promises entries first .. first + count - 1 within 0..255.
void Palette(const uint8_t* palette, uint32_t first, uint32_t count) {
  if (first > 255 || count > 256 - first) __builtin_trap();
  volatile uint8_t sink = 0;
  for (uint32_t i = first * 3; i < (first + count) * 3; ++i) sink = sink + palette[i];
}

constexpr uint32_t kScreenWidth = 640, kScreenHeight = 480;
// A banked window of 512 bytes moved in steps of 256: smaller than a row.
constexpr uint32_t kWindowBytes = 512, kGranularity = 256;

IDirectSound* sound = nullptr;
// The display as the engine needs it, 8-bit and hi-colour, keeping surface
// pixels in the arena.
fuzzsupport::PixelArena pixels;
testsupport::FakeDirectDraw draw;
testsupport::FakeDirectDraw hi_colour_draw;
std::vector<uint8_t> screen_8bit(size_t{kScreenWidth} * kScreenHeight);
std::vector<uint8_t> screen_hi_colour(size_t{kScreenWidth} * 2 * kScreenHeight);
std::vector<uint8_t> window(kWindowBytes);

// The blitter moves the window only onto screen memory.
void BankSwitch(uint32_t start_bank, uint32_t bank) {
  if (start_bank != 5 || uint64_t{bank} * kGranularity >= uint64_t{kScreenWidth} * kScreenHeight) __builtin_trap();
}

void Configure(size_t host) {
  SetMovieMemory(Allocate, Free);
  SetMovieRead(ReadMemoryMovie);
  // Only what this input adds; no fault is scripted.
  for (testsupport::FakeDirectDraw* d : {&draw, &hi_colour_draw}) {
    d->requests.clear();
    d->surfaces.clear();
  }
  SetMovieDraw(&draw);
  SetMovieSound(sound);
  SetMovieShowFrame(ShowFrame);
  SetMoviePalette(Palette);
  switch (host) {
    case 0:
    case 5:
      SetMovieScreen(kScreenWidth, kScreenHeight, kScreenWidth, 0, nullptr, 0, 0, nullptr, 0);
      break;
    case 1:
      SetMovieDisplayMode(4);
      SetMovieScale(3);
      SetMovieScreen(kScreenWidth, kScreenHeight, kScreenWidth, 0, nullptr, 0, 0, nullptr, 0);
      EnableMovieModeSwitch();
      break;
    case 2:
      SetMovieDraw(&hi_colour_draw);
      SetMovieScreen(kScreenWidth, kScreenHeight, kScreenWidth * 2, 0, screen_hi_colour.data(), 0, 0, nullptr, 1);
      break;
    case 3:
      SetMovieDisplayMode(1);
      SetMovieScreen(kScreenWidth, kScreenHeight, kScreenWidth, 0, screen_8bit.data(), 0, 0, nullptr, 0);
      break;
    default:
      SetMovieDisplayMode(2);
      SetMovieScale(3);
      SetMovieScreen(kScreenWidth, kScreenHeight, kScreenWidth, 5, window.data(), kWindowBytes, kGranularity,
                     BankSwitch, 0);
      break;
  }
}

// Every step ends at a record of its own further on in the file, so more steps
// than that would mean the engine walks in place: a hang.
size_t MaxSteps(size_t size) { return size / 4 + 2; }

void Play(MemoryMovie* in, size_t host) {
  const int32_t x = host == 0 ? -1 : 8;
  const int32_t y = host == 0 ? -1 : 8;
  const uint32_t track = static_cast<uint32_t>(host) * 33;
  if (PrepMovie(in, x, y, track) != kMovieContinue) return;
  size_t steps = 0;
  while (StepMovie() == kMovieContinue) {
    if (++steps > MaxSteps(in->bytes.size())) __builtin_trap();
  }
}

// Interrupts at every palette record; the next call goes on after it.
constexpr int32_t kHandlerStop = 7;
int32_t Handler(uint32_t type, uint32_t, const uint8_t*) { return type == 12 ? kHandlerStop : 0; }

// Reads frames while the same bytes play; every call of either moves on.
void ReadWhilePlaying(MemoryMovie* played, MemoryMovie* read) {
  const size_t size = played->bytes.size();
  bool playing = PrepMovie(played, 0, 0, 0) == kMovieContinue;
  MovieFrameReader* reader = OpenMovieFrames(ReadMemoryMovie, read, Handler);
  bool reading = reader != nullptr;
  size_t calls = 0;
  while (playing || reading) {
    if (++calls > MaxSteps(size)) __builtin_trap();
    if (playing) playing = StepMovie() == kMovieContinue;
    if (reading) {
      IDirectDrawSurface* surface = nullptr;
      uint32_t row_bytes = 0, height = 0;
      const int32_t result = NextMovieFrame(reader, &surface, &row_bytes, &height);
      if (result == kMovieContinue) ReadSurface(surface, row_bytes, height, 0, 0, row_bytes, height);
      reading = result == kMovieContinue || result == kHandlerStop;
    }
  }
  CloseMovieFrames(reader);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("CINERUN_VIDEO", "none", 1);
  setenv("CINERUN_AUDIO", "none", 1);
  setenv("CINERUN_CLOCK", "fast", 1);
  if (FAILED(DirectSoundCreate(nullptr, &sound, nullptr))) std::abort();
  draw.pixel_store = &pixels;
  hi_colour_draw.pixel_store = &pixels;
  hi_colour_draw.bytes_per_pixel = 2;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetMovieEngine();
  const size_t host = size % kHosts;
  Configure(host);
  // Kept between inputs, so that their blocks are reused.
  static MemoryMovie played;
  static MemoryMovie read;
  played.bytes.assign(data, data + size);
  played.position = 0;
  if (host == 5) {
    read.bytes.assign(data, data + size);
    read.position = 0;
    ReadWhilePlaying(&played, &read);
  } else {
    Play(&played, host);
  }
  ReleaseMovie();
  return 0;
}

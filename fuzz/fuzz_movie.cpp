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
// Screen memory and windows are heap blocks of exactly their size.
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
#include "tests/engine/fake_ddraw.h"

namespace {

constexpr size_t kHosts = 6;

struct Input {
  const uint8_t* data;
  size_t size;
  size_t position;
};

int32_t ReadInput(void* file, void* buffer, uint32_t size) {
  auto* in = static_cast<Input*>(file);
  if (in->size - in->position < size) {
    in->position = in->size;
    return 0;
  }
  if (size > 0) std::memcpy(buffer, in->data + in->position, size);
  in->position += size;
  return 1;
}

void* Allocate(uint32_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }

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

IDirectDraw* draw = nullptr;
IDirectSound* sound = nullptr;
enginetest::FakeDirectDraw hi_colour_draw;
std::vector<uint8_t> screen_8bit(size_t{kScreenWidth} * kScreenHeight);
std::vector<uint8_t> screen_hi_colour(size_t{kScreenWidth} * 2 * kScreenHeight);
std::vector<uint8_t> window(kWindowBytes);

// The blitter moves the window only onto screen memory.
void BankSwitch(uint32_t start_bank, uint32_t bank) {
  if (start_bank != 5 || uint64_t{bank} * kGranularity >= uint64_t{kScreenWidth} * kScreenHeight) __builtin_trap();
}

void Configure(size_t host) {
  SetMovieMemory(Allocate, Free);
  SetMovieRead(ReadInput);
  SetMovieDraw(draw);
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
      hi_colour_draw = enginetest::FakeDirectDraw{};
      hi_colour_draw.bytes_per_pixel = 2;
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

void Play(Input* in, size_t host) {
  const int32_t x = host == 0 ? -1 : 8;
  const int32_t y = host == 0 ? -1 : 8;
  const uint32_t track = static_cast<uint32_t>(host) * 33;
  if (PrepMovie(in, x, y, track) != kMovieContinue) return;
  size_t steps = 0;
  while (StepMovie() == kMovieContinue) {
    if (++steps > MaxSteps(in->size)) __builtin_trap();
  }
}

// Interrupts at every palette record; the next call goes on after it.
constexpr int32_t kHandlerStop = 7;
int32_t Handler(uint32_t type, uint32_t, const uint8_t*) { return type == 12 ? kHandlerStop : 0; }

// Reads frames while the same bytes play; every call of either moves on.
void ReadWhilePlaying(const uint8_t* data, size_t size) {
  Input played{data, size, 0};
  Input read{data, size, 0};
  bool playing = PrepMovie(&played, 0, 0, 0) == kMovieContinue;
  MovieFrameReader* reader = OpenMovieFrames(ReadInput, &read, Handler);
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
  if (FAILED(DirectDrawCreate(nullptr, &draw, nullptr)) || FAILED(draw->SetDisplayMode(640, 480, 8)) ||
      FAILED(DirectSoundCreate(nullptr, &sound, nullptr))) {
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetMovieEngine();
  const size_t host = size % kHosts;
  Configure(host);
  if (host == 5) {
    ReadWhilePlaying(data, size);
  } else {
    Input in{data, size, 0};
    Play(&in, host);
  }
  ReleaseMovie();
  return 0;
}

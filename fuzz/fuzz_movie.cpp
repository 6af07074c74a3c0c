// Arbitrary bytes as a movie file: PrepMovie, then StepMovie until a non-zero
// result, on the headless software platform with the fast clock. The input's
// length picks one of three host configurations, so that the display-mode,
// scale and hi-colour paths are reached too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <ddraw.h>
#include <dsound.h>
#include <win_constants.h>

#include "engine/engine_internal.h"
#include "engine/movie.h"

namespace {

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

// Reads what a host's blit would read, inside the surface: a rectangle the
// engine reports beyond the buffer is the host's to clip.
void ShowFrame(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t buffer_height, uint32_t source_x,
               uint32_t source_y, uint32_t width, uint32_t height, int32_t, int32_t) {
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

// The engine promises entries first .. first + count - 1 within 0..255.
void Palette(const uint8_t* palette, uint32_t first, uint32_t count) {
  if (first > 255 || count > 256 - first) __builtin_trap();
  volatile uint8_t sink = 0;
  for (uint32_t i = first * 3; i < (first + count) * 3; ++i) sink = sink + palette[i];
}

IDirectDraw* draw = nullptr;
IDirectSound* sound = nullptr;

void Configure(size_t variant) {
  SetMovieMemory(Allocate, Free);
  SetMovieRead(ReadInput);
  SetMovieDraw(draw);
  SetMovieSound(sound);
  SetMovieShowFrame(ShowFrame);
  SetMoviePalette(Palette);
  switch (variant) {
    case 0:  // the player
      SetMovieScreen(640, 480, 640, 0, nullptr, 0, 0, nullptr, 0);
      break;
    case 1:  // line skipping, 4:3 widening, graphics modes
      SetMovieDisplayMode(4);
      SetMovieScale(3);
      SetMovieScreen(640, 480, 640, 0, nullptr, 0, 0, nullptr, 0);
      EnableMovieModeSwitch();
      break;
    default:  // a hi-colour screen
      SetMovieScreen(640, 480, 1280, 0, nullptr, 0, 0, nullptr, 1);
      break;
  }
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
  const size_t variant = size % 3;
  Configure(variant);
  Input in{data, size, 0};
  const int32_t x = variant == 0 ? -1 : 8;
  const int32_t y = variant == 0 ? -1 : 8;
  const uint32_t track = static_cast<uint32_t>(variant) * 33;
  if (PrepMovie(&in, x, y, track) == kMovieContinue) {
    // Every step ends at a record of its own further on in the file, so more
    // steps than that would mean the engine walks in place: a hang.
    const size_t max_steps = size / 4 + 2;
    size_t steps = 0;
    while (StepMovie() == kMovieContinue) {
      if (++steps > max_steps) __builtin_trap();
    }
  }
  ReleaseMovie();
  return 0;
}

// A minimal host of libvcapture, linked the way the player is: it defines
// and exports the five shared variables and takes the creation functions
// from the library, never from the platform. Its arguments belong to the
// library; what it does comes from VCAPTURE_HOST (the test's own setting):
//   "early"  returns before creating anything;
//   "exit"   plays three frames and calls exit() without releasing;
//   other    plays three frames, a palette change on the second, and
//            releases everything in the player's order.
// It prints the movie name the library gave it before main.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ddraw.h>
#include <dsound.h>

#include "engine/movie.h"

#pragma GCC visibility push(default)
constinit char movieFileName[256] = {};
constinit int32_t frameDroppedFlag = 0;
constinit const void* currentSoundData = nullptr;
constinit uint32_t framesPlayed = 0;
constinit uint32_t framesDropped = 0;
#pragma GCC visibility pop

namespace {

int Fail(const char* what, HRESULT code) {
  std::printf("failed: %s %d\n", what, static_cast<int>(code));
  return 2;
}

}  // namespace

int main() {
  std::printf("movie=%s\n", movieFileName);
  const char* mode = std::getenv("VCAPTURE_HOST");
  if (mode != nullptr && std::strcmp(mode, "early") == 0) return 0;

  IDirectSound* sound = nullptr;
  if (HRESULT r = DirectSoundCreate(nullptr, &sound, nullptr); r != DS_OK) return Fail("DirectSoundCreate", r);
  IDirectDraw* draw = nullptr;
  if (HRESULT r = DirectDrawCreate(nullptr, &draw, nullptr); r != DD_OK) return Fail("DirectDrawCreate", r);
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* primary = nullptr;
  if (HRESULT r = draw->CreateSurface(&desc, &primary, nullptr); r != DD_OK) return Fail("primary", r);
  PALETTEENTRY entries[256] = {};
  IDirectDrawPalette* palette = nullptr;
  if (HRESULT r = draw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr); r != DD_OK) {
    return Fail("palette", r);
  }
  primary->SetPalette(palette);
  desc = DDSURFACEDESC{};
  desc.dwSize = kDdSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = 64;
  desc.dwHeight = 32;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface* front = nullptr;
  if (HRESULT r = draw->CreateSurface(&desc, &front, nullptr); r != DD_OK) return Fail("front", r);

  PALETTEENTRY colors[256];
  for (int i = 0; i < 256; ++i) colors[i] = PALETTEENTRY{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
  PALETTEENTRY black[256] = {};
  for (int frame = 0; frame < 3; ++frame) {
    DDSURFACEDESC locked{};
    locked.dwSize = kDdSurfaceDescSize;
    if (HRESULT r = front->Lock(nullptr, &locked, 0, nullptr); r != DD_OK) return Fail("lock", r);
    std::memset(locked.lpSurface, 16 * (frame + 1), 64 * 32);
    front->Unlock(nullptr);
    ++framesPlayed;
    if (frame == 1) palette->SetEntries(0, 0, 256, black);
    RECT area{0, 0, 64, 32};
    primary->Blt(&area, front, &area, 0, nullptr);
    if (frame == 1) palette->SetEntries(0, 0, 256, colors);
  }
  std::printf("dropped flag=%d\n", static_cast<int>(frameDroppedFlag));
  if (mode != nullptr && std::strcmp(mode, "exit") == 0) std::exit(0);

  front->Release();
  primary->Release();
  palette->Release();
  draw->Release();
  sound->Release();
  return 0;
}

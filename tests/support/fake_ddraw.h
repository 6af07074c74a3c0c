// A DirectDraw whose surfaces can misbehave in ways the software platform
// never does: creation that fails at the Nth surface, a Lock that fails or
// reports a pitch or height other than the surface's. Its display can also
// be hi-colour, which the software platform's is not: surfaces then take 2
// bytes per pixel. Every call the engine does not make returns
// DDERR_UNSUPPORTED. Pixels live in heap blocks of exactly their size.
// Used by the engine tests and the movie fuzz target.
#pragma once

#include <ddraw.h>
#include <win_constants.h>

#include "tests/support/call_record.h"
#include "tests/support/unsupported_com.h"

#include <cstdint>
#include <vector>

namespace testsupport {

struct FakeSurfaceOptions {
  bool fail_lock = false;
  int32_t pitch_delta = 0;  // added to the real pitch in the locked description
  int32_t height_delta = 0;
};

// Where surfaces keep their pixels, when not in heap blocks of their own: a
// fuzz host reuses memory between inputs. Take hands out `bytes` zeroed
// bytes, or null; Give takes them back.
class PixelStore {
 public:
  virtual uint8_t* Take(size_t bytes) = 0;
  virtual void Give(uint8_t* pixels, size_t bytes) = 0;

 protected:
  ~PixelStore() = default;
};

class FakeSurface final : public UnsupportedSurface {
 public:
  // With a store, check pixels() for null: the store may have none.
  FakeSurface(uint32_t width, uint32_t height, uint32_t bytes_per_pixel, FakeSurfaceOptions options, int* live,
              PixelStore* store = nullptr)
      : width_(width), height_(height), pitch_(width * bytes_per_pixel), options_(options), live_(live),
        store_(store) {
    const size_t bytes = size_t{pitch_} * height;
    if (store_) {
      pixels_ = store_->Take(bytes);
    } else {
      own_.resize(bytes);
      pixels_ = own_.data();
    }
    ++*live_;
  }
  ~FakeSurface() {
    if (store_ && pixels_) store_->Give(pixels_, size_t{pitch_} * height_);
    --*live_;
  }

  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG refs = --refs_;
    if (refs == 0) delete this;
    return refs;
  }

  HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override {
    ++locks;
    if (rect || !desc || desc->dwSize != kDdSurfaceDescSize || flags != 0 || event) return DDERR_INVALIDPARAMS;
    if (options_.fail_lock) return DDERR_SURFACELOST;
    desc->dwWidth = width_;
    desc->dwHeight = static_cast<DWORD>(static_cast<int64_t>(height_) + options_.height_delta);
    desc->lPitch = static_cast<LONG>(pitch_) + options_.pitch_delta;
    desc->lpSurface = pixels_;
    locked_ = true;
    return DD_OK;
  }
  HRESULT Unlock(LPVOID) override {
    ++unlocks;
    if (!locked_) return DDERR_NOTLOCKED;
    locked_ = false;
    return DD_OK;
  }


  bool locked() const { return locked_; }
  uint8_t* pixels() { return pixels_; }
  int locks = 0;
  int unlocks = 0;

 private:
  uint32_t width_, height_, pitch_;
  std::vector<uint8_t> own_;
  uint8_t* pixels_ = nullptr;
  FakeSurfaceOptions options_;
  int* live_;
  PixelStore* store_;
  ULONG refs_ = 1;
  bool locked_ = false;
};

class FakeDirectDraw final : public UnsupportedDirectDraw {
 public:
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }  // owned by the test

  HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) override {
    *surface = nullptr;
    if (!desc || outer) return DDERR_INVALIDPARAMS;
    requests.push_back(*desc);
    const size_t index = requests.size() - 1;
    if (creation_failure.Fails()) return DDERR_OUTOFMEMORY;
    if (uint64_t{desc->dwWidth} * desc->dwHeight * bytes_per_pixel > kMaxSurfaceBytes) return DDERR_OUTOFMEMORY;
    const FakeSurfaceOptions options = index < surface_options.size() ? surface_options[index] : FakeSurfaceOptions{};
    auto* created = new FakeSurface(desc->dwWidth, desc->dwHeight, bytes_per_pixel, options, &live_surfaces,
                                    pixel_store);
    if (pixel_store && !created->pixels()) {
      created->Release();
      return DDERR_OUTOFMEMORY;
    }
    surfaces.push_back(created);
    *surface = created;
    return DD_OK;
  }

  // Larger surfaces are refused as out of memory, as the platform's are
  // (at a lower size: a fuzz run holds two).
  static constexpr uint64_t kMaxSurfaceBytes = 64u << 20;
  uint32_t bytes_per_pixel = 1;  // of the display, so of every surface
  NthCallFailure creation_failure;
  PixelStore* pixel_store = nullptr;  // null: each surface's pixels in a heap block of their own
  std::vector<FakeSurfaceOptions> surface_options;  // per creation index
  std::vector<DDSURFACEDESC> requests;
  std::vector<FakeSurface*> surfaces;  // not owned; valid while live
  int live_surfaces = 0;
};

}  // namespace testsupport

// A surface whose every method answers DDERR_UNSUPPORTED (AddRef and Release
// count nothing), so a test's fake overrides only the calls it plays.
#pragma once

#include <ddraw.h>
#include <win_constants.h>

namespace testsupport {

// Derives straight from IDirectDrawSurface and answers all of its methods, so a fake can be
// instantiated at once and replaces single calls with override. A call that a test did not expect
// comes back as an error and does not crash on a missing method.
class UnsupportedSurface : public IDirectDrawSurface {
 public:
  // Clears the out pointer as COM asks of a failed query, so the caller is not left with a stale
  // interface. A null out pointer is accepted.
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  // The fixed 1 keeps no count: releasing does not destroy the object, and a caller never sees the
  // count reach zero.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }
  HRESULT AddOverlayDirtyRect(LPRECT) override { return DDERR_UNSUPPORTED; }
  HRESULT Blt(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDBLTFX) override { return DDERR_UNSUPPORTED; }
  HRESULT BltBatch(LPDDBLTBATCH, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT BltFast(DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumOverlayZOrders(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
  HRESULT Flip(LPDIRECTDRAWSURFACE, DWORD) override { return DDERR_UNSUPPORTED; }
  // The out pointer stays unwritten, so a fake with a back buffer must override this and store the
  // surface itself.
  HRESULT GetAttachedSurface(LPDDSCAPS, LPDIRECTDRAWSURFACE*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetBltStatus(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetCaps(LPDDSCAPS) override { return DDERR_UNSUPPORTED; }
  HRESULT GetClipper(LPDIRECTDRAWCLIPPER*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetColorKey(DWORD, LPDDCOLORKEY) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDC(HDC*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetFlipStatus(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetOverlayPosition(LPLONG, LPLONG) override { return DDERR_UNSUPPORTED; }
  HRESULT GetPalette(LPDIRECTDRAWPALETTE*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetPixelFormat(LPDDPIXELFORMAT) override { return DDERR_UNSUPPORTED; }
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC) override { return DDERR_UNSUPPORTED; }
  HRESULT Initialize(LPDIRECTDRAW, LPDDSURFACEDESC) override { return DDERR_UNSUPPORTED; }
  // Not the code for a lost surface, so a caller that looks for DDERR_SURFACELOST does not start
  // restoring.
  HRESULT IsLost() override { return DDERR_UNSUPPORTED; }
  // The description is left as the caller passed it: its pixel pointer and pitch mean nothing
  // after this answer. Override it together with Unlock.
  HRESULT Lock(LPRECT, LPDDSURFACEDESC, DWORD, HANDLE) override { return DDERR_UNSUPPORTED; }
  HRESULT ReleaseDC(HDC) override { return DDERR_UNSUPPORTED; }
  HRESULT Restore() override { return DDERR_UNSUPPORTED; }
  HRESULT SetClipper(LPDIRECTDRAWCLIPPER) override { return DDERR_UNSUPPORTED; }
  HRESULT SetColorKey(DWORD, LPDDCOLORKEY) override { return DDERR_UNSUPPORTED; }
  HRESULT SetOverlayPosition(LONG, LONG) override { return DDERR_UNSUPPORTED; }
  HRESULT SetPalette(LPDIRECTDRAWPALETTE) override { return DDERR_UNSUPPORTED; }
  HRESULT Unlock(LPVOID) override { return DDERR_UNSUPPORTED; }
  HRESULT UpdateOverlay(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDOVERLAYFX) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT UpdateOverlayDisplay(DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT UpdateOverlayZOrder(DWORD, LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }
};

}  // namespace testsupport

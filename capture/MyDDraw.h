// MyIDirectDraw: the DirectDraw object the player holds. Forwards every slot
// to the system object; the palettes and surfaces it creates come back
// wrapped.
#pragma once

#include <ddraw.h>

#include "capture/wrapper_name.h"

class MyIDirectDraw final : public IDirectDraw {
 public:
  // Takes over the caller's reference on `system`. Logs its creation.
  explicit MyIDirectDraw(IDirectDraw* system) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  // Releases the system object and destroys this wrapper whatever count the
  // system returned: one Release per wrapper.
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Compact() override;
  HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) override;
  HRESULT STDMETHODCALLTYPE CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* palette,
                                          IUnknown* outer) override;
  HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                          IUnknown* outer) override;
  HRESULT STDMETHODCALLTYPE DuplicateSurface(LPDIRECTDRAWSURFACE original, LPDIRECTDRAWSURFACE* duplicate) override;
  HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                             LPDDENUMMODESCALLBACK callback) override;
  HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                         LPDDENUMSURFACESCALLBACK callback) override;
  HRESULT STDMETHODCALLTYPE FlipToGDISurface() override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driver_caps, LPDDCAPS emulation_caps) override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC desc) override;
  HRESULT STDMETHODCALLTYPE GetFourCCCodes(LPDWORD count, LPDWORD codes) override;
  HRESULT STDMETHODCALLTYPE GetGDISurface(LPDIRECTDRAWSURFACE* surface) override;
  HRESULT STDMETHODCALLTYPE GetMonitorFrequency(LPDWORD hertz) override;
  HRESULT STDMETHODCALLTYPE GetScanLine(LPDWORD line) override;
  HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(LPBOOL in_blank) override;
  HRESULT STDMETHODCALLTYPE Initialize(GUID* device) override;
  HRESULT STDMETHODCALLTYPE RestoreDisplayMode() override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) override;
  HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) override;

  IDirectDraw* const wrapped;
  const int32_t serial;
  const WrapperName displayName;

 private:
  ~MyIDirectDraw();
};

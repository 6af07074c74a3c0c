// Bases for the tests' COM fakes: every method answers DDERR_UNSUPPORTED (or
// E_NOTIMPL for the sound interfaces), AddRef and Release count nothing, so a
// fake overrides only the calls it plays. Slots follow the interfaces' order.
#pragma once

#include <ddraw.h>
#include <dsound.h>
#include <win_constants.h>

namespace testsupport {

// IUnknown's three slots for any of the interfaces below.
template <typename Interface>
class UnsupportedUnknown : public Interface {
 public:
  // COM requires a failed query to clear the out pointer, so that a caller which looks at the
  // pointer and not at the code does not use a stale one. A null out pointer is tolerated.
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object != nullptr) *object = nullptr;
    return E_NOINTERFACE;
  }
  // A constant 1 also means that Release never reports zero, so code that waits for the last
  // reference does not see it. A fake that has to check reference counts must override both
  // methods.
  ULONG AddRef() override { return 1; }
  // Does not delete the object; its lifetime stays with the test that created it, which may hold
  // it on the stack.
  ULONG Release() override { return 1; }
};

// Gives an answer to each IDirectDraw method left open by UnsupportedUnknown, so a fake derived
// from it can be instantiated with any subset overridden. The override keyword makes a signature
// that drifts from the interface a compile error; a derived fake should use it too, or a wrong
// signature hides the base method instead of replacing it.
class UnsupportedDirectDraw : public UnsupportedUnknown<IDirectDraw> {
 public:
  HRESULT Compact() override { return DDERR_UNSUPPORTED; }
  HRESULT CreateClipper(DWORD, LPDIRECTDRAWCLIPPER*, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT CreatePalette(DWORD, LPPALETTEENTRY, LPDIRECTDRAWPALETTE*, IUnknown*) override {
    return DDERR_UNSUPPORTED;
  }
  // The out pointer is not cleared, unlike in QueryInterface. Code under test has to go by the
  // returned code, or set its pointer to null beforehand.
  HRESULT CreateSurface(LPDDSURFACEDESC, LPDIRECTDRAWSURFACE*, IUnknown*) override { return DDERR_UNSUPPORTED; }
  HRESULT DuplicateSurface(LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE*) override { return DDERR_UNSUPPORTED; }
  // Fails without calling the callback, so an enumeration yields no modes and no end marker, only
  // the error code.
  HRESULT EnumDisplayModes(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMMODESCALLBACK) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT EnumSurfaces(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMSURFACESCALLBACK) override {
    return DDERR_UNSUPPORTED;
  }
  HRESULT FlipToGDISurface() override { return DDERR_UNSUPPORTED; }
  // Neither capability structure is touched, so a caller that ignores the failure reads back its
  // own initial values.
  HRESULT GetCaps(LPDDCAPS, LPDDCAPS) override { return DDERR_UNSUPPORTED; }
  HRESULT GetDisplayMode(LPDDSURFACEDESC) override { return DDERR_UNSUPPORTED; }
  HRESULT GetFourCCCodes(LPDWORD, LPDWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetGDISurface(LPDIRECTDRAWSURFACE*) override { return DDERR_UNSUPPORTED; }
  HRESULT GetMonitorFrequency(LPDWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetScanLine(LPDWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetVerticalBlankStatus(LPBOOL) override { return DDERR_UNSUPPORTED; }
  HRESULT Initialize(GUID*) override { return DDERR_UNSUPPORTED; }
  HRESULT RestoreDisplayMode() override { return DDERR_UNSUPPORTED; }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT SetDisplayMode(DWORD, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT WaitForVerticalBlank(DWORD, HANDLE) override { return DDERR_UNSUPPORTED; }
};

// The surface counterpart of UnsupportedDirectDraw. A fake that plays a drawable surface usually
// needs Lock and Unlock together, since with only one of them overridden the other still reports
// failure.
class UnsupportedSurface : public UnsupportedUnknown<IDirectDrawSurface> {
 public:
  HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }
  HRESULT AddOverlayDirtyRect(LPRECT) override { return DDERR_UNSUPPORTED; }
  HRESULT Blt(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDBLTFX) override { return DDERR_UNSUPPORTED; }
  HRESULT BltBatch(LPDDBLTBATCH, DWORD, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT BltFast(DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
  HRESULT EnumOverlayZOrders(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK) override { return DDERR_UNSUPPORTED; }
  HRESULT Flip(LPDIRECTDRAWSURFACE, DWORD) override { return DDERR_UNSUPPORTED; }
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
  // An error, but not DDERR_SURFACELOST: code that tests for that one code does not take its
  // restore path, while code that tests for success sees a failure.
  HRESULT IsLost() override { return DDERR_UNSUPPORTED; }
  // Leaves the description unwritten, so its pixel pointer and pitch are not valid after this
  // call.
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

// A palette that can be passed around but not read or changed: GetEntries fails and leaves the
// caller's array as it was, so a fake with colours has to override it.
class UnsupportedPalette : public UnsupportedUnknown<IDirectDrawPalette> {
 public:
  HRESULT GetCaps(LPDWORD) override { return DDERR_UNSUPPORTED; }
  HRESULT GetEntries(DWORD, DWORD, DWORD, LPPALETTEENTRY) override { return DDERR_UNSUPPORTED; }
  HRESULT Initialize(LPDIRECTDRAW, DWORD, LPPALETTEENTRY) override { return DDERR_UNSUPPORTED; }
  HRESULT SetEntries(DWORD, DWORD, DWORD, LPPALETTEENTRY) override { return DDERR_UNSUPPORTED; }
};

// The sound bases answer E_NOTIMPL in place of the DirectDraw code. Both are failure codes, so a
// FAILED test treats the two families alike.
class UnsupportedDirectSound : public UnsupportedUnknown<IDirectSound> {
 public:
  // Fails without writing the out pointer, so code under test that needs a sound buffer goes down
  // its error path until a fake overrides this.
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC, LPDIRECTSOUNDBUFFER*, IUnknown*) override { return E_NOTIMPL; }
  HRESULT GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER*) override { return E_NOTIMPL; }
  // Fails too, so a fake device whose user sets a cooperative level first must override this as
  // well as CreateSoundBuffer to get as far as a buffer.
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return E_NOTIMPL; }
  HRESULT Compact() override { return E_NOTIMPL; }
  HRESULT GetSpeakerConfig(LPDWORD) override { return E_NOTIMPL; }
  HRESULT SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
  HRESULT Initialize(LPCGUID) override { return E_NOTIMPL; }
};

// Status, position and format queries fail without writing their results. A fake that plays sound
// therefore overrides the queries its caller polls, not just Play and Stop.
class UnsupportedSoundBuffer : public UnsupportedUnknown<IDirectSoundBuffer> {
 public:
  HRESULT GetCaps(LPDSBCAPS) override { return E_NOTIMPL; }
  HRESULT GetCurrentPosition(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT GetFormat(LPWAVEFORMATEX, DWORD, LPDWORD) override { return E_NOTIMPL; }
  HRESULT GetVolume(LPLONG) override { return E_NOTIMPL; }
  HRESULT GetPan(LPLONG) override { return E_NOTIMPL; }
  HRESULT GetFrequency(LPDWORD) override { return E_NOTIMPL; }
  HRESULT GetStatus(LPDWORD) override { return E_NOTIMPL; }
  HRESULT Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return E_NOTIMPL; }
  // Neither piece's pointer or length is written, so nothing may be copied after this answer.
  HRESULT Lock(DWORD, DWORD, LPVOID*, LPDWORD, LPVOID*, LPDWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT Play(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
  HRESULT SetFormat(LPCWAVEFORMATEX) override { return E_NOTIMPL; }
  HRESULT SetVolume(LONG) override { return E_NOTIMPL; }
  HRESULT SetPan(LONG) override { return E_NOTIMPL; }
  HRESULT SetFrequency(DWORD) override { return E_NOTIMPL; }
  HRESULT Stop() override { return E_NOTIMPL; }
  HRESULT Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
  HRESULT Restore() override { return E_NOTIMPL; }
};

}  // namespace testsupport

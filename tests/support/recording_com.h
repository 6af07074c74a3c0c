// Recording stand-ins for the five system interfaces: every method notes
// its slot number (the interface's published order) and its arguments, and
// returns a code of its own, so a test can check that a wrapper forwards each
// slot to the same slot with the same arguments and hands back the result.
#pragma once

#include <ddraw.h>
#include <dsound.h>

#include "tests/support/call_record.h"

namespace testsupport {

// Twenty-three slots, 0 to 22. A call goes straight from the override to Hit with its slot number
// and its arguments in declaration order, and Hit's result goes back unchanged. The numbers are
// written by hand, so a method that is added or moved needs its number checked against the
// interface. The overrides write nothing through their out pointers: a caller finds there what it
// put there.
class RecordingDirectDraw final : public IDirectDraw {
 public:
  // Public so that a test can read it after driving the wrapper. Each object has its own record,
  // so calls on two fakes do not mix.
  CallRecord record;
  // A reference cannot be noted as a pointer, so its address is passed. A test therefore checks
  // that the very same IID object came through, not just one with equal contents.
  HRESULT QueryInterface(REFIID riid, void** object) override { return Hit(record, 0, &riid, object); }
  // The comma operator runs Hit for its record, drops its code and returns kFakeCount, since a
  // count and not an HRESULT is due here. A wrapper must hand back exactly that number.
  ULONG AddRef() override { return Hit(record, 1), kFakeCount; }
  // Noted like any other call and destroys nothing: the fake lives as long as the test's own
  // object, however often it is released.
  ULONG Release() override { return Hit(record, 2), kFakeCount; }
  HRESULT Compact() override { return Hit(record, 3); }
  HRESULT CreateClipper(DWORD f, LPDIRECTDRAWCLIPPER* c, IUnknown* o) override { return Hit(record, 4, f, c, o); }
  HRESULT CreatePalette(DWORD f, LPPALETTEENTRY e, LPDIRECTDRAWPALETTE* p, IUnknown* o) override {
    return Hit(record, 5, f, e, p, o);
  }
  HRESULT CreateSurface(LPDDSURFACEDESC d, LPDIRECTDRAWSURFACE* s, IUnknown* o) override {
    return Hit(record, 6, d, s, o);
  }
  HRESULT DuplicateSurface(LPDIRECTDRAWSURFACE a, LPDIRECTDRAWSURFACE* b) override { return Hit(record, 7, a, b); }
  // The callback is noted as a value and not called here, so a wrapper test sees the pointer
  // forwarded but gets no modes through it.
  HRESULT EnumDisplayModes(DWORD f, LPDDSURFACEDESC d, LPVOID c, LPDDENUMMODESCALLBACK cb) override {
    return Hit(record, 8, f, d, c, cb);
  }
  HRESULT EnumSurfaces(DWORD f, LPDDSURFACEDESC d, LPVOID c, LPDDENUMSURFACESCALLBACK cb) override {
    return Hit(record, 9, f, d, c, cb);
  }
  HRESULT FlipToGDISurface() override { return Hit(record, 10); }
  HRESULT GetCaps(LPDDCAPS a, LPDDCAPS b) override { return Hit(record, 11, a, b); }
  HRESULT GetDisplayMode(LPDDSURFACEDESC d) override { return Hit(record, 12, d); }
  HRESULT GetFourCCCodes(LPDWORD a, LPDWORD b) override { return Hit(record, 13, a, b); }
  HRESULT GetGDISurface(LPDIRECTDRAWSURFACE* s) override { return Hit(record, 14, s); }
  HRESULT GetMonitorFrequency(LPDWORD f) override { return Hit(record, 15, f); }
  HRESULT GetScanLine(LPDWORD l) override { return Hit(record, 16, l); }
  HRESULT GetVerticalBlankStatus(LPBOOL b) override { return Hit(record, 17, b); }
  HRESULT Initialize(GUID* g) override { return Hit(record, 18, g); }
  HRESULT RestoreDisplayMode() override { return Hit(record, 19); }
  HRESULT SetCooperativeLevel(HWND w, DWORD f) override { return Hit(record, 20, w, f); }
  HRESULT SetDisplayMode(DWORD w, DWORD h, DWORD b) override { return Hit(record, 21, w, h, b); }
  HRESULT WaitForVerticalBlank(DWORD f, HANDLE e) override { return Hit(record, 22, f, e); }
};

// Thirty-six slots, 0 to 35, on the same pattern as RecordingDirectDraw. Several methods take
// neighbouring arguments of one type, which the compiler cannot tell apart when a wrapper swaps
// them; the recorded order is what shows the swap.
class RecordingSurface final : public IDirectDrawSurface {
 public:
  CallRecord record;
  HRESULT QueryInterface(REFIID riid, void** object) override { return Hit(record, 0, &riid, object); }
  ULONG AddRef() override { return Hit(record, 1), kFakeCount; }
  ULONG Release() override { return Hit(record, 2), kFakeCount; }
  HRESULT AddAttachedSurface(LPDIRECTDRAWSURFACE s) override { return Hit(record, 3, s); }
  HRESULT AddOverlayDirtyRect(LPRECT r) override { return Hit(record, 4, r); }
  // DirectDraw's order here is destination rectangle, source surface, source rectangle. Both
  // rectangles are LPRECT, so exchanging them would still compile.
  HRESULT Blt(LPRECT d, LPDIRECTDRAWSURFACE s, LPRECT r, DWORD f, LPDDBLTFX x) override {
    return Hit(record, 5, d, s, r, f, x);
  }
  HRESULT BltBatch(LPDDBLTBATCH b, DWORD c, DWORD f) override { return Hit(record, 6, b, c, f); }
  HRESULT BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE s, LPRECT r, DWORD t) override {
    return Hit(record, 7, x, y, s, r, t);
  }
  HRESULT DeleteAttachedSurface(DWORD f, LPDIRECTDRAWSURFACE s) override { return Hit(record, 8, f, s); }
  HRESULT EnumAttachedSurfaces(LPVOID c, LPDDENUMSURFACESCALLBACK cb) override { return Hit(record, 9, c, cb); }
  HRESULT EnumOverlayZOrders(DWORD f, LPVOID c, LPDDENUMSURFACESCALLBACK cb) override {
    return Hit(record, 10, f, c, cb);
  }
  HRESULT Flip(LPDIRECTDRAWSURFACE s, DWORD f) override { return Hit(record, 11, s, f); }
  HRESULT GetAttachedSurface(LPDDSCAPS c, LPDIRECTDRAWSURFACE* s) override { return Hit(record, 12, c, s); }
  HRESULT GetBltStatus(DWORD f) override { return Hit(record, 13, f); }
  HRESULT GetCaps(LPDDSCAPS c) override { return Hit(record, 14, c); }
  HRESULT GetClipper(LPDIRECTDRAWCLIPPER* c) override { return Hit(record, 15, c); }
  HRESULT GetColorKey(DWORD f, LPDDCOLORKEY k) override { return Hit(record, 16, f, k); }
  HRESULT GetDC(HDC* d) override { return Hit(record, 17, d); }
  HRESULT GetFlipStatus(DWORD f) override { return Hit(record, 18, f); }
  HRESULT GetOverlayPosition(LPLONG x, LPLONG y) override { return Hit(record, 19, x, y); }
  HRESULT GetPalette(LPDIRECTDRAWPALETTE* p) override { return Hit(record, 20, p); }
  HRESULT GetPixelFormat(LPDDPIXELFORMAT p) override { return Hit(record, 21, p); }
  HRESULT GetSurfaceDesc(LPDDSURFACEDESC d) override { return Hit(record, 22, d); }
  HRESULT Initialize(LPDIRECTDRAW o, LPDDSURFACEDESC d) override { return Hit(record, 23, o, d); }
  HRESULT IsLost() override { return Hit(record, 24); }
  // Leaves the surface description as the caller passed it, so there is no pixel pointer to use
  // after this call, whatever code comes back.
  HRESULT Lock(LPRECT r, LPDDSURFACEDESC d, DWORD f, HANDLE e) override { return Hit(record, 25, r, d, f, e); }
  HRESULT ReleaseDC(HDC d) override { return Hit(record, 26, d); }
  HRESULT Restore() override { return Hit(record, 27); }
  HRESULT SetClipper(LPDIRECTDRAWCLIPPER c) override { return Hit(record, 28, c); }
  HRESULT SetColorKey(DWORD f, LPDDCOLORKEY k) override { return Hit(record, 29, f, k); }
  HRESULT SetOverlayPosition(LONG x, LONG y) override { return Hit(record, 30, x, y); }
  HRESULT SetPalette(LPDIRECTDRAWPALETTE p) override { return Hit(record, 31, p); }
  HRESULT Unlock(LPVOID p) override { return Hit(record, 32, p); }
  // The rectangles come the other way round than in Blt: source first, then the destination
  // surface and the destination rectangle. They are recorded in that order, so a wrapper that
  // copies Blt's order is caught.
  HRESULT UpdateOverlay(LPRECT r, LPDIRECTDRAWSURFACE s, LPRECT d, DWORD f, LPDDOVERLAYFX x) override {
    return Hit(record, 33, r, s, d, f, x);
  }
  HRESULT UpdateOverlayDisplay(DWORD f) override { return Hit(record, 34, f); }
  HRESULT UpdateOverlayZOrder(DWORD f, LPDIRECTDRAWSURFACE s) override { return Hit(record, 35, f, s); }
};

// Seven slots, 0 to 6. GetEntries and SetEntries both take three DWORDs in a row, so a test should
// pass three different values to notice an exchange.
class RecordingPalette final : public IDirectDrawPalette {
 public:
  CallRecord record;
  HRESULT QueryInterface(REFIID riid, void** object) override { return Hit(record, 0, &riid, object); }
  ULONG AddRef() override { return Hit(record, 1), kFakeCount; }
  ULONG Release() override { return Hit(record, 2), kFakeCount; }
  HRESULT GetCaps(LPDWORD c) override { return Hit(record, 3, c); }
  HRESULT GetEntries(DWORD f, DWORD b, DWORD c, LPPALETTEENTRY e) override { return Hit(record, 4, f, b, c, e); }
  HRESULT Initialize(LPDIRECTDRAW o, DWORD f, LPPALETTEENTRY e) override { return Hit(record, 5, o, f, e); }
  HRESULT SetEntries(DWORD f, DWORD s, DWORD c, LPPALETTEENTRY e) override { return Hit(record, 6, f, s, c, e); }
};

// Eleven slots, 0 to 10. Compact is slot 7 here but slot 3 in IDirectDraw, so numbers cannot be
// carried over from one interface to another by method name.
class RecordingSound final : public IDirectSound {
 public:
  CallRecord record;
  HRESULT QueryInterface(REFIID riid, void** object) override { return Hit(record, 0, &riid, object); }
  ULONG AddRef() override { return Hit(record, 1), kFakeCount; }
  ULONG Release() override { return Hit(record, 2), kFakeCount; }
  // No buffer is made: the out pointer is recorded and left unwritten, so a test that needs a
  // buffer behind the wrapper must supply its own RecordingSoundBuffer.
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC d, LPDIRECTSOUNDBUFFER* b, IUnknown* o) override {
    return Hit(record, 3, d, b, o);
  }
  HRESULT GetCaps(LPDSCAPS c) override { return Hit(record, 4, c); }
  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER a, LPDIRECTSOUNDBUFFER* b) override { return Hit(record, 5, a, b); }
  HRESULT SetCooperativeLevel(HWND w, DWORD l) override { return Hit(record, 6, w, l); }
  HRESULT Compact() override { return Hit(record, 7); }
  HRESULT GetSpeakerConfig(LPDWORD c) override { return Hit(record, 8, c); }
  HRESULT SetSpeakerConfig(DWORD c) override { return Hit(record, 9, c); }
  HRESULT Initialize(LPCGUID g) override { return Hit(record, 10, g); }
};

// Twenty-one slots, 0 to 20. All but GetCaps only record; GetCaps also fills in one field.
class RecordingSoundBuffer final : public IDirectSoundBuffer {
 public:
  CallRecord record;
  HRESULT QueryInterface(REFIID riid, void** object) override { return Hit(record, 0, &riid, object); }
  ULONG AddRef() override { return Hit(record, 1), kFakeCount; }
  ULONG Release() override { return Hit(record, 2), kFakeCount; }
  HRESULT GetCaps(LPDSBCAPS c) override {
    // Set before the call is recorded, so a caller that asks for the buffer's size gets 4096
    // whatever code Hit returns. The other fields stay as the caller left them, and a null pointer
    // is recorded like any other argument.
    if (c != nullptr) c->dwBufferBytes = 4096;
    return Hit(record, 3, c);
  }
  HRESULT GetCurrentPosition(LPDWORD p, LPDWORD w) override { return Hit(record, 4, p, w); }
  HRESULT GetFormat(LPWAVEFORMATEX f, DWORD s, LPDWORD w) override { return Hit(record, 5, f, s, w); }
  HRESULT GetVolume(LPLONG v) override { return Hit(record, 6, v); }
  HRESULT GetPan(LPLONG p) override { return Hit(record, 7, p); }
  HRESULT GetFrequency(LPDWORD f) override { return Hit(record, 8, f); }
  HRESULT GetStatus(LPDWORD s) override { return Hit(record, 9, s); }
  HRESULT Initialize(LPDIRECTSOUND o, LPCDSBUFFERDESC d) override { return Hit(record, 10, o, d); }
  // DirectSound hands out a locked range in two pieces because the range may wrap round the end of
  // the buffer. Here neither piece is written, so the four out pointers are there only to be
  // compared.
  HRESULT Lock(DWORD o, DWORD b, LPVOID* p1, LPDWORD n1, LPVOID* p2, LPDWORD n2, DWORD f) override {
    return Hit(record, 11, o, b, p1, n1, p2, n2, f);
  }
  HRESULT Play(DWORD r, DWORD p, DWORD f) override { return Hit(record, 12, r, p, f); }
  HRESULT SetCurrentPosition(DWORD p) override { return Hit(record, 13, p); }
  HRESULT SetFormat(LPCWAVEFORMATEX f) override { return Hit(record, 14, f); }
  HRESULT SetVolume(LONG v) override { return Hit(record, 15, v); }
  HRESULT SetPan(LONG p) override { return Hit(record, 16, p); }
  HRESULT SetFrequency(DWORD f) override { return Hit(record, 17, f); }
  HRESULT Stop() override { return Hit(record, 18); }
  // Pointers and lengths alternate, first piece then second, while Lock's arguments hold a pointer
  // to each of them in the same order.
  HRESULT Unlock(LPVOID p1, DWORD n1, LPVOID p2, DWORD n2) override { return Hit(record, 19, p1, n1, p2, n2); }
  HRESULT Restore() override { return Hit(record, 20); }
};

}  // namespace testsupport

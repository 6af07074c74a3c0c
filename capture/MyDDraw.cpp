/*
 * Stands between the player and the system DirectDraw object and forwards each call to it. The two
 * calls that matter are CreatePalette and CreateSurface: the system creates the object first, then
 * WrapCreated puts a wrapper around it, which is how later palette and surface calls come to pass
 * through the capture. CreateSurface also decides here, from the description, whether a surface is
 * the primary one, and the surface wrapper keeps that decision for its whole life.
 */
#include "capture/MyDDraw.h"

#include "capture/General.h"
#include "capture/MyDDPal.h"
#include "capture/MyDDSurf.h"
#include "capture/wrap_created.h"

// The serial is drawn first and then used for the name, which marks this object's lines in the
// log.
MyIDirectDraw::MyIDirectDraw(IDirectDraw* system) noexcept
    : wrapped(system), serial(NextWrapperSerial()), displayName(MakeWrapperName("MyIDirectDraw", serial)) {
  LogText(displayName.text);
  LogLine(": Stub object created");
}

MyIDirectDraw::~MyIDirectDraw() {
  LogText(displayName.text);
  LogLine(": Stub Destroyed");
}

HRESULT MyIDirectDraw::QueryInterface(REFIID riid, void** object) { return wrapped->QueryInterface(riid, object); }
ULONG MyIDirectDraw::AddRef() { return wrapped->AddRef(); }

ULONG MyIDirectDraw::Release() {
  // The system's count has to be fetched before the delete, since wrapped is gone with the object.
  const ULONG left = wrapped->Release();
  delete this;
  return left;
}

HRESULT MyIDirectDraw::Compact() { return wrapped->Compact(); }

HRESULT MyIDirectDraw::CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) {
  return wrapped->CreateClipper(flags, clipper, outer);
}

HRESULT MyIDirectDraw::CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* palette,
                                     IUnknown* outer) {
  const HRESULT result = wrapped->CreatePalette(flags, entries, palette, outer);
  // The success flag tells WrapCreated whether there is an object to wrap; after a failure the
  // system's own error code is passed along with it.
  return WrapCreated<MyIDirectDrawPalette>(result, SUCCEEDED(result), palette, DDERR_OUTOFMEMORY);
}

HRESULT MyIDirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) {
  const HRESULT result = wrapped->CreateSurface(desc, surface, outer);
  // Width and height are taken whatever dwFlags says: callers zero the
  // description, so a primary surface's are 0 and unused.
  const bool primary = desc != nullptr && (desc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0;
  // A null description counts as an off-screen surface of 0 by 0 instead of being read. The system
  // call above has already judged it, so these values matter only if that call succeeded. For a
  // description of 640 by 480 without the primary flag, the wrapper gets primary false, width 640
  // and height 480.
  const int32_t width = desc != nullptr ? static_cast<int32_t>(desc->dwWidth) : 0;
  const int32_t height = desc != nullptr ? static_cast<int32_t>(desc->dwHeight) : 0;
  // The last three arguments are meant for the wrapper's constructor, which takes them after the
  // system pointer in this same order.
  return WrapCreated<MyIDirectDrawSurface>(result, SUCCEEDED(result), surface, DDERR_OUTOFMEMORY, primary, width,
                                           height);
}

HRESULT MyIDirectDraw::DuplicateSurface(LPDIRECTDRAWSURFACE original, LPDIRECTDRAWSURFACE* duplicate) {
  return wrapped->DuplicateSurface(original, duplicate);
}
HRESULT MyIDirectDraw::EnumDisplayModes(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                        LPDDENUMMODESCALLBACK callback) {
  return wrapped->EnumDisplayModes(flags, desc, context, callback);
}
HRESULT MyIDirectDraw::EnumSurfaces(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                    LPDDENUMSURFACESCALLBACK callback) {
  return wrapped->EnumSurfaces(flags, desc, context, callback);
}
HRESULT MyIDirectDraw::FlipToGDISurface() { return wrapped->FlipToGDISurface(); }
HRESULT MyIDirectDraw::GetCaps(LPDDCAPS driver_caps, LPDDCAPS emulation_caps) {
  return wrapped->GetCaps(driver_caps, emulation_caps);
}
HRESULT MyIDirectDraw::GetDisplayMode(LPDDSURFACEDESC desc) { return wrapped->GetDisplayMode(desc); }
HRESULT MyIDirectDraw::GetFourCCCodes(LPDWORD count, LPDWORD codes) { return wrapped->GetFourCCCodes(count, codes); }
HRESULT MyIDirectDraw::GetGDISurface(LPDIRECTDRAWSURFACE* surface) { return wrapped->GetGDISurface(surface); }
HRESULT MyIDirectDraw::GetMonitorFrequency(LPDWORD hertz) { return wrapped->GetMonitorFrequency(hertz); }
HRESULT MyIDirectDraw::GetScanLine(LPDWORD line) { return wrapped->GetScanLine(line); }
HRESULT MyIDirectDraw::GetVerticalBlankStatus(LPBOOL in_blank) { return wrapped->GetVerticalBlankStatus(in_blank); }
HRESULT MyIDirectDraw::Initialize(GUID* device) { return wrapped->Initialize(device); }
HRESULT MyIDirectDraw::RestoreDisplayMode() { return wrapped->RestoreDisplayMode(); }
HRESULT MyIDirectDraw::SetCooperativeLevel(HWND window, DWORD flags) {
  return wrapped->SetCooperativeLevel(window, flags);
}
HRESULT MyIDirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) {
  return wrapped->SetDisplayMode(width, height, bits_per_pixel);
}
HRESULT MyIDirectDraw::WaitForVerticalBlank(DWORD flags, HANDLE event) {
  return wrapped->WaitForVerticalBlank(flags, event);
}

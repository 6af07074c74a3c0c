/*
 * Puts a wrapper in front of each system surface, so that the calls the capture cares about can be
 * seen on their way through. Most methods hand their arguments straight to the wrapped surface.
 * Blt and SetPalette first look up the wrapper behind the pointer they are given, because the
 * system must receive its own object, and on the primary surface they then inform the capture. A
 * file-wide list of live wrappers makes that lookup possible, so construction and destruction must
 * keep it exact. The end of the primary surface also ends the recording: Release completes the
 * pending image, then the destructor closes the files.
 */
#include "capture/MyDDSurf.h"

#include "capture/General.h"
#include "capture/MyDDPal.h"
#include "capture/avi.h"
#include "capture/frame_capture.h"
#include "capture/live_list.h"
#include "capture/palette_blank.h"

namespace {
// Shared by all surface wrappers. The constructor adds and the destructor removes, so a pointer to
// a destroyed wrapper is no longer found. The links are the next_live_ fields inside the wrappers
// themselves.
constinit LiveList<MyIDirectDrawSurface> liveSurfaces;
}  // namespace

// displayName is built from serial, and members are initialised in the order of their declaration,
// so serial has to stay declared before displayName in the class.
MyIDirectDrawSurface::MyIDirectDrawSurface(IDirectDrawSurface* system, bool primary, int32_t width,
                                           int32_t height) noexcept
    : wrapped(system),
      serial(NextWrapperSerial()),
      displayName(MakeWrapperName("MyIDirectDrawSurface", serial)),
      isPrimary(primary),
      surfaceWidth(width),
      surfaceHeight(height) {
  liveSurfaces.Add(this);
  LogText(displayName.text);
  LogText(": Stub object created ");
  LogLine(isPrimary ? "(primary surface)" : "");
  // This runs for every off-screen surface, in order of creation. The primary surface is left out
  // because its stored width and height are normally 0 and say nothing about the frame.
  if (!isPrimary) SetUpFrameSize(surfaceWidth, surfaceHeight);
}

MyIDirectDrawSurface::~MyIDirectDrawSurface() {
  liveSurfaces.Remove(this);
  // Only the primary surface ends the recording; off-screen surfaces may come and go while the
  // files stay open. With saving disabled, neither the frame buffer nor the files are touched
  // here.
  if (isPrimary && captureSettings.saveEnabled) {
    FreeFrameBuffer();
    CloseOutputFiles();
  }
  LogText(displayName.text);
  LogLine(": Stub Destroyed");
}

// Accepts system pointers as well as wrappers, so callers have to handle null as the normal answer
// for a surface that is not in the list.
MyIDirectDrawSurface* MyIDirectDrawSurface::Find(IDirectDrawSurface* surface) noexcept {
  return liveSurfaces.Find(surface);
}

HRESULT MyIDirectDrawSurface::QueryInterface(REFIID riid, void** object) {
  return wrapped->QueryInterface(riid, object);
}
ULONG MyIDirectDrawSurface::AddRef() { return wrapped->AddRef(); }

ULONG MyIDirectDrawSurface::Release() {
  // An image still waiting for its restoring palette call is written before
  // the files close.
  if (isPrimary) FinishPendingImage();
  // The count is kept in a local because wrapped is a member and cannot be read after the delete.
  // The wrapper goes even if the count is above 0, so the caller must not use it again after one
  // Release.
  const ULONG left = wrapped->Release();
  delete this;
  return left;
}

HRESULT MyIDirectDrawSurface::AddAttachedSurface(LPDIRECTDRAWSURFACE surface) {
  return wrapped->AddAttachedSurface(surface);
}
HRESULT MyIDirectDrawSurface::AddOverlayDirtyRect(LPRECT rect) { return wrapped->AddOverlayDirtyRect(rect); }

HRESULT MyIDirectDrawSurface::Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source, LPRECT source_rect, DWORD flags,
                                  LPDDBLTFX effects) {
  // A source that is not one of our wrappers is passed on as it is.
  MyIDirectDrawSurface* source_wrapper = Find(source);
  // The system surface works on its own objects, so a wrapper must be replaced by the surface it
  // holds before the call.
  IDirectDrawSurface* system_source = source_wrapper != nullptr ? source_wrapper->wrapped : source;
  // The copy is done before the capture runs, so the primary surface already holds the new picture
  // when CaptureFrame is called.
  const HRESULT result = wrapped->Blt(dest_rect, system_source, source_rect, flags, effects);
  if (!isPrimary) return result;
  // CaptureFrame is called after a failed copy too and receives the result, and what it returns
  // becomes the answer to the caller of Blt.
  return CaptureFrame(wrapped, system_source, result);
}

HRESULT MyIDirectDrawSurface::BltBatch(LPDDBLTBATCH batch, DWORD count, DWORD flags) {
  return wrapped->BltBatch(batch, count, flags);
}
HRESULT MyIDirectDrawSurface::BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE source, LPRECT source_rect,
                                      DWORD transfer) {
  return wrapped->BltFast(x, y, source, source_rect, transfer);
}
HRESULT MyIDirectDrawSurface::DeleteAttachedSurface(DWORD flags, LPDIRECTDRAWSURFACE surface) {
  return wrapped->DeleteAttachedSurface(flags, surface);
}
HRESULT MyIDirectDrawSurface::EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) {
  return wrapped->EnumAttachedSurfaces(context, callback);
}
HRESULT MyIDirectDrawSurface::EnumOverlayZOrders(DWORD flags, LPVOID context, LPDDENUMSURFACESCALLBACK callback) {
  return wrapped->EnumOverlayZOrders(flags, context, callback);
}
HRESULT MyIDirectDrawSurface::Flip(LPDIRECTDRAWSURFACE target, DWORD flags) { return wrapped->Flip(target, flags); }
HRESULT MyIDirectDrawSurface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) {
  return wrapped->GetAttachedSurface(caps, surface);
}
HRESULT MyIDirectDrawSurface::GetBltStatus(DWORD flags) { return wrapped->GetBltStatus(flags); }
HRESULT MyIDirectDrawSurface::GetCaps(LPDDSCAPS caps) { return wrapped->GetCaps(caps); }
HRESULT MyIDirectDrawSurface::GetClipper(LPDIRECTDRAWCLIPPER* clipper) { return wrapped->GetClipper(clipper); }
HRESULT MyIDirectDrawSurface::GetColorKey(DWORD flags, LPDDCOLORKEY key) { return wrapped->GetColorKey(flags, key); }
HRESULT MyIDirectDrawSurface::GetDC(HDC* dc) { return wrapped->GetDC(dc); }
HRESULT MyIDirectDrawSurface::GetFlipStatus(DWORD flags) { return wrapped->GetFlipStatus(flags); }
HRESULT MyIDirectDrawSurface::GetOverlayPosition(LPLONG x, LPLONG y) { return wrapped->GetOverlayPosition(x, y); }
HRESULT MyIDirectDrawSurface::GetPalette(LPDIRECTDRAWPALETTE* palette) { return wrapped->GetPalette(palette); }
HRESULT MyIDirectDrawSurface::GetPixelFormat(LPDDPIXELFORMAT format) { return wrapped->GetPixelFormat(format); }
HRESULT MyIDirectDrawSurface::GetSurfaceDesc(LPDDSURFACEDESC desc) { return wrapped->GetSurfaceDesc(desc); }
HRESULT MyIDirectDrawSurface::Initialize(LPDIRECTDRAW owner, LPDDSURFACEDESC desc) {
  return wrapped->Initialize(owner, desc);
}
HRESULT MyIDirectDrawSurface::IsLost() { return wrapped->IsLost(); }
HRESULT MyIDirectDrawSurface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
  return wrapped->Lock(rect, desc, flags, event);
}
HRESULT MyIDirectDrawSurface::ReleaseDC(HDC dc) { return wrapped->ReleaseDC(dc); }
HRESULT MyIDirectDrawSurface::Restore() { return wrapped->Restore(); }
HRESULT MyIDirectDrawSurface::SetClipper(LPDIRECTDRAWCLIPPER clipper) { return wrapped->SetClipper(clipper); }
HRESULT MyIDirectDrawSurface::SetColorKey(DWORD flags, LPDDCOLORKEY key) { return wrapped->SetColorKey(flags, key); }
HRESULT MyIDirectDrawSurface::SetOverlayPosition(LONG x, LONG y) { return wrapped->SetOverlayPosition(x, y); }

HRESULT MyIDirectDrawSurface::SetPalette(LPDIRECTDRAWPALETTE palette) {
  // The system surface gets the system palette, which the capture reads back.
  MyIDirectDrawPalette* palette_wrapper = MyIDirectDrawPalette::Find(palette);
  const HRESULT result = wrapped->SetPalette(palette_wrapper != nullptr ? palette_wrapper->wrapped : palette);
  // Noted only once the system has accepted the palette, so a refused call leaves the capture with
  // the one it knew. The wrapper is null when the palette is not one of ours.
  if (isPrimary && SUCCEEDED(result)) NotePrimaryPalette(palette_wrapper);
  return result;
}

HRESULT MyIDirectDrawSurface::Unlock(LPVOID surface_data) { return wrapped->Unlock(surface_data); }
HRESULT MyIDirectDrawSurface::UpdateOverlay(LPRECT source_rect, LPDIRECTDRAWSURFACE dest, LPRECT dest_rect,
                                            DWORD flags, LPDDOVERLAYFX effects) {
  return wrapped->UpdateOverlay(source_rect, dest, dest_rect, flags, effects);
}
HRESULT MyIDirectDrawSurface::UpdateOverlayDisplay(DWORD flags) { return wrapped->UpdateOverlayDisplay(flags); }
HRESULT MyIDirectDrawSurface::UpdateOverlayZOrder(DWORD flags, LPDIRECTDRAWSURFACE reference) {
  return wrapped->UpdateOverlayZOrder(flags, reference);
}

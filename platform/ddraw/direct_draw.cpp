/*
 * Implements the root object of a software DirectDraw and the exported function that makes it. A
 * caller gets the object from DirectDrawCreate, may set the cooperative level and display mode,
 * and then creates surfaces and palettes, whose work is handed to Surface::Create and
 * Palette::Create. The object itself holds little beyond its reference count: the display mode
 * lives in the shared screen state, which ScreenPixelKind reads back. Several entry points first
 * ask InjectedFault whether a test wants them to fail, and operations with no counterpart here
 * return DDERR_UNSUPPORTED or succeed without doing anything.
 */
#include <new>

#include "platform/core/backend_registry.h"
#include "platform/core/screen.h"
#include "platform/core/test_control.h"
#include "platform/ddraw/ddraw_internal.h"

namespace cinerun::platform::ddraw {
namespace {

constexpr DWORD kRefreshHertz = 60;
// The two display modes, in the order EnumDisplayModes reports them.
constexpr PixelKind kScreenModes[] = {PixelKind::kIndexed8, PixelKind::kRgb555};

// Expects dwSize to be set already: it is carried over the clear, and every other field is
// overwritten or zeroed.
void DescribeScreenMode(PixelKind kind, DDSURFACEDESC* desc) {
  const DWORD size = desc->dwSize;
  *desc = DDSURFACEDESC{};
  desc->dwSize = size;
  desc->dwFlags = DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  desc->dwWidth = kScreenWidth;
  desc->dwHeight = kScreenHeight;
  // Rows are packed with no padding, so the pitch is the width times 1 byte for indexed colour or
  // 2 for RGB555.
  desc->lPitch = static_cast<LONG>(kScreenWidth * BytesPerPixel(kind));
  desc->dwRefreshRate = kRefreshHertz;
  DescribePixelFormat(kind, &desc->ddpfPixelFormat);
}

}  // namespace

HRESULT DirectDraw::QueryInterface(REFIID riid, void** object) noexcept {
  return QueryOwnInterface(this, IID_IDirectDraw, riid, object);
}

ULONG DirectDraw::AddRef() noexcept { return ++references_; }

ULONG DirectDraw::Release() noexcept {
  // The count is kept in a local because the object, and references_ with it, is gone after the
  // delete.
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags) noexcept {
  if (const HRESULT fault = InjectedFault(FaultPoint::kDdSetCooperativeLevel); fault != 0) return fault;
  // Two combinations pass: DDSCL_NORMAL without the other two, and exclusive plus full-screen with
  // a window. Flags of 0 fail because normal and exclusive are then both false, hence equal.
  const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
  const bool full_screen = (flags & DDSCL_FULLSCREEN) != 0;
  const bool normal = (flags & DDSCL_NORMAL) != 0;
  // Exclusive and full-screen go together, for a window; normal excludes both.
  if (exclusive != full_screen || normal == exclusive || (exclusive && window == nullptr)) {
    return DDERR_INVALIDPARAMS;
  }
  cooperative_flags_ = flags;
  return DD_OK;
}

HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) noexcept {
  if (const HRESULT fault = InjectedFault(FaultPoint::kSetDisplayMode); fault != 0) return fault;
  // The size is fixed; a caller can choose just the depth. Surfaces that already exist keep the
  // pixel kind they were created with, so a primary surface made before a depth change still
  // describes the old format.
  if (width != kScreenWidth || height != kScreenHeight || (bits_per_pixel != 8 && bits_per_pixel != 16)) {
    return DDERR_INVALIDMODE;
  }
  ScreenSetMode(bits_per_pixel);
  return DD_OK;
}

HRESULT DirectDraw::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface, IUnknown* outer) noexcept {
  // The out pointer is cleared before the remaining checks, so a failed call leaves null there.
  // The fault point comes after the argument checks, so a malformed call does not use up an armed
  // fault.
  if (surface == nullptr) return DDERR_INVALIDPARAMS;
  *surface = nullptr;
  if (outer != nullptr) return DDERR_NOAGGREGATION;
  if (desc == nullptr || desc->dwSize != kDdSurfaceDescSize) return DDERR_INVALIDPARAMS;
  if (const HRESULT fault = InjectedFault(FaultPoint::kCreateSurface); fault != 0) return fault;
  Surface* made = nullptr;
  // Surface::Create leaves null in made when it fails, so the pointer and the result code agree.
  const HRESULT result = Surface::Create(*desc, &made);
  *surface = made;
  return result;
}

HRESULT DirectDraw::CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* palette,
                                  IUnknown* outer) noexcept {
  if (palette == nullptr) return DDERR_INVALIDPARAMS;
  *palette = nullptr;
  if (outer != nullptr) return DDERR_NOAGGREGATION;
  // Unlike in CreateSurface, the fault is consulted before the flags and entries are checked, so a
  // call with bad values for these still counts towards an armed fault.
  if (const HRESULT fault = InjectedFault(FaultPoint::kCreatePalette); fault != 0) return fault;
  if ((flags & DDPCAPS_8BIT) == 0) return DDERR_UNSUPPORTED;  // 4-bit and 2-bit palettes
  if (entries == nullptr) return DDERR_INVALIDPARAMS;
  // The palette copies 256 entries, so the caller's array must be that long and may be discarded
  // afterwards.
  Palette* made = Palette::Create(flags, entries);
  if (made == nullptr) return DDERR_OUTOFMEMORY;
  *palette = made;
  return DD_OK;
}

HRESULT DirectDraw::GetDisplayMode(LPDDSURFACEDESC desc) noexcept {
  if (desc == nullptr || desc->dwSize != kDdSurfaceDescSize) return DDERR_INVALIDPARAMS;
  DescribeScreenMode(ScreenPixelKind(), desc);
  return DD_OK;
}

HRESULT DirectDraw::EnumDisplayModes(DWORD, LPDDSURFACEDESC, LPVOID context, LPDDENUMMODESCALLBACK callback) noexcept {
  if (callback == nullptr) return DDERR_INVALIDPARAMS;
  for (const PixelKind kind : kScreenModes) {
    // The description is rebuilt on each pass, so whatever a callback writes into it does not
    // reach the next mode. Cancelling ends the loop early but still counts as success.
    DDSURFACEDESC mode{};
    mode.dwSize = kDdSurfaceDescSize;
    DescribeScreenMode(kind, &mode);
    if (callback(&mode, context) == DDENUMRET_CANCEL) break;
  }
  return DD_OK;
}

HRESULT DirectDraw::GetMonitorFrequency(LPDWORD hertz) noexcept {
  if (hertz == nullptr) return DDERR_INVALIDPARAMS;
  *hertz = kRefreshHertz;
  return DD_OK;
}

// No FourCC formats exist, so the count is 0 and the codes array is left untouched.
HRESULT DirectDraw::GetFourCCCodes(LPDWORD count, LPDWORD) noexcept {
  if (count == nullptr) return DDERR_INVALIDPARAMS;
  *count = 0;
  return DD_OK;
}

// The screen is never shown through the desktop's own surface, has no
// vertical blank to wait for, and keeps no memory to compact.
HRESULT DirectDraw::Compact() noexcept { return DD_OK; }
HRESULT DirectDraw::FlipToGDISurface() noexcept { return DD_OK; }
HRESULT DirectDraw::RestoreDisplayMode() noexcept { return DD_OK; }
HRESULT DirectDraw::WaitForVerticalBlank(DWORD, HANDLE) noexcept { return DD_OK; }
HRESULT DirectDraw::Initialize(GUID*) noexcept { return DDERR_ALREADYINITIALIZED; }

// The unsupported creators below still null their out pointer, so a caller that ignores the result
// does not go on with a leftover value.
HRESULT DirectDraw::CreateClipper(DWORD, LPDIRECTDRAWCLIPPER* clipper, IUnknown*) noexcept {
  if (clipper != nullptr) *clipper = nullptr;
  return DDERR_UNSUPPORTED;
}
HRESULT DirectDraw::DuplicateSurface(LPDIRECTDRAWSURFACE, LPDIRECTDRAWSURFACE* duplicate) noexcept {
  if (duplicate != nullptr) *duplicate = nullptr;
  return DDERR_UNSUPPORTED;
}
HRESULT DirectDraw::EnumSurfaces(DWORD, LPDDSURFACEDESC, LPVOID, LPDDENUMSURFACESCALLBACK) noexcept {
  return DDERR_UNSUPPORTED;
}
HRESULT DirectDraw::GetCaps(LPDDCAPS, LPDDCAPS) noexcept { return DDERR_UNSUPPORTED; }
HRESULT DirectDraw::GetGDISurface(LPDIRECTDRAWSURFACE* surface) noexcept {
  if (surface != nullptr) *surface = nullptr;
  return DDERR_UNSUPPORTED;
}
HRESULT DirectDraw::GetScanLine(LPDWORD) noexcept { return DDERR_UNSUPPORTED; }
HRESULT DirectDraw::GetVerticalBlankStatus(LPBOOL) noexcept { return DDERR_UNSUPPORTED; }

}  // namespace cinerun::platform::ddraw

using namespace cinerun::platform;

extern "C" HRESULT DirectDrawCreate(GUID* device, LPDIRECTDRAW* direct_draw, IUnknown* outer) noexcept {
  if (direct_draw == nullptr) return DDERR_INVALIDPARAMS;
  *direct_draw = nullptr;
  if (outer != nullptr) return DDERR_NOAGGREGATION;
  // Null, meaning the default device, is the one accepted choice.
  if (device != nullptr) return DDERR_INVALIDPARAMS;
  if (const HRESULT fault = InjectedFault(FaultPoint::kDirectDrawCreate); fault != 0) return fault;
  if (VideoFailed()) return DDERR_GENERIC;
  // The new object starts with one reference, which passes to the caller; the matching Release
  // deletes it.
  ddraw::DirectDraw* made = new (std::nothrow) ddraw::DirectDraw();
  if (made == nullptr) return DDERR_OUTOFMEMORY;
  *direct_draw = made;
  return DD_OK;
}

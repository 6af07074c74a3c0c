/*
 * Implements surfaces as plain pixel arrays in memory, with copying, locking and palette
 * attachment. A primary surface is a view of the screen's own pixels, so writing to it changes the
 * screen buffer directly, and Blt and Unlock then report the write through ScreenPixelsWritten.
 * Off-screen surfaces own their array and report nothing. Live surfaces are linked in a list that
 * Blt searches to validate its source, and one lock flag per surface keeps copies and further
 * locks out until Unlock. The list and the flags are unsynchronised, so calls must stay on one
 * thread.
 */
#include <cstring>
#include <new>

#include "platform/core/screen.h"
#include "platform/core/test_control.h"
#include "platform/ddraw/ddraw_internal.h"

namespace cinerun::platform::ddraw {
namespace {

Surface* g_live = nullptr;

// Larger off-screen surfaces are refused as out of memory.
constexpr uint64_t kMaxSurfaceBytes = 256u << 20;
constexpr DWORD kUnsupportedCaps =
    DDSCAPS_ALPHA | DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_OVERLAY | DDSCAPS_TEXTURE;
// Both flags are accepted without effect: the copy is complete before Blt returns, so there is
// nothing to wait for or to defer.
constexpr DWORD kBltFlagsAccepted = DDBLT_WAIT | DDBLT_ASYNC;

bool ParsePixelFormat(const DDPIXELFORMAT& format, PixelKind* kind) {
  if ((format.dwFlags & DDPF_PALETTEINDEXED8) != 0 && format.dwRGBBitCount == 8) {
    *kind = PixelKind::kIndexed8;
    return true;
  }
  // The mask comparison demands plain RGB with no palette or FourCC flag beside it. The colour
  // masks must then match 5-5-5 exactly, so a 16-bit format with 5-6-5 masks (0xF800, 0x07E0,
  // 0x001F) is refused although its depth is right.
  if ((format.dwFlags & (DDPF_RGB | DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4 | DDPF_FOURCC)) == DDPF_RGB &&
      format.dwRGBBitCount == 16 && format.dwRBitMask == 0x7C00 && format.dwGBitMask == 0x03E0 &&
      format.dwBBitMask == 0x001F) {
    *kind = PixelKind::kRgb555;
    return true;
  }
  return false;
}

}  // namespace

uint32_t BytesPerPixel(PixelKind kind) noexcept { return kind == PixelKind::kRgb555 ? 2 : 1; }

PixelKind ScreenPixelKind() noexcept {
  // Any depth other than 16 is treated as indexed.
  return TheScreen().bits_per_pixel == 16 ? PixelKind::kRgb555 : PixelKind::kIndexed8;
}

void DescribePixelFormat(PixelKind kind, DDPIXELFORMAT* format) noexcept {
  *format = DDPIXELFORMAT{};
  format->dwSize = kDdPixelFormatSize;
  if (kind == PixelKind::kIndexed8) {
    format->dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    format->dwRGBBitCount = 8;
  } else {
    format->dwFlags = DDPF_RGB;
    format->dwRGBBitCount = 16;
    format->dwRBitMask = 0x7C00;
    format->dwGBitMask = 0x03E0;
    format->dwBBitMask = 0x001F;
  }
}

// Takes one of two paths: a primary surface borrows the screen's pixels, while any other gets a
// zeroed array of its own. On failure the out pointer stays null.
HRESULT Surface::Create(const DDSURFACEDESC& desc, Surface** surface) noexcept {
  *surface = nullptr;
  // Fields of the description count only when their flag is set, so caps without DDSD_CAPS are
  // read as 0, which asks for an off-screen surface.
  const DWORD caps = (desc.dwFlags & DDSD_CAPS) != 0 ? desc.ddsCaps.dwCaps : 0;
  if ((caps & kUnsupportedCaps) != 0) return DDERR_INVALIDCAPS;
  if ((caps & DDSCAPS_PRIMARYSURFACE) != 0) {
    // The width and height fields of a primary description are ignored: it is
    // the screen, in the display mode's format at the time of creation.
    *surface = new (std::nothrow) Surface(true, kScreenWidth, kScreenHeight, ScreenPixelKind(),
                                          DDSCAPS_PRIMARYSURFACE | DDSCAPS_VISIBLE, TheScreen().pixels);
    return *surface != nullptr ? DD_OK : DDERR_OUTOFMEMORY;
  }
  if ((desc.dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
  if (desc.dwWidth == 0 || desc.dwHeight == 0) return DDERR_INVALIDPARAMS;
  // The screen's current format is the default and is replaced just when the description carries a
  // format of its own.
  PixelKind kind = ScreenPixelKind();
  if ((desc.dwFlags & DDSD_PIXELFORMAT) != 0) {
    if (desc.ddpfPixelFormat.dwSize != kDdPixelFormatSize) return DDERR_INVALIDPARAMS;
    if (!ParsePixelFormat(desc.ddpfPixelFormat, &kind)) return DDERR_INVALIDPIXELFORMAT;
  }
  const uint64_t bytes = uint64_t{desc.dwWidth} * desc.dwHeight * BytesPerPixel(kind);
  // For example, 20000 by 10000 pixels at 2 bytes is 400,000,000 bytes, above the limit of
  // 268,435,456, and is refused before any allocation is tried.
  if (bytes > kMaxSurfaceBytes) return DDERR_OUTOFMEMORY;
  // The trailing parentheses zero the array, so a new surface starts with index 0, or black in
  // RGB555, instead of leftover memory.
  uint8_t* pixels = new (std::nothrow) uint8_t[bytes]();
  if (pixels == nullptr) return DDERR_OUTOFMEMORY;
  *surface = new (std::nothrow)
      Surface(false, desc.dwWidth, desc.dwHeight, kind, (caps | DDSCAPS_SYSTEMMEMORY) & ~DDSCAPS_VIDEOMEMORY, pixels);
  if (*surface == nullptr) {
    // The array gets an owner only when a Surface is constructed around it, so it must be freed by
    // hand here.
    delete[] pixels;
    return DDERR_OUTOFMEMORY;
  }
  return DD_OK;
}

Surface::Surface(bool primary, uint32_t width, uint32_t height, PixelKind kind, DWORD caps, uint8_t* pixels) noexcept
    : primary_(primary),
      width_(width),
      height_(height),
      kind_(kind),
      bytes_per_pixel_(BytesPerPixel(kind)),
      caps_(caps),
      pixels_(pixels) {
  // New surfaces go to the head of the list; nothing depends on the order.
  link_.next = g_live;
  if (g_live != nullptr) g_live->link_.previous = this;
  g_live = this;
}

Surface::~Surface() {
  if (palette_ != nullptr) {
    // The screen keeps the colours it shows but no longer follows the palette.
    if (primary_) Palette::ShowOnScreen(nullptr);
    // Gives back the reference taken in SetPalette, which may delete the palette. That is why the
    // screen is detached from it first.
    palette_->Release();
  }
  // A primary surface's pixels belong to the screen and outlive it.
  if (!primary_) delete[] pixels_;
  if (link_.previous != nullptr) link_.previous->link_.next = link_.next;
  if (link_.next != nullptr) link_.next->link_.previous = link_.previous;
  if (g_live == this) g_live = link_.next;
}

// The argument is compared by address and not dereferenced, so a pointer to a deleted surface
// yields null.
Surface* Surface::FromInterface(IDirectDrawSurface* surface) noexcept {
  for (Surface* s = g_live; s != nullptr; s = s->link_.next) {
    if (s == surface) return s;
  }
  return nullptr;
}

// Shared by GetSurfaceDesc and Lock, which both check dwSize beforehand; the value is saved
// because the clear would wipe it. The pixel address is left null, and Lock fills it in.
void Surface::Describe(DDSURFACEDESC* desc) const noexcept {
  const DWORD size = desc->dwSize;
  *desc = DDSURFACEDESC{};
  desc->dwSize = size;
  desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
  desc->dwHeight = height_;
  desc->dwWidth = width_;
  desc->lPitch = static_cast<LONG>(width_ * bytes_per_pixel_);  // bounded by kMaxSurfaceBytes
  DescribePixelFormat(kind_, &desc->ddpfPixelFormat);
  desc->ddsCaps.dwCaps = caps_;
}

// Rectangles are refused, not clipped, when they are empty, inverted or reach outside. Right and
// bottom are exclusive: on a 100 by 50 surface {90, 40, 100, 50} passes and {90, 40, 101, 50} does
// not.
bool Surface::Area(const RECT* rect, RECT* area) const noexcept {
  if (rect == nullptr) {
    *area = RECT{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    return true;
  }
  if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom) return false;
  // Widening to 64 bits keeps the comparison signed; a LONG compared directly with the unsigned
  // width would be converted to unsigned.
  if (static_cast<int64_t>(rect->right) > width_ || static_cast<int64_t>(rect->bottom) > height_) return false;
  *area = *rect;
  return true;
}

HRESULT Surface::QueryInterface(REFIID riid, void** object) noexcept {
  return QueryOwnInterface(this, IID_IDirectDrawSurface, riid, object);
}

ULONG Surface::AddRef() noexcept { return ++references_; }

ULONG Surface::Release() noexcept {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

// Copies a rectangle between surfaces of the same format, or within one surface. All checks come
// before the first byte is written, so a call that fails leaves the destination as it was.
HRESULT Surface::Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source, LPRECT source_rect, DWORD flags,
                     LPDDBLTFX) noexcept {
  if (const HRESULT fault = InjectedFault(FaultPoint::kBlt); fault != 0) return fault;
  if ((flags & ~kBltFlagsAccepted) != 0) return DDERR_UNSUPPORTED;  // fills, colour keys, effects
  if (source == nullptr) return DDERR_INVALIDPARAMS;
  Surface* from = FromInterface(source);
  if (from == nullptr) return DDERR_INVALIDOBJECT;
  // A lock on either side blocks the copy, since the holder of the lock may be reading or writing
  // those pixels.
  if (locked_ || from->locked_) return DDERR_SURFACEBUSY;
  // Bytes are copied as they are, without conversion, so both sides need the same pixel kind. This
  // is also why bytes_per_pixel_ of the destination serves for the source below.
  if (from->kind_ != kind_) return DDERR_INVALIDPIXELFORMAT;
  RECT to_area;
  RECT from_area;
  if (!Area(dest_rect, &to_area) || !from->Area(source_rect, &from_area)) return DDERR_INVALIDRECT;
  const int64_t width = int64_t{to_area.right} - to_area.left;
  const int64_t height = int64_t{to_area.bottom} - to_area.top;
  if (width != int64_t{from_area.right} - from_area.left || height != int64_t{from_area.bottom} - from_area.top) {
    return DDERR_UNSUPPORTED;  // no stretching
  }
  // A row of the copy is shorter than the pitch unless it spans the full width. With 2-byte pixels
  // on a 100-wide surface, the pitch is 200, so an area at left 4, top 2 starts at byte 2 * 200 +
  // 4 * 2 = 408, and 10 pixels take 20 bytes per row.
  const size_t row_bytes = static_cast<size_t>(width) * bytes_per_pixel_;
  const size_t to_pitch = size_t{width_} * bytes_per_pixel_;
  const size_t from_pitch = size_t{from->width_} * bytes_per_pixel_;
  uint8_t* to = pixels_ + size_t(to_area.top) * to_pitch + size_t(to_area.left) * bytes_per_pixel_;
  const uint8_t* in = from->pixels_ + size_t(from_area.top) * from_pitch + size_t(from_area.left) * bytes_per_pixel_;
  // Within one surface, copy bottom-up when the destination lies below, so
  // overlapping rows are read before they are overwritten.
  if (from == this && to_area.top > from_area.top) {
    // Moving rows 0 to 2 down by one writes row 3 from row 2, then 2 from 1, then 1 from 0. Going
    // top-down would spread row 0 over all of them.
    for (int64_t row = height - 1; row >= 0; --row) {
      std::memmove(to + size_t(row) * to_pitch, in + size_t(row) * from_pitch, row_bytes);
    }
  } else {
    // Top-down suits separate surfaces and upward moves. When both tops are equal, each row may
    // overlap itself sideways, which memmove handles and memcpy would not.
    for (int64_t row = 0; row < height; ++row) {
      std::memmove(to + size_t(row) * to_pitch, in + size_t(row) * from_pitch, row_bytes);
    }
  }
  // Reported once, after the whole rectangle has been copied, so the screen code is not told of a
  // half-finished copy.
  if (primary_) ScreenPixelsWritten(true);
  return DD_OK;
}

// Gives the caller a direct pointer to the pixels until Unlock. The lock covers the whole surface
// even when a rectangle is passed, and a second Lock fails whatever area it names. The description
// is written only once all checks have passed.
HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE) noexcept {
  if (const HRESULT fault = InjectedFault(FaultPoint::kSurfaceLock); fault != 0) return fault;
  if (desc == nullptr || desc->dwSize != kDdSurfaceDescSize) return DDERR_INVALIDPARAMS;
  if (locked_) return DDERR_SURFACEBUSY;
  RECT area;
  if (!Area(rect, &area)) return DDERR_INVALIDRECT;
  Describe(desc);
  desc->dwFlags |= DDSD_LPSURFACE;
  // The rectangle moves only this address. Width, height and pitch still describe the full
  // surface, so the caller steps from row to row by lPitch.
  desc->lpSurface =
      pixels_ + size_t(area.top) * width_ * bytes_per_pixel_ + size_t(area.left) * bytes_per_pixel_;
  locked_ = true;
  // Remembered for Unlock, which decides from it whether the screen has to be told of new pixels.
  locked_read_only_ = (flags & DDLOCK_READONLY) != 0;
  return DD_OK;
}

// The pointer argument is ignored because a surface has at most one lock to end.
HRESULT Surface::Unlock(LPVOID) noexcept {
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  if (primary_ && !locked_read_only_) ScreenPixelsWritten(false);
  return DD_OK;
}

HRESULT Surface::SetPalette(LPDIRECTDRAWPALETTE palette) noexcept {
  if (const HRESULT fault = InjectedFault(FaultPoint::kSetPalette); fault != 0) return fault;
  Palette* next = nullptr;
  if (palette != nullptr) {
    next = Palette::FromInterface(palette);
    if (next == nullptr) return DDERR_INVALIDOBJECT;
  }
  // Applies to a null palette too, so even detaching fails on an RGB555 surface.
  if (kind_ != PixelKind::kIndexed8) return DDERR_INVALIDPIXELFORMAT;
  // The new reference is taken before the old one is dropped. When the same palette is set again
  // with a count of 1, it goes to 2 and back to 1; the other order would delete it while still in
  // use.
  if (next != nullptr) next->AddRef();
  Palette* previous = palette_;
  palette_ = next;
  // Switching the screen before the release means it no longer follows the previous palette, which
  // the release may delete.
  if (primary_) Palette::ShowOnScreen(next);
  if (previous != nullptr) previous->Release();
  return DD_OK;
}

// The pointer is borrowed from the surface: the caller must not release it without an AddRef of
// its own, and it can become invalid once another palette is set or the surface goes away. With no
// palette attached, null is stored along with the error.
HRESULT Surface::GetPalette(LPDIRECTDRAWPALETTE* palette) noexcept {
  if (palette == nullptr) return DDERR_INVALIDPARAMS;
  *palette = palette_;  // no new reference: see the interface
  return palette_ != nullptr ? DD_OK : DDERR_NOPALETTEATTACHED;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC desc) noexcept {
  if (desc == nullptr || desc->dwSize != kDdSurfaceDescSize) return DDERR_INVALIDPARAMS;
  Describe(desc);
  return DD_OK;
}

HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) noexcept {
  // The size is checked on entry and then written again with the same value, since
  // DescribePixelFormat fills the whole structure.
  if (format == nullptr || format->dwSize != kDdPixelFormatSize) return DDERR_INVALIDPARAMS;
  DescribePixelFormat(kind_, format);
  return DD_OK;
}

HRESULT Surface::GetCaps(LPDDSCAPS caps) noexcept {
  if (caps == nullptr) return DDERR_INVALIDPARAMS;
  // May differ from what was requested: an off-screen surface reports system memory even if video
  // memory was asked for, because Create swaps the one flag for the other.
  caps->dwCaps = caps_;
  return DD_OK;
}

// Blits finish before Blt returns and surfaces are never lost.
HRESULT Surface::GetBltStatus(DWORD) noexcept { return DD_OK; }
HRESULT Surface::IsLost() noexcept { return DD_OK; }
// The pixels stay in ordinary memory, so there is nothing to reallocate and the contents are kept.
HRESULT Surface::Restore() noexcept { return DD_OK; }
HRESULT Surface::Initialize(LPDIRECTDRAW, LPDDSURFACEDESC) noexcept { return DDERR_ALREADYINITIALIZED; }

// Attachments, flipping, overlays, clippers, colour keys and GDI access are
// not offered.
HRESULT Surface::AddAttachedSurface(LPDIRECTDRAWSURFACE) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::AddOverlayDirtyRect(LPRECT) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::BltBatch(LPDDBLTBATCH, DWORD, DWORD) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::BltFast(DWORD, DWORD, LPDIRECTDRAWSURFACE, LPRECT, DWORD) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::DeleteAttachedSurface(DWORD, LPDIRECTDRAWSURFACE) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::EnumAttachedSurfaces(LPVOID, LPDDENUMSURFACESCALLBACK) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::EnumOverlayZOrders(DWORD, LPVOID, LPDDENUMSURFACESCALLBACK) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::Flip(LPDIRECTDRAWSURFACE, DWORD) noexcept { return DDERR_UNSUPPORTED; }
// As with GetClipper below, the out pointer is nulled so that the caller is not left holding an
// old value.
HRESULT Surface::GetAttachedSurface(LPDDSCAPS, LPDIRECTDRAWSURFACE* surface) noexcept {
  if (surface != nullptr) *surface = nullptr;
  return DDERR_UNSUPPORTED;
}
HRESULT Surface::GetClipper(LPDIRECTDRAWCLIPPER* clipper) noexcept {
  if (clipper != nullptr) *clipper = nullptr;
  return DDERR_UNSUPPORTED;
}
HRESULT Surface::GetColorKey(DWORD, LPDDCOLORKEY) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::GetDC(HDC*) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::GetFlipStatus(DWORD) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::GetOverlayPosition(LPLONG, LPLONG) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::ReleaseDC(HDC) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::SetClipper(LPDIRECTDRAWCLIPPER) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::SetColorKey(DWORD, LPDDCOLORKEY) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::SetOverlayPosition(LONG, LONG) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::UpdateOverlay(LPRECT, LPDIRECTDRAWSURFACE, LPRECT, DWORD, LPDDOVERLAYFX) noexcept {
  return DDERR_UNSUPPORTED;
}
HRESULT Surface::UpdateOverlayDisplay(DWORD) noexcept { return DDERR_UNSUPPORTED; }
HRESULT Surface::UpdateOverlayZOrder(DWORD, LPDIRECTDRAWSURFACE) noexcept { return DDERR_UNSUPPORTED; }

}  // namespace cinerun::platform::ddraw

// The display interface: IDirectDraw, IDirectDrawSurface, IDirectDrawPalette.
//
// Structures that carry a dwSize field are versioned by it: callers set the
// size constant given here (kDdSurfaceDescSize is 108, the size on the
// platform's original 32-bit ABI) and the platform checks that constant,
// never sizeof, which is larger on 64-bit builds. dwSize is not a byte count.
#pragma once

#include "unknwn.h"
#include "win_types.h"

struct DDCOLORKEY {
  DWORD dwColorSpaceLowValue;
  DWORD dwColorSpaceHighValue;
};
using LPDDCOLORKEY = DDCOLORKEY*;

struct DDSCAPS {
  DWORD dwCaps;  // DDSCAPS_*
};
using LPDDSCAPS = DDSCAPS*;

inline constexpr DWORD kDdPixelFormatSize = 32;

// An 8-bit screen is DDPF_RGB | DDPF_PALETTEINDEXED8 with dwRGBBitCount 8 and
// no masks; the 15-bit hi-colour format is DDPF_RGB, 16 bits, masks
// 0x7C00 / 0x03E0 / 0x001F.
struct DDPIXELFORMAT {
  DWORD dwSize;  // kDdPixelFormatSize
  DWORD dwFlags;  // DDPF_*
  DWORD dwFourCC;
  DWORD dwRGBBitCount;
  DWORD dwRBitMask;
  DWORD dwGBitMask;
  DWORD dwBBitMask;
  DWORD dwRGBAlphaBitMask;
};
using LPDDPIXELFORMAT = DDPIXELFORMAT*;
static_assert(sizeof(DDPIXELFORMAT) == kDdPixelFormatSize);

inline constexpr DWORD kDdSurfaceDescSize = 108;

// Describes a surface to create, or a locked surface. Zero-initialise it:
// creation reads dwWidth and dwHeight only when dwFlags says so, but callers
// that inspect a description (the capture library) read them regardless.
struct DDSURFACEDESC {
  DWORD dwSize;  // kDdSurfaceDescSize
  DWORD dwFlags;  // DDSD_*: which of the fields below are valid
  DWORD dwHeight;  // rows
  DWORD dwWidth;  // pixels per row
  LONG lPitch;  // bytes from one row to the next (Lock fills it)
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  LPVOID lpSurface;  // first pixel of a locked surface
  DDCOLORKEY ddckCKDestOverlay;
  DDCOLORKEY ddckCKDestBlt;
  DDCOLORKEY ddckCKSrcOverlay;
  DDCOLORKEY ddckCKSrcBlt;
  DDPIXELFORMAT ddpfPixelFormat;
  DDSCAPS ddsCaps;
};
using LPDDSURFACEDESC = DDSURFACEDESC*;

// Named by method signatures only; the platform never reads or fills them.
struct DDCAPS;
struct DDBLTFX;
struct DDBLTBATCH;
struct DDOVERLAYFX;
using LPDDCAPS = DDCAPS*;
using LPDDBLTFX = DDBLTFX*;
using LPDDBLTBATCH = DDBLTBATCH*;
using LPDDOVERLAYFX = DDOVERLAYFX*;

class IDirectDraw;
class IDirectDrawSurface;
class IDirectDrawPalette;
class IDirectDrawClipper;  // never created by this platform (CreateClipper is unsupported)
using LPDIRECTDRAW = IDirectDraw*;
using LPDIRECTDRAWSURFACE = IDirectDrawSurface*;
using LPDIRECTDRAWPALETTE = IDirectDrawPalette*;
using LPDIRECTDRAWCLIPPER = IDirectDrawClipper*;

using LPDDENUMMODESCALLBACK = HRESULT (*)(LPDDSURFACEDESC desc, LPVOID context);
using LPDDENUMSURFACESCALLBACK = HRESULT (*)(LPDIRECTDRAWSURFACE surface, LPDDSURFACEDESC desc,
                                             LPVOID context);

// {6C14DB80-A733-11CE-A521-0020AF0BE560} and the two that follow it.
inline constexpr GUID IID_IDirectDraw = {0x6C14DB80, 0xA733, 0x11CE,
                                         {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectDrawSurface = {0x6C14DB81, 0xA733, 0x11CE,
                                                {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectDrawPalette = {0x6C14DB84, 0xA733, 0x11CE,
                                                {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

class IDirectDraw : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper,
                                                  IUnknown* outer) = 0;
  // entries: 256 PALETTEENTRY for DDPCAPS_8BIT, copied.
  virtual HRESULT STDMETHODCALLTYPE CreatePalette(DWORD flags, LPPALETTEENTRY entries,
                                                  LPDIRECTDRAWPALETTE* palette, IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                                  IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE DuplicateSurface(LPDIRECTDRAWSURFACE original,
                                                     LPDIRECTDRAWSURFACE* duplicate) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                                     LPDDENUMMODESCALLBACK callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                                 LPDDENUMSURFACESCALLBACK callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlipToGDISurface() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driver_caps, LPDDCAPS emulation_caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFourCCCodes(LPDWORD count, LPDWORD codes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGDISurface(LPDIRECTDRAWSURFACE* surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMonitorFrequency(LPDWORD hertz) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScanLine(LPDWORD line) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(LPBOOL in_blank) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(GUID* device) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDisplayMode() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;

 protected:
  ~IDirectDraw() = default;
};

class IDirectDrawSurface : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE AddAttachedSurface(LPDIRECTDRAWSURFACE surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddOverlayDirtyRect(LPRECT rect) = 0;
  // Null rectangles mean the whole surface. The two rectangles must have the
  // same size and lie inside their surfaces; this platform never stretches.
  virtual HRESULT STDMETHODCALLTYPE Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source, LPRECT source_rect,
                                        DWORD flags, LPDDBLTFX effects) = 0;
  virtual HRESULT STDMETHODCALLTYPE BltBatch(LPDDBLTBATCH batch, DWORD count, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE source, LPRECT source_rect,
                                            DWORD transfer) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteAttachedSurface(DWORD flags, LPDIRECTDRAWSURFACE surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOverlayZOrders(DWORD flags, LPVOID context,
                                                       LPDDENUMSURFACESCALLBACK callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE Flip(LPDIRECTDRAWSURFACE target, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBltStatus(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDDSCAPS caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetClipper(LPDIRECTDRAWCLIPPER* clipper) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDC(HDC* dc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlipStatus(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOverlayPosition(LPLONG x, LPLONG y) = 0;
  // The attached palette WITHOUT a new reference: the caller must not
  // release it. DDERR_NOPALETTEATTACHED (and null) when there is none.
  virtual HRESULT STDMETHODCALLTYPE GetPalette(LPDIRECTDRAWPALETTE* palette) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT format) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW owner, LPDDSURFACEDESC desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsLost() = 0;
  // Fills desc (dwSize must be kDdSurfaceDescSize) with dwWidth, dwHeight,
  // lPitch, the pixel format and lpSurface, the first pixel of rect (null:
  // the whole surface). Rows are contiguous: lPitch = width x bytes per pixel.
  virtual HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReleaseDC(HDC dc) = 0;
  virtual HRESULT STDMETHODCALLTYPE Restore() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER clipper) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorKey(DWORD flags, LPDDCOLORKEY key) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOverlayPosition(LONG x, LONG y) = 0;
  // The surface holds a reference on its palette until another palette (or
  // null) is set or the surface is released.
  virtual HRESULT STDMETHODCALLTYPE SetPalette(LPDIRECTDRAWPALETTE palette) = 0;
  virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID surface_data) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT source_rect, LPDIRECTDRAWSURFACE dest,
                                                  LPRECT dest_rect, DWORD flags, LPDDOVERLAYFX effects) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateOverlayDisplay(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateOverlayZOrder(DWORD flags, LPDIRECTDRAWSURFACE reference) = 0;

 protected:
  ~IDirectDrawSurface() = default;
};

class IDirectDrawPalette : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDWORD caps) = 0;
  // flags must be 0; [base, base + count) must lie within the 256 entries.
  virtual HRESULT STDMETHODCALLTYPE GetEntries(DWORD flags, DWORD base, DWORD count,
                                               LPPALETTEENTRY entries) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW owner, DWORD flags, LPPALETTEENTRY entries) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEntries(DWORD flags, DWORD start, DWORD count,
                                               LPPALETTEENTRY entries) = 0;

 protected:
  ~IDirectDrawPalette() = default;
};

// device must be null (the one display). outer must be null.
extern "C" CINEDX_API HRESULT WINAPI DirectDrawCreate(GUID* device, LPDIRECTDRAW* direct_draw,
                                                      IUnknown* outer) noexcept;

// The software DirectDraw's classes. Program thread only.
//
// Objects count references; each is deleted by its last Release. Arguments
// that name another of our objects (a Blt source, a palette) are checked
// against the list of live objects before use, so a foreign or stale
// pointer gives DDERR_INVALIDOBJECT instead of a wild access.
#pragma once

#include <cstdint>

#include <ddraw.h>

namespace cinerun::platform::ddraw {

enum class PixelKind {
  kIndexed8,  // the screen's format: one palette index per byte
  kRgb555,  // 15-bit hi-colour, 2 bytes per pixel, little-endian
};

// Intrusive list of the live objects of one class.
template <typename T>
struct LiveLink {
  T* previous = nullptr;
  T* next = nullptr;
};

class Palette final : public IDirectDrawPalette {
 public:
  // Null when out of memory. Starts with one reference.
  static Palette* Create(DWORD caps, const PALETTEENTRY* entries) noexcept;
  static Palette* FromInterface(IDirectDrawPalette* palette) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDWORD caps) noexcept override;
  HRESULT STDMETHODCALLTYPE GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY entries) noexcept override;
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW owner, DWORD flags, LPPALETTEENTRY entries) noexcept override;
  HRESULT STDMETHODCALLTYPE SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) noexcept override;

  // The screen shows this palette's colours from now on (null: keeps the
  // colours it has). Set by SetPalette on a primary surface.
  static void ShowOnScreen(Palette* palette) noexcept;

 private:
  Palette(DWORD caps, const PALETTEENTRY* entries) noexcept;
  ~Palette();

  ULONG references_ = 1;
  DWORD caps_;
  PALETTEENTRY entries_[256];
  LiveLink<Palette> link_;
};

class Surface final : public IDirectDrawSurface {
 public:
  // Makes the surface `desc` asks for (see DirectDraw::CreateSurface).
  static HRESULT Create(const DDSURFACEDESC& desc, Surface** surface) noexcept;
  static Surface* FromInterface(IDirectDrawSurface* surface) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE AddAttachedSurface(LPDIRECTDRAWSURFACE surface) noexcept override;
  HRESULT STDMETHODCALLTYPE AddOverlayDirtyRect(LPRECT rect) noexcept override;
  HRESULT STDMETHODCALLTYPE Blt(LPRECT dest_rect, LPDIRECTDRAWSURFACE source, LPRECT source_rect, DWORD flags,
                                LPDDBLTFX effects) noexcept override;
  HRESULT STDMETHODCALLTYPE BltBatch(LPDDBLTBATCH batch, DWORD count, DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE BltFast(DWORD x, DWORD y, LPDIRECTDRAWSURFACE source, LPRECT source_rect,
                                    DWORD transfer) noexcept override;
  HRESULT STDMETHODCALLTYPE DeleteAttachedSurface(DWORD flags, LPDIRECTDRAWSURFACE surface) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumAttachedSurfaces(LPVOID context, LPDDENUMSURFACESCALLBACK callback) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumOverlayZOrders(DWORD flags, LPVOID context,
                                               LPDDENUMSURFACESCALLBACK callback) noexcept override;
  HRESULT STDMETHODCALLTYPE Flip(LPDIRECTDRAWSURFACE target, DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* surface) noexcept override;
  HRESULT STDMETHODCALLTYPE GetBltStatus(DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDDSCAPS caps) noexcept override;
  HRESULT STDMETHODCALLTYPE GetClipper(LPDIRECTDRAWCLIPPER* clipper) noexcept override;
  HRESULT STDMETHODCALLTYPE GetColorKey(DWORD flags, LPDDCOLORKEY key) noexcept override;
  HRESULT STDMETHODCALLTYPE GetDC(HDC* dc) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFlipStatus(DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE GetOverlayPosition(LPLONG x, LPLONG y) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPalette(LPDIRECTDRAWPALETTE* palette) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPixelFormat(LPDDPIXELFORMAT format) noexcept override;
  HRESULT STDMETHODCALLTYPE GetSurfaceDesc(LPDDSURFACEDESC desc) noexcept override;
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW owner, LPDDSURFACEDESC desc) noexcept override;
  HRESULT STDMETHODCALLTYPE IsLost() noexcept override;
  HRESULT STDMETHODCALLTYPE Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) noexcept override;
  HRESULT STDMETHODCALLTYPE ReleaseDC(HDC dc) noexcept override;
  HRESULT STDMETHODCALLTYPE Restore() noexcept override;
  HRESULT STDMETHODCALLTYPE SetClipper(LPDIRECTDRAWCLIPPER clipper) noexcept override;
  HRESULT STDMETHODCALLTYPE SetColorKey(DWORD flags, LPDDCOLORKEY key) noexcept override;
  HRESULT STDMETHODCALLTYPE SetOverlayPosition(LONG x, LONG y) noexcept override;
  HRESULT STDMETHODCALLTYPE SetPalette(LPDIRECTDRAWPALETTE palette) noexcept override;
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID surface_data) noexcept override;
  HRESULT STDMETHODCALLTYPE UpdateOverlay(LPRECT source_rect, LPDIRECTDRAWSURFACE dest, LPRECT dest_rect,
                                          DWORD flags, LPDDOVERLAYFX effects) noexcept override;
  HRESULT STDMETHODCALLTYPE UpdateOverlayDisplay(DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE UpdateOverlayZOrder(DWORD flags, LPDIRECTDRAWSURFACE reference) noexcept override;

 private:
  Surface(bool primary, uint32_t width, uint32_t height, PixelKind kind, DWORD caps, uint8_t* pixels) noexcept;
  ~Surface();

  void Describe(DDSURFACEDESC* desc) const noexcept;
  // A rectangle, or the whole surface for null, when it lies inside.
  bool Area(const RECT* rect, RECT* area) const noexcept;

  ULONG references_ = 1;
  const bool primary_;
  const uint32_t width_;
  const uint32_t height_;
  const PixelKind kind_;
  const uint32_t bytes_per_pixel_;
  const DWORD caps_;
  uint8_t* const pixels_;  // the screen's for the primary surface, else owned
  bool locked_ = false;
  bool locked_read_only_ = false;  // an unlock then writes nothing to the screen
  Palette* palette_ = nullptr;  // one reference held
  LiveLink<Surface> link_;
};

class DirectDraw final : public IDirectDraw {
 public:
  DirectDraw() noexcept = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE Compact() noexcept override;
  HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* clipper, IUnknown* outer) noexcept override;
  HRESULT STDMETHODCALLTYPE CreatePalette(DWORD flags, LPPALETTEENTRY entries, LPDIRECTDRAWPALETTE* palette,
                                          IUnknown* outer) noexcept override;
  HRESULT STDMETHODCALLTYPE CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* surface,
                                          IUnknown* outer) noexcept override;
  HRESULT STDMETHODCALLTYPE DuplicateSurface(LPDIRECTDRAWSURFACE original,
                                             LPDIRECTDRAWSURFACE* duplicate) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                             LPDDENUMMODESCALLBACK callback) noexcept override;
  HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD flags, LPDDSURFACEDESC desc, LPVOID context,
                                         LPDDENUMSURFACESCALLBACK callback) noexcept override;
  HRESULT STDMETHODCALLTYPE FlipToGDISurface() noexcept override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDDCAPS driver_caps, LPDDCAPS emulation_caps) noexcept override;
  HRESULT STDMETHODCALLTYPE GetDisplayMode(LPDDSURFACEDESC desc) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFourCCCodes(LPDWORD count, LPDWORD codes) noexcept override;
  HRESULT STDMETHODCALLTYPE GetGDISurface(LPDIRECTDRAWSURFACE* surface) noexcept override;
  HRESULT STDMETHODCALLTYPE GetMonitorFrequency(LPDWORD hertz) noexcept override;
  HRESULT STDMETHODCALLTYPE GetScanLine(LPDWORD line) noexcept override;
  HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(LPBOOL in_blank) noexcept override;
  HRESULT STDMETHODCALLTYPE Initialize(GUID* device) noexcept override;
  HRESULT STDMETHODCALLTYPE RestoreDisplayMode() noexcept override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bits_per_pixel) noexcept override;
  HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) noexcept override;

 private:
  ~DirectDraw() = default;

  ULONG references_ = 1;
  DWORD cooperative_flags_ = 0;
};

// The pixel format of `kind`, filled in full (dwSize included).
void DescribePixelFormat(PixelKind kind, DDPIXELFORMAT* format) noexcept;
uint32_t BytesPerPixel(PixelKind kind) noexcept;
// The display mode's format: the primary surface's, and that of off-screen
// surfaces whose description names none.
PixelKind ScreenPixelKind() noexcept;

// S_OK with a new reference for IUnknown and `own`, E_NOINTERFACE otherwise.
template <typename T>
HRESULT QueryOwnInterface(T* self, const GUID& own, REFIID riid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == own) {
    self->AddRef();
    *object = self;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

}  // namespace cinerun::platform::ddraw

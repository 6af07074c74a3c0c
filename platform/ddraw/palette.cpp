/*
 * Keeps 256-colour palettes and passes their colours to the screen while one is being shown. All
 * live palettes sit in a doubly linked list, which the constructor joins and the destructor
 * leaves, so that an interface pointer can be checked before use. A primary surface selects the
 * shown palette through ShowOnScreen; after that, SetEntries on it updates the screen at once.
 */
#include <cstring>
#include <new>

#include "platform/core/screen.h"
#include "platform/core/test_control.h"
#include "platform/ddraw/ddraw_internal.h"

namespace cinerun::platform::ddraw {
namespace {

Palette* g_live = nullptr;
// The palette whose colours the screen shows; not a reference (a primary
// surface holding it as its palette keeps it alive).
Palette* g_on_screen = nullptr;

// Subtracting instead of adding first and count avoids wrap-around for huge counts. From 250, a
// count of 6 passes and 7 fails; a first of 256 fails even with a count of 0.
bool RangeInside(DWORD first, DWORD count) { return first < 256 && count <= 256 - first; }

}  // namespace

Palette* Palette::Create(DWORD caps, const PALETTEENTRY* entries) noexcept {
  return new (std::nothrow) Palette(caps, entries);
}

Palette::Palette(DWORD caps, const PALETTEENTRY* entries) noexcept : caps_(caps) {
  std::memcpy(entries_, entries, sizeof(entries_));
  link_.next = g_live;
  if (g_live != nullptr) g_live->link_.previous = this;
  g_live = this;
}

Palette::~Palette() {
  // Without this, a later SetEntries or ShowOnScreen state could refer to freed memory.
  if (g_on_screen == this) g_on_screen = nullptr;
  if (link_.previous != nullptr) link_.previous->link_.next = link_.next;
  if (link_.next != nullptr) link_.next->link_.previous = link_.previous;
  if (g_live == this) g_live = link_.next;
}

// Compares addresses without dereferencing the argument, so a stale pointer is simply not found.
Palette* Palette::FromInterface(IDirectDrawPalette* palette) noexcept {
  for (Palette* p = g_live; p != nullptr; p = p->link_.next) {
    if (p == palette) return p;
  }
  return nullptr;
}

void Palette::ShowOnScreen(Palette* palette) noexcept {
  g_on_screen = palette;
  if (palette != nullptr) ScreenSetPalette(0, 256, palette->entries_);
}

HRESULT Palette::QueryInterface(REFIID riid, void** object) noexcept {
  return QueryOwnInterface(this, IID_IDirectDrawPalette, riid, object);
}

ULONG Palette::AddRef() noexcept { return ++references_; }

ULONG Palette::Release() noexcept {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT Palette::GetCaps(LPDWORD caps) noexcept {
  if (caps == nullptr) return DDERR_INVALIDPARAMS;
  *caps = caps_;
  return DD_OK;
}

HRESULT Palette::GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY entries) noexcept {
  if (flags != 0 || entries == nullptr || !RangeInside(base, count)) return DDERR_INVALIDPARAMS;
  std::memcpy(entries, &entries_[base], count * sizeof(PALETTEENTRY));
  return DD_OK;
}

HRESULT Palette::Initialize(LPDIRECTDRAW, DWORD, LPPALETTEENTRY) noexcept { return DDERR_ALREADYINITIALIZED; }

HRESULT Palette::SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) noexcept {
  // The fault comes first, so a failed call changes neither the stored entries nor the screen.
  if (const HRESULT fault = InjectedFault(FaultPoint::kPaletteSetEntries); fault != 0) return fault;
  if (flags != 0 || entries == nullptr || !RangeInside(start, count)) return DDERR_INVALIDPARAMS;
  std::memcpy(&entries_[start], entries, count * sizeof(PALETTEENTRY));
  // Just the changed range is sent; a palette that is not shown keeps the change until
  // ShowOnScreen sends all 256 entries.
  if (g_on_screen == this) ScreenSetPalette(start, count, &entries_[start]);
  return DD_OK;
}

}  // namespace cinerun::platform::ddraw

// MyIDirectDrawPalette: the palette the player holds. Forwards every slot;
// SetEntries also tells the blank-palette tracker, and on the call that
// restores a blanked frame's colours lets the frame capture colour it.
#pragma once

#include <ddraw.h>

#include "capture/wrapper_name.h"

template <typename T>
class LiveList;

class MyIDirectDrawPalette final : public IDirectDrawPalette {
 public:
  // Takes over the caller's reference on `system`. Logs its creation.
  explicit MyIDirectDrawPalette(IDirectDrawPalette* system) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDWORD caps) override;
  HRESULT STDMETHODCALLTYPE GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY entries) override;
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTDRAW owner, DWORD flags, LPPALETTEENTRY entries) override;
  HRESULT STDMETHODCALLTYPE SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) override;

  // The wrapper around `palette` if it is a live one of ours, else null.
  static MyIDirectDrawPalette* Find(IDirectDrawPalette* palette) noexcept;

  IDirectDrawPalette* const wrapped;
  const int32_t serial;
  const WrapperName displayName;

 private:
  ~MyIDirectDrawPalette();

  friend class LiveList<MyIDirectDrawPalette>;
  MyIDirectDrawPalette* next_live_ = nullptr;
};

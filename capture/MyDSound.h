// MyIDirectSound: the DirectSound object the player holds. Forwards every
// slot; CreateSoundBuffer records the sound format and wraps the buffer.
#pragma once

#include <dsound.h>

#include "capture/wrapper_name.h"

class MyIDirectSound final : public IDirectSound {
 public:
  // Takes over the caller's reference on `system`. Logs its creation.
  explicit MyIDirectSound(IDirectSound* system) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                              IUnknown* outer) override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) override;
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                 LPDIRECTSOUNDBUFFER* duplicate) override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) override;
  HRESULT STDMETHODCALLTYPE Compact() override;
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override;
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override;
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID device) override;

  IDirectSound* const wrapped;
  const int32_t serial;
  const WrapperName displayName;

 private:
  ~MyIDirectSound();
};

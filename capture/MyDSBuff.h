// MyIDirectSoundBuffer: the engine's sound buffer. Forwards every slot;
// GetCaps logs the size and Unlock records the unlocked sound.
#pragma once

#include <dsound.h>

#include "capture/sound_capture.h"
#include "capture/wrapper_name.h"

class MyIDirectSoundBuffer final : public IDirectSoundBuffer {
 public:
  // Takes over the caller's reference on `system`. kind: the creation flags;
  // exactly DSBCAPS_PRIMARYBUFFER is logged as a primary buffer. format: the
  // PCM format the buffer was created with, for the sound capture.
  MyIDirectSoundBuffer(IDirectSoundBuffer* system, uint32_t kind, const SoundTrackFormat& format) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) override;
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size_allocated, LPDWORD size_written) override;
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) override;
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) override;
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) override;
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override;
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND owner, LPCDSBUFFERDESC desc) override;
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1_bytes, LPVOID* part2,
                                 LPDWORD part2_bytes, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD play_cursor) override;
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override;
  HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override;
  HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override;
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID part1, DWORD part1_bytes, LPVOID part2, DWORD part2_bytes) override;
  HRESULT STDMETHODCALLTYPE Restore() override;

  IDirectSoundBuffer* const wrapped;
  const uint32_t bufferKind;
  const int32_t serial;
  const WrapperName displayName;

 private:
  ~MyIDirectSoundBuffer();

  SoundBufferCapture capture_;
};

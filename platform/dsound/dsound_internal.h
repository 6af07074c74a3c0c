// The software DirectSound's classes.
//
// A sound buffer holds its bytes twice: `data_`, what plays, and `staging_`,
// what Lock hands out. Unlock copies the unlocked regions from staging into
// data under AudioLock(), so an audio device's thread, which reads data only
// under that lock, never races the engine's writes. A headless device moves
// the play cursor by the platform clock instead, on the program's thread.
#pragma once

#include <cstdint>
#include <memory>

#include <dsound.h>

#include "platform/audio/audio_device.h"

namespace cinerun::platform::dsound {

// Smallest and largest buffer; the largest keeps every offset sum in 32 bits.
inline constexpr DWORD kMinBufferBytes = 4;
inline constexpr DWORD kMaxBufferBytes = 16u << 20;

// One bit per buffer byte: set when an Unlock writes the byte, cleared when
// the cursor plays it. Playing a clear bit is an underrun: sound that was
// not written since it last played.
class FreshMap {
 public:
  bool Allocate(uint32_t bytes) noexcept;
  // [offset, offset + count) must lie within the buffer.
  void Mark(uint32_t offset, uint32_t count) noexcept;
  struct Consumed {
    uint64_t stale = 0;
    uint32_t first_stale = 0;  // offset of the first stale byte, when stale > 0
    bool first_fresh = false;
    bool last_fresh = false;
  };
  Consumed Consume(uint32_t offset, uint32_t count) noexcept;

 private:
  std::unique_ptr<uint64_t[]> words_;
};

class SoundBuffer final : public IDirectSoundBuffer, private AudioSource {
 public:
  // Checks the description (dwSize already checked) and makes the buffer,
  // filled with silence, with its audio device open.
  static HRESULT Create(const DSBUFFERDESC& desc, SoundBuffer** buffer) noexcept;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) noexcept override;
  HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size_allocated,
                                      LPDWORD size_written) noexcept override;
  HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) noexcept override;
  HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) noexcept override;
  HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) noexcept override;
  HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) noexcept override;
  HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND owner, LPCDSBUFFERDESC desc) noexcept override;
  HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1_bytes, LPVOID* part2,
                                 LPDWORD part2_bytes, DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) noexcept override;
  HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD play_cursor) noexcept override;
  HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) noexcept override;
  HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) noexcept override;
  HRESULT STDMETHODCALLTYPE SetPan(LONG pan) noexcept override;
  HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) noexcept override;
  HRESULT STDMETHODCALLTYPE Stop() noexcept override;
  HRESULT STDMETHODCALLTYPE Unlock(LPVOID part1, DWORD part1_bytes, LPVOID part2, DWORD part2_bytes) noexcept override;
  HRESULT STDMETHODCALLTYPE Restore() noexcept override;

 private:
  SoundBuffer(DWORD flags, const WAVEFORMATEX& format, uint32_t size) noexcept;
  ~SoundBuffer();

  void Pull(uint8_t* out, size_t bytes) noexcept override;
  void Skip(uint64_t bytes) noexcept override;

  // The rest hold AudioLock().
  // Plays `bytes` from the cursor: wraps when looping, stops at the end otherwise.
  void Advance(uint64_t bytes) noexcept;
  void NoteStale(uint32_t at, uint64_t stale, bool starts_run) noexcept;

  // A region Unlock was given back, as an offset into the buffer.
  bool RegionOffset(const void* part, DWORD bytes, uint32_t* offset) const noexcept;

  ULONG references_ = 1;
  const uint32_t serial_;
  const DWORD flags_;
  const WAVEFORMATEX format_;
  const uint32_t size_;
  const uint8_t silence_;
  std::unique_ptr<uint8_t[]> data_;
  std::unique_ptr<uint8_t[]> staging_;
  FreshMap fresh_;
  std::unique_ptr<AudioDevice> device_;  // never null once made
  LONG volume_ = DSBVOLUME_MAX;
  LONG pan_ = DSBPAN_CENTER;

  // Guarded by AudioLock().
  uint32_t cursor_ = 0;
  bool playing_ = false;
  bool looping_ = false;
  bool in_underrun_ = false;  // the last byte played was stale
};

class DirectSound final : public IDirectSound {
 public:
  DirectSound() noexcept = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) noexcept override;
  ULONG STDMETHODCALLTYPE AddRef() noexcept override;
  ULONG STDMETHODCALLTYPE Release() noexcept override;
  HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                              IUnknown* outer) noexcept override;
  HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) noexcept override;
  HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                 LPDIRECTSOUNDBUFFER* duplicate) noexcept override;
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) noexcept override;
  HRESULT STDMETHODCALLTYPE Compact() noexcept override;
  HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) noexcept override;
  HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) noexcept override;
  HRESULT STDMETHODCALLTYPE Initialize(LPCGUID device) noexcept override;

 private:
  ~DirectSound() = default;

  ULONG references_ = 1;
  DWORD level_ = 0;
  DWORD speakers_ = DSSPEAKER_STEREO;
};

}  // namespace cinerun::platform::dsound

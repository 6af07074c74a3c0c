// The sound output interface: IDirectSound and IDirectSoundBuffer.
//
// As in ddraw.h, dwSize fields are version tags checked against the
// constants here (DSBUFFERDESC 20, DSBCAPS 20, DSCAPS 96), never sizeof.
#pragma once

#include "unknwn.h"
#include "win_types.h"

// The PCM fields are the first 16 bytes; cbSize makes 18. Packed, so copy
// fields by value rather than taking their addresses.
#pragma pack(push, 1)
struct WAVEFORMATEX {
  WORD wFormatTag;  // WAVE_FORMAT_PCM
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;  // nSamplesPerSec x nBlockAlign
  WORD nBlockAlign;  // nChannels x wBitsPerSample / 8
  WORD wBitsPerSample;  // 8 (unsigned samples) or 16 (signed little-endian)
  WORD cbSize;  // extra bytes after the structure; 0 for PCM
};
#pragma pack(pop)
using LPWAVEFORMATEX = WAVEFORMATEX*;
using LPCWAVEFORMATEX = const WAVEFORMATEX*;
static_assert(sizeof(WAVEFORMATEX) == 18);

inline constexpr DWORD kDsBufferDescSize = 20;

struct DSBUFFERDESC {
  DWORD dwSize;  // kDsBufferDescSize (sizeof is 24 on 64-bit)
  DWORD dwFlags;  // DSBCAPS_*
  DWORD dwBufferBytes;
  DWORD dwReserved;
  LPWAVEFORMATEX lpwfxFormat;  // read during the call only
};
using LPDSBUFFERDESC = DSBUFFERDESC*;
using LPCDSBUFFERDESC = const DSBUFFERDESC*;

inline constexpr DWORD kDsbCapsSize = 20;

struct DSBCAPS {
  DWORD dwSize;  // kDsbCapsSize
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwUnlockTransferRate;
  DWORD dwPlayCpuOverhead;
};
using LPDSBCAPS = DSBCAPS*;
static_assert(sizeof(DSBCAPS) == kDsbCapsSize);

inline constexpr DWORD kDsCapsSize = 96;

struct DSCAPS {
  DWORD dwSize;  // kDsCapsSize
  DWORD dwFlags;  // DSCAPS_*
  DWORD dwMinSecondarySampleRate;
  DWORD dwMaxSecondarySampleRate;
  DWORD dwPrimaryBuffers;
  DWORD dwMaxHwMixingAllBuffers;
  DWORD dwMaxHwMixingStaticBuffers;
  DWORD dwMaxHwMixingStreamingBuffers;
  DWORD dwFreeHwMixingAllBuffers;
  DWORD dwFreeHwMixingStaticBuffers;
  DWORD dwFreeHwMixingStreamingBuffers;
  DWORD dwMaxHw3DAllBuffers;
  DWORD dwMaxHw3DStaticBuffers;
  DWORD dwMaxHw3DStreamingBuffers;
  DWORD dwFreeHw3DAllBuffers;
  DWORD dwFreeHw3DStaticBuffers;
  DWORD dwFreeHw3DStreamingBuffers;
  DWORD dwTotalHwMemBytes;
  DWORD dwFreeHwMemBytes;
  DWORD dwMaxContigFreeHwMemBytes;
  DWORD dwUnlockTransferRateHwBuffers;
  DWORD dwPlayCpuOverheadSwBuffers;
  DWORD dwReserved1;
  DWORD dwReserved2;
};
using LPDSCAPS = DSCAPS*;
static_assert(sizeof(DSCAPS) == kDsCapsSize);

class IDirectSound;
class IDirectSoundBuffer;
using LPDIRECTSOUND = IDirectSound*;
using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;

// {279AFA83-4981-11CE-A521-0020AF0BE560} and {279AFA85-...}.
inline constexpr GUID IID_IDirectSound = {0x279AFA83, 0x4981, 0x11CE,
                                          {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSoundBuffer = {0x279AFA85, 0x4981, 0x11CE,
                                                {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};

class IDirectSound : public IUnknown {
 public:
  // A looping-capable secondary buffer of the described PCM format, filled
  // with silence. On failure *buffer is null.
  virtual HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer,
                                                      IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS caps) = 0;
  virtual HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original,
                                                         LPDIRECTSOUNDBUFFER* duplicate) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD level) = 0;
  virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPCGUID device) = 0;

 protected:
  ~IDirectSound() = default;
};

class IDirectSoundBuffer : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) = 0;
  // Byte offsets into the buffer. play: the next byte the output plays.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD size_allocated,
                                              LPDWORD size_written) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVolume(LPLONG volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPan(LPLONG pan) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD frequency) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND owner, LPCDSBUFFERDESC desc) = 0;
  // bytes must be 1..buffer size. Gives [offset, end) and, when the range
  // passes the end of the buffer, a second region from offset 0; the two
  // lengths add up to bytes. The regions stay valid until Unlock.
  virtual HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1_bytes,
                                         LPVOID* part2, LPDWORD part2_bytes, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD play_cursor) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPan(LONG pan) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFrequency(DWORD frequency) = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Takes back the regions Lock gave, with the lengths actually written;
  // from then on those bytes play at their offsets.
  virtual HRESULT STDMETHODCALLTYPE Unlock(LPVOID part1, DWORD part1_bytes, LPVOID part2,
                                           DWORD part2_bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Restore() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

// Called once per output device; returning FALSE stops the enumeration.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* device, const char* description, const char* module,
                                   void* context);

// device must be null (the one output). outer must be null.
extern "C" CINEDX_API HRESULT WINAPI DirectSoundCreate(GUID* device, LPDIRECTSOUND* direct_sound,
                                                       IUnknown* outer) noexcept;
// Lists the one output device, with a null GUID.
extern "C" CINEDX_API HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) noexcept;

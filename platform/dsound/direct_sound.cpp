/*
 * Implements the device object that makes sound buffers, and the two C entry points a program
 * calls to list and open it. DirectSoundCreate returns the object with one reference held by the
 * caller, and CreateSoundBuffer then hands the description to SoundBuffer::Create, where playback
 * begins. The object keeps just a reference count, a cooperative level and a speaker setting, and
 * holds no list of its buffers.
 */
#include <new>

#include "platform/core/backend_registry.h"
#include "platform/core/test_control.h"
#include "platform/dsound/dsound_internal.h"

namespace cinerun::platform::dsound {

HRESULT DirectSound::QueryInterface(REFIID riid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSound) {
    AddRef();
    *object = this;
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG DirectSound::AddRef() noexcept { return ++references_; }

ULONG DirectSound::Release() noexcept {
  const ULONG left = --references_;
  // The count starts at 1 for the creator, so the object must come from new and be freed here; the
  // private destructor stops other code from deleting it.
  if (left == 0) delete this;
  return left;
}

HRESULT DirectSound::SetCooperativeLevel(HWND, DWORD level) noexcept {
  if (const HRESULT fault = InjectedFault(FaultPoint::kDsSetCooperativeLevel); fault != 0) return fault;
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  level_ = level;
  return DS_OK;
}

// Buffers do not depend on the object that made them: each may outlive it.
HRESULT DirectSound::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) noexcept {
  if (buffer == nullptr) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  if (desc == nullptr || desc->dwSize != kDsBufferDescSize) return DSERR_INVALIDPARAM;
  // The injected fault comes after the argument checks, so a bad call reports its own error even
  // while a fault is set.
  if (const HRESULT fault = InjectedFault(FaultPoint::kCreateSoundBuffer); fault != 0) return fault;
  SoundBuffer* made = nullptr;
  // Create nulls its output before checking anything and sets it only on success, so made is null
  // whenever result is a failure.
  const HRESULT result = SoundBuffer::Create(*desc, &made);
  *buffer = made;
  return result;
}

HRESULT DirectSound::GetCaps(LPDSCAPS caps) noexcept {
  if (caps == nullptr || caps->dwSize != kDsCapsSize) return DSERR_INVALIDPARAM;
  *caps = DSCAPS{};
  // The line above zeroed the whole structure, so the size the caller passed in must be put back.
  caps->dwSize = kDsCapsSize;
  caps->dwFlags = DSCAPS_EMULDRIVER | DSCAPS_CONTINUOUSRATE | DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO |
                  DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
  caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
  caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
  return DS_OK;
}

HRESULT DirectSound::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER* duplicate) noexcept {
  if (duplicate != nullptr) *duplicate = nullptr;
  return DSERR_UNSUPPORTED;
}

HRESULT DirectSound::Compact() noexcept { return DS_OK; }

HRESULT DirectSound::GetSpeakerConfig(LPDWORD config) noexcept {
  if (config == nullptr) return DSERR_INVALIDPARAM;
  *config = speakers_;
  return DS_OK;
}

HRESULT DirectSound::SetSpeakerConfig(DWORD config) noexcept {
  speakers_ = config;
  return DS_OK;
}

HRESULT DirectSound::Initialize(LPCGUID) noexcept { return DSERR_ALREADYINITIALIZED; }

}  // namespace cinerun::platform::dsound

using namespace cinerun::platform;

extern "C" HRESULT DirectSoundCreate(GUID* device, LPDIRECTSOUND* direct_sound, IUnknown* outer) noexcept {
  if (direct_sound == nullptr) return DSERR_INVALIDPARAM;
  *direct_sound = nullptr;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  // Only the default device exists. It is named by a null GUID, which is also what
  // DirectSoundEnumerateA passes to its callback.
  if (device != nullptr) return DSERR_NODRIVER;
  if (const HRESULT fault = InjectedFault(FaultPoint::kDirectSoundCreate); fault != 0) return fault;
  if (AudioFailed()) return DSERR_NODRIVER;
  dsound::DirectSound* made = new (std::nothrow) dsound::DirectSound();
  if (made == nullptr) return DSERR_OUTOFMEMORY;
  *direct_sound = made;
  return DS_OK;
}

extern "C" HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) noexcept {
  if (callback == nullptr) return DSERR_INVALIDPARAM;
  // The callback's answer to whether enumeration should go on is ignored, since there is no second
  // device to report.
  callback(nullptr, "Default sound output", "", context);
  return DS_OK;
}

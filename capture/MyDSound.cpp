/*
 * Stands in for the system DirectSound object. Its one active call is CreateSoundBuffer, which
 * logs the request, takes the sound format from the description, lets the system create the buffer
 * and then wraps it, handing the format on to the wrapper for use at each Unlock. All other calls
 * are plain forwards.
 */
#include "capture/MyDSound.h"

#include "capture/General.h"
#include "capture/MyDSBuff.h"
#include "capture/sound_capture.h"
#include "capture/wrap_created.h"

MyIDirectSound::MyIDirectSound(IDirectSound* system) noexcept
    : wrapped(system), serial(NextWrapperSerial()), displayName(MakeWrapperName("MyIDirectSound", serial)) {
  LogText(displayName.text);
  LogLine(": Stub object created");
}

MyIDirectSound::~MyIDirectSound() {
  LogText(displayName.text);
  LogLine(": Stub destroyed");
}

HRESULT MyIDirectSound::QueryInterface(REFIID riid, void** object) { return wrapped->QueryInterface(riid, object); }
ULONG MyIDirectSound::AddRef() { return wrapped->AddRef(); }

ULONG MyIDirectSound::Release() {
  // The count is taken before the delete because the pointer to the system object is a member.
  const ULONG left = wrapped->Release();
  delete this;
  return left;
}

HRESULT MyIDirectSound::CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) {
  LogText(displayName.text);
  LogText(".CreateSoundBuffer called. ");
  LogInt(desc != nullptr ? static_cast<int32_t>(desc->dwBufferBytes) : 0);
  LogLine(" bytes requested");
  // The format is recorded before the system is asked, so this step takes place even when the
  // creation then fails.
  const SoundTrackFormat format = RecordSoundFormat(desc);

  const HRESULT result = wrapped->CreateSoundBuffer(desc, buffer, outer);
  // The flags are passed on whole, as the buffer wrapper compares the full word. A null
  // description gives 0, which is not the primary kind.
  const uint32_t kind = desc != nullptr ? desc->dwFlags : 0;
  return WrapCreated<MyIDirectSoundBuffer>(result, SUCCEEDED(result), buffer, DSERR_OUTOFMEMORY, kind, format);
}

HRESULT MyIDirectSound::GetCaps(LPDSCAPS caps) { return wrapped->GetCaps(caps); }
HRESULT MyIDirectSound::DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER* duplicate) {
  return wrapped->DuplicateSoundBuffer(original, duplicate);
}
HRESULT MyIDirectSound::SetCooperativeLevel(HWND window, DWORD level) {
  return wrapped->SetCooperativeLevel(window, level);
}
HRESULT MyIDirectSound::Compact() { return wrapped->Compact(); }
HRESULT MyIDirectSound::GetSpeakerConfig(LPDWORD config) { return wrapped->GetSpeakerConfig(config); }
HRESULT MyIDirectSound::SetSpeakerConfig(DWORD config) { return wrapped->SetSpeakerConfig(config); }
HRESULT MyIDirectSound::Initialize(LPCGUID device) { return wrapped->Initialize(device); }

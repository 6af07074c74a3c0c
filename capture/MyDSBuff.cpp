/*
 * Wraps a system sound buffer so that the sound written into it can be recorded. A writer calls
 * Lock, fills the memory it gets and calls Unlock; the recording happens in Unlock, the moment at
 * which the data is complete and still readable. The other calls go straight to the system buffer,
 * with GetCaps adding a log line. Each wrapper carries its own capture state, set up with the
 * format given at creation.
 */
#include "capture/MyDSBuff.h"

#include "capture/General.h"

MyIDirectSoundBuffer::MyIDirectSoundBuffer(IDirectSoundBuffer* system, uint32_t kind,
                                           const SoundTrackFormat& format) noexcept
    : wrapped(system),
      bufferKind(kind),
      serial(NextWrapperSerial()),
      displayName(MakeWrapperName("MyIDirectSoundBuffer", serial)),
      capture_{format, false} {
  LogText(displayName.text);
  LogText(": Stub object created");
  // The whole flag word is compared, not one bit. DSBCAPS_PRIMARYBUFFER together with
  // DSBCAPS_CTRLVOLUME is 0x81, not 0x1, and is therefore logged as secondary.
  LogLine(bufferKind == DSBCAPS_PRIMARYBUFFER ? " (primary buffer)" : " (secondary buffer)");
}

MyIDirectSoundBuffer::~MyIDirectSoundBuffer() {
  LogText(displayName.text);
  LogLine(": Stub destroyed");
}

HRESULT MyIDirectSoundBuffer::QueryInterface(REFIID riid, void** object) {
  return wrapped->QueryInterface(riid, object);
}
ULONG MyIDirectSoundBuffer::AddRef() { return wrapped->AddRef(); }

ULONG MyIDirectSoundBuffer::Release() {
  // Both the system buffer's count and the delete belong to this one call, and the count must be
  // saved first because wrapped dies with the wrapper.
  const ULONG left = wrapped->Release();
  delete this;
  return left;
}

HRESULT MyIDirectSoundBuffer::GetCaps(LPDSBCAPS caps) {
  const HRESULT result = wrapped->GetCaps(caps);
  LogText(displayName.text);
  LogText(".GetCaps: Buff Size=");
  // The size is read after the system call has filled the structure. A null pointer is logged as 0
  // bytes, and the system's result is returned unchanged.
  LogInt(caps != nullptr ? static_cast<int32_t>(caps->dwBufferBytes) : 0);
  LogLine(" bytes");
  return result;
}

HRESULT MyIDirectSoundBuffer::GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) {
  return wrapped->GetCurrentPosition(play_cursor, write_cursor);
}
HRESULT MyIDirectSoundBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size_allocated, LPDWORD size_written) {
  return wrapped->GetFormat(format, size_allocated, size_written);
}
HRESULT MyIDirectSoundBuffer::GetVolume(LPLONG volume) { return wrapped->GetVolume(volume); }
HRESULT MyIDirectSoundBuffer::GetPan(LPLONG pan) { return wrapped->GetPan(pan); }
HRESULT MyIDirectSoundBuffer::GetFrequency(LPDWORD frequency) { return wrapped->GetFrequency(frequency); }
HRESULT MyIDirectSoundBuffer::GetStatus(LPDWORD status) { return wrapped->GetStatus(status); }
HRESULT MyIDirectSoundBuffer::Initialize(LPDIRECTSOUND owner, LPCDSBUFFERDESC desc) {
  return wrapped->Initialize(owner, desc);
}
HRESULT MyIDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1_bytes, LPVOID* part2,
                                   LPDWORD part2_bytes, DWORD flags) {
  return wrapped->Lock(offset, bytes, part1, part1_bytes, part2, part2_bytes, flags);
}
HRESULT MyIDirectSoundBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
  return wrapped->Play(reserved, priority, flags);
}
HRESULT MyIDirectSoundBuffer::SetCurrentPosition(DWORD play_cursor) {
  return wrapped->SetCurrentPosition(play_cursor);
}
HRESULT MyIDirectSoundBuffer::SetFormat(LPCWAVEFORMATEX format) { return wrapped->SetFormat(format); }
HRESULT MyIDirectSoundBuffer::SetVolume(LONG volume) { return wrapped->SetVolume(volume); }
HRESULT MyIDirectSoundBuffer::SetPan(LONG pan) { return wrapped->SetPan(pan); }
HRESULT MyIDirectSoundBuffer::SetFrequency(DWORD frequency) { return wrapped->SetFrequency(frequency); }
HRESULT MyIDirectSoundBuffer::Stop() { return wrapped->Stop(); }

// A locked range can run over the end of the circular buffer and then comes in two parts. Locking
// 1000 bytes at offset 7500 of an 8000-byte buffer gives 500 bytes at the end and 500 at the
// start, so part1 comes before part2 in playing order.
HRESULT MyIDirectSoundBuffer::Unlock(LPVOID part1, DWORD part1_bytes, LPVOID part2, DWORD part2_bytes) {
  // The regions are read while they are still locked.
  CaptureSound(capture_, displayName, part1, part1_bytes, part2, part2_bytes);
  // The system's answer is returned whatever the capture did with the data.
  return wrapped->Unlock(part1, part1_bytes, part2, part2_bytes);
}

HRESULT MyIDirectSoundBuffer::Restore() { return wrapped->Restore(); }

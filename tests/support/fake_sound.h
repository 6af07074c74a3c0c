// A scripted IDirectSound and IDirectSoundBuffer, for the faults the
// platform's real software sound never shows: a device whose cursor stands
// still, GetCaps failing or reporting a bad size, Lock handing back regions
// that do not match the request. Everything else is tested on the real one.
#pragma once

#include <dsound.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/unsupported_com.h"

namespace testsupport {

class FakeSoundBuffer final : public UnsupportedSoundBuffer {
 public:
  explicit FakeSoundBuffer(uint32_t size) : memory(size, 0xEE), caps_bytes(size) {}

  // Script.
  std::vector<uint8_t> memory;
  uint32_t caps_bytes;
  HRESULT caps_result = DS_OK;
  DWORD status = 0;
  DWORD play_cursor = 0;
  // When set, Lock reports these lengths instead of the true split.
  bool lie_about_lengths = false;
  DWORD lied_n1 = 0;
  DWORD lied_n2 = 0;

  // Record.
  int stops = 0;
  int plays = 0;
  int releases = 0;
  int locks = 0;
  DWORD unlocked_n1 = 0;
  DWORD unlocked_n2 = 0;
  DWORD position_set = 0xFFFFFFFF;
  std::function<void()> on_unlock;  // runs inside Unlock, before it returns

  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  // Owned by the test: release only counts.
  ULONG Release() override {
    ++releases;
    return 0;
  }
  HRESULT GetCaps(LPDSBCAPS caps) override {
    if (caps_result != DS_OK) return caps_result;
    caps->dwBufferBytes = caps_bytes;
    return DS_OK;
  }
  HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    if (play != nullptr) *play = play_cursor;
    if (write != nullptr) *write = play_cursor;
    return DS_OK;
  }
  HRESULT GetStatus(LPDWORD out) override {
    *out = status;
    return DS_OK;
  }
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD n1, LPVOID* part2, LPDWORD n2,
               DWORD) override {
    ++locks;
    const uint32_t size = static_cast<uint32_t>(memory.size());
    if (bytes == 0 || bytes > size || offset >= size) return DSERR_INVALIDPARAM;
    const uint32_t first = bytes < size - offset ? bytes : size - offset;
    *part1 = memory.data() + offset;
    *n1 = lie_about_lengths ? lied_n1 : first;
    *part2 = bytes > first ? memory.data() : nullptr;
    *n2 = lie_about_lengths ? lied_n2 : bytes - first;
    return DS_OK;
  }
  HRESULT Play(DWORD, DWORD, DWORD) override {
    ++plays;
    status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    return DS_OK;
  }
  HRESULT SetCurrentPosition(DWORD position) override {
    position_set = position;
    play_cursor = position;
    return DS_OK;
  }
  HRESULT Stop() override {
    ++stops;
    status = 0;
    return DS_OK;
  }
  HRESULT Unlock(LPVOID, DWORD n1, LPVOID, DWORD n2) override {
    if (on_unlock) on_unlock();
    unlocked_n1 = n1;
    unlocked_n2 = n2;
    return DS_OK;
  }
};

// Hands out the one buffer it holds and keeps what it was asked for.
class FakeDirectSound final : public UnsupportedDirectSound {
 public:
  explicit FakeDirectSound(FakeSoundBuffer* buffer) : buffer_(buffer) {}

  DSBUFFERDESC desc{};
  WAVEFORMATEX wave{};
  int creates = 0;

  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 0; }
  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC in, LPDIRECTSOUNDBUFFER* out, IUnknown*) override {
    ++creates;
    desc = *in;
    std::memcpy(&wave, in->lpwfxFormat, sizeof wave);
    desc.lpwfxFormat = nullptr;  // the caller's format lives only during the call
    *out = buffer_;
    return DS_OK;
  }
  HRESULT SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
  HRESULT Compact() override { return DS_OK; }

 private:
  FakeSoundBuffer* buffer_;
};

}  // namespace testsupport

#include "sound/sound_stream.h"

#include <algorithm>

#include <mmsystem.h>

#include "engine/movie.h"
#include "sound/sound_decode.h"
#include "sound/sound_stream_internal.h"

namespace {

constexpr uint32_t kRingSlots = kSoundRingSlots;
// Larger requests are refused: a movie's sound buffer holds a few seconds.
constexpr uint64_t kMaxBufferBytes = 16u << 20;
// The catch-up wait's longest: the engine's longest frame duration.
constexpr uint64_t kMaxCatchUpMilliseconds = 10000;

struct SoundState {
  IDirectSoundBuffer* buffer = nullptr;
  bool stereo = false;
  bool sixteen_bit = false;
  bool compressed = false;
  uint32_t bytes_per_second = 0;
  uint32_t size = 0;          // in [4, kMaxBufferBytes] while `buffer` is set
  uint32_t write_offset = 0;  // W, in [0, size)
  // Start offset of each written record, oldest at read_index. Empty when the
  // indices are equal, full when write_index is one slot behind read_index.
  uint32_t ring[kRingSlots] = {};
  uint32_t ring_write = 0;
  uint32_t ring_read = 0;
  uint32_t last_length = 0;
};

SoundState state;

// P in the circular range [a, b); empty when a == b.
bool InRange(uint32_t p, uint32_t a, uint32_t b) {
  return b >= a ? (a <= p && p < b) : (p >= a || p < b);
}

SoundCoding CodingFor(bool silence) {
  if (silence) return state.sixteen_bit ? SoundCoding::kSilence16 : SoundCoding::kSilence8;
  if (!state.compressed) return SoundCoding::kPcm;
  return state.stereo ? SoundCoding::kDeltaStereo : SoundCoding::kDeltaMono;
}

void ReleaseBuffer() {
  if (state.buffer == nullptr) return;
  (void)state.buffer->Stop();
  state.buffer->Release();
  state.buffer = nullptr;
}

}  // namespace

uint32_t SoundBufferBytes(uint32_t requested_length) {
  const uint64_t length = requested_length;
  const uint64_t bytes = (length + length / 2) & ~uint64_t{3};
  return bytes < 4 || bytes > kMaxBufferBytes ? 0 : static_cast<uint32_t>(bytes);
}

bool CreateMovieSoundBuffer(IDirectSound* sound, const SoundFormat& format) {
  if (sound == nullptr) return true;
  ReleaseBuffer();
  state.stereo = format.stereo;
  state.sixteen_bit = format.sixteen_bit;
  state.compressed = format.compressed;

  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = format.stereo ? 2 : 1;
  wave.nSamplesPerSec = format.sample_rate;
  wave.wBitsPerSample = format.sixteen_bit ? 16 : 8;
  wave.nBlockAlign = static_cast<WORD>((format.sixteen_bit ? 2 : 1) * wave.nChannels);
  wave.nAvgBytesPerSec = wave.nBlockAlign * format.sample_rate;
  wave.cbSize = 0;
  state.bytes_per_second = wave.nAvgBytesPerSec;

  DSBUFFERDESC desc{};
  desc.dwSize = kDsBufferDescSize;
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = SoundBufferBytes(format.buffer_length);
  desc.dwReserved = 0;
  desc.lpwfxFormat = &wave;

  state.ring_write = 0;
  state.ring_read = 0;
  for (uint32_t& slot : state.ring) slot = 0;
  if (desc.dwBufferBytes == 0) return false;
  IDirectSoundBuffer* buffer = nullptr;
  if (FAILED(sound->CreateSoundBuffer(&desc, &buffer, nullptr)) || buffer == nullptr) {
    return false;
  }
  state.buffer = buffer;
  state.write_offset = 0;
  DSBCAPS caps{};
  caps.dwSize = kDsbCapsSize;
  if (FAILED(buffer->GetCaps(&caps)) || caps.dwBufferBytes < 4 ||
      caps.dwBufferBytes > kMaxBufferBytes) {
    ReleaseBuffer();
    return false;
  }
  state.size = caps.dwBufferBytes;
  return true;
}

void WriteSoundRecord(const uint8_t* payload, size_t payload_bytes, uint32_t length) {
  currentSoundData = payload;
  state.last_length = length;
  IDirectSoundBuffer* buffer = state.buffer;
  if (buffer == nullptr) return;
  if ((state.ring_write + 1) % kRingSlots == state.ring_read) return;
  const SoundCoding coding = CodingFor(payload == nullptr);
  if (SoundPayloadBytes(coding, length) > payload_bytes) return;

  DWORD play = 0;
  DWORD write = 0;
  if (FAILED(buffer->GetCurrentPosition(&play, &write))) return;
  const uint32_t start = state.write_offset;
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  if (FAILED(buffer->Lock(start, length, &part1, &n1, &part2, &n2, 0))) return;
  // The regions must be the ones asked for: the first from W towards the end
  // of the buffer, the second from offset 0, together `length` bytes.
  const bool regions_sound =
      uint64_t{n1} + n2 == length && n1 <= state.size - start &&
      (n2 == 0 || n1 == state.size - start) && (n1 == 0 || part1 != nullptr) &&
      (n2 == 0 || part2 != nullptr);
  if (!regions_sound) {
    (void)buffer->Unlock(part1, 0, part2, 0);
    return;
  }
  FillSound(coding, payload, {static_cast<uint8_t*>(part1), n1},
            {static_cast<uint8_t*>(part2), n2});
  if (n1 > 0) state.write_offset += n1;
  if (n2 > 0) state.write_offset = n2;
  if (state.write_offset == state.size) state.write_offset = 0;
  (void)buffer->Unlock(part1, n1, part2, n2);
  state.ring[state.ring_write] = start;
  state.ring_write = (state.ring_write + 1) % kRingSlots;
}

SoundClockRestart SyncSound() {
  IDirectSoundBuffer* buffer = state.buffer;
  if (buffer == nullptr) return SoundClockRestart::kNone;
  const uint32_t size = state.size;
  const uint32_t frame_start = state.ring[state.ring_read];  // S
  const uint32_t last = state.last_length % size;
  const uint32_t wait_until = (frame_start + size - last) % size;  // X
  const uint32_t written_end = state.write_offset;                 // W

  // Wait while the play cursor has not yet reached X. A device that stops
  // consuming would hold the cursor for ever, so the wait ends after one
  // buffer period of clock time, and never later than the longest frame: a
  // slow rate and a large buffer make a period of days, all deaf to messages.
  const uint64_t period_ms =
      state.bytes_per_second == 0 ? 0 : uint64_t{size} * 1000 / state.bytes_per_second + 1;
  const uint64_t wait_limit_ms = std::min<uint64_t>(period_ms, kMaxCatchUpMilliseconds);
  const DWORD wait_began = timeGetTime();
  SoundClockRestart restart = SoundClockRestart::kNone;
  DWORD status = 0;
  DWORD play = 0;
  for (;;) {
    DWORD write = 0;
    if (FAILED(buffer->GetStatus(&status)) || FAILED(buffer->GetCurrentPosition(&play, &write))) {
      return SoundClockRestart::kNone;
    }
    play %= size;
    if ((status & DSBSTATUS_PLAYING) == 0 || !InRange(wait_until, play, written_end)) break;
    restart = SoundClockRestart::kAfterCatchUp;
    if (timeGetTime() - wait_began >= wait_limit_ms) break;
  }

  const bool playing = (status & DSBSTATUS_PLAYING) != 0;
  if (playing) {
    const uint32_t unplayed = (written_end + size - play) % size;  // D
    const uint32_t behind = size - unplayed - 1 < size / 2 ? size - unplayed - 1 : size / 2;
    const uint32_t oldest_kept = (size - behind + play) % size;  // P'
    const uint32_t frame_end = (frame_start + last) % size;      // Y
    if (!InRange(frame_end, oldest_kept, written_end)) (void)buffer->Stop();
  } else if (InRange(frame_start, play, written_end)) {
    if (FAILED(buffer->SetCurrentPosition(frame_start)) ||
        FAILED(buffer->Play(0, 0, DSBPLAY_LOOPING))) {
      return restart;
    }
    restart = SoundClockRestart::kStarted;
  }
  if (state.ring_read != state.ring_write) state.ring_read = (state.ring_read + 1) % kRingSlots;
  return restart;
}

void PauseSound() {
  if (state.buffer != nullptr) (void)state.buffer->Stop();
}

void StopAndReleaseSound() { ReleaseBuffer(); }

void ResetSoundState() {
  ReleaseBuffer();
  state = SoundState{};
  currentSoundData = nullptr;
}

SoundStreamView InspectSoundStream() {
  SoundStreamView view{};
  view.buffer = state.buffer;
  view.size = state.size;
  view.write_offset = state.write_offset;
  for (uint32_t i = 0; i < kRingSlots; ++i) view.ring[i] = state.ring[i];
  view.ring_write = state.ring_write;
  view.ring_read = state.ring_read;
  view.last_length = state.last_length;
  return view;
}

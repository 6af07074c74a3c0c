/*
 * Feeds sound records into a looping DirectSound buffer and holds playback in step with the
 * frames. WriteSoundRecord locks the range at write_offset and decodes into it; FinishSoundWrite
 * unlocks it, moves write_offset on and queues the record's start in the ring; SyncSound takes the
 * oldest start, waits if the play cursor lags, then starts the buffer, leaves it running or stops
 * it. A write that comes back locked must go through FinishSoundWrite before the next record,
 * since write_offset and the ring change only there.
 */
#include "sound/sound_stream.h"

#include <algorithm>

#include <mmsystem.h>

#include "sound/sound_decode.h"

namespace {

constexpr uint32_t kRingSlots = kSoundRingSlots;
// Larger requests are refused: a movie's sound buffer holds a few seconds.
constexpr uint64_t kMaxBufferBytes = 16u << 20;
// The catch-up wait's longest: the engine's longest frame duration.
constexpr uint64_t kMaxCatchUpMilliseconds = 10000;

// P in the circular range [a, b); empty when a == b.
bool InRange(uint32_t p, uint32_t a, uint32_t b) {
  // With a = 90 and b = 10 the range passes the buffer's end: 95 and 5 are inside, 50 is not.
  return b >= a ? (a <= p && p < b) : (p >= a || p < b);
}

SoundCoding CodingFor(const SoundStream& stream, bool silence) {
  if (silence) return stream.sixteen_bit ? SoundCoding::kSilence16 : SoundCoding::kSilence8;
  if (!stream.compressed) return SoundCoding::kPcm;
  return stream.stereo ? SoundCoding::kDeltaStereo : SoundCoding::kDeltaMono;
}

void ReleaseBuffer(SoundStream& stream) {
  if (stream.buffer == nullptr) return;
  (void)stream.buffer->Stop();
  stream.buffer->Release();
  stream.buffer = nullptr;
}

}  // namespace

uint32_t SoundBufferBytes(uint32_t requested_length) {
  const uint64_t length = requested_length;
  // 22050 becomes 33075, then 33072. A multiple of 4 holds whole blocks of each format built here
  // (1, 2 or 4 bytes).
  const uint64_t bytes = (length + length / 2) & ~uint64_t{3};
  return bytes < 4 || bytes > kMaxBufferBytes ? 0 : static_cast<uint32_t>(bytes);
}

bool CreateMovieSoundBuffer(SoundStream& stream, IDirectSound* sound, const SoundFormat& format) {
  if (sound == nullptr) return true;
  ReleaseBuffer(stream);
  stream.stereo = format.stereo;
  stream.sixteen_bit = format.sixteen_bit;
  stream.compressed = format.compressed;

  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  wave.nChannels = format.stereo ? 2 : 1;
  wave.nSamplesPerSec = format.sample_rate;
  wave.wBitsPerSample = format.sixteen_bit ? 16 : 8;
  wave.nBlockAlign = static_cast<WORD>((format.sixteen_bit ? 2 : 1) * wave.nChannels);
  wave.nAvgBytesPerSec = wave.nBlockAlign * format.sample_rate;
  wave.cbSize = 0;
  stream.bytes_per_second = wave.nAvgBytesPerSec;

  DSBUFFERDESC desc{};
  desc.dwSize = kDsBufferDescSize;
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = SoundBufferBytes(format.buffer_length);
  desc.dwReserved = 0;
  desc.lpwfxFormat = &wave;

  stream.ring_write = 0;
  stream.ring_read = 0;
  for (uint32_t& slot : stream.ring) slot = 0;
  if (desc.dwBufferBytes == 0) return false;
  IDirectSoundBuffer* buffer = nullptr;
  if (FAILED(sound->CreateSoundBuffer(&desc, &buffer, nullptr)) || buffer == nullptr) {
    return false;
  }
  stream.buffer = buffer;
  stream.write_offset = 0;
  DSBCAPS caps{};
  caps.dwSize = kDsbCapsSize;
  if (FAILED(buffer->GetCaps(&caps)) || caps.dwBufferBytes < 4 ||
      caps.dwBufferBytes > kMaxBufferBytes) {
    ReleaseBuffer(stream);
    return false;
  }
  // The size the device reports, not the one asked for: the offsets wrap at it, and SyncSound
  // divides by it, so the lower bound above also rules out zero.
  stream.size = caps.dwBufferBytes;
  return true;
}

SoundWrite WriteSoundRecord(SoundStream& stream, const uint8_t* payload, size_t payload_bytes, uint32_t length) {
  SoundWrite write;
  write.sound_data = payload;
  // Taken before the early returns, so SyncSound also reckons with the length of a dropped record.
  stream.last_length = length;
  IDirectSoundBuffer* buffer = stream.buffer;
  if (buffer == nullptr) return write;
  // One slot stays free to tell full from empty: 60 slots hold 59 records. Testing before the lock
  // means a kept write finds its slot.
  if ((stream.ring_write + 1) % kRingSlots == stream.ring_read) return write;
  const SoundCoding coding = CodingFor(stream, payload == nullptr);
  if (SoundPayloadBytes(coding, length) > payload_bytes) return write;

  DWORD play = 0;
  DWORD cursor = 0;
  if (FAILED(buffer->GetCurrentPosition(&play, &cursor))) return write;
  write.start = stream.write_offset;
  if (FAILED(buffer->Lock(write.start, length, &write.part1, &write.part1_bytes, &write.part2, &write.part2_bytes,
                          0))) {
    return write;
  }
  write.locked = true;
  const DWORD n1 = write.part1_bytes;
  const DWORD n2 = write.part2_bytes;
  // The regions must be the ones asked for: the first from W towards the end
  // of the buffer, the second from offset 0, together `length` bytes.
  write.keep = uint64_t{n1} + n2 == length && n1 <= stream.size - write.start &&
               (n2 == 0 || n1 == stream.size - write.start) && (n1 == 0 || write.part1 != nullptr) &&
               (n2 == 0 || write.part2 != nullptr);
  if (write.keep) {
    FillSound(coding, payload, {static_cast<uint8_t*>(write.part1), n1}, {static_cast<uint8_t*>(write.part2), n2});
  }
  return write;
}

void FinishSoundWrite(SoundStream& stream, const SoundWrite& write) {
  if (!write.locked) return;
  if (!write.keep) {
    (void)stream.buffer->Unlock(write.part1, 0, write.part2, 0);
    return;
  }
  // With size 100, W = 90 and 20 bytes, the parts are 10 and 10: W goes to 100, then the second
  // part sets it to 10. A record that ends exactly at 100 has no second part and wraps to 0 below.
  if (write.part1_bytes > 0) stream.write_offset += write.part1_bytes;
  if (write.part2_bytes > 0) stream.write_offset = write.part2_bytes;
  if (stream.write_offset == stream.size) stream.write_offset = 0;
  (void)stream.buffer->Unlock(write.part1, write.part1_bytes, write.part2, write.part2_bytes);
  stream.ring[stream.ring_write] = write.start;
  stream.ring_write = (stream.ring_write + 1) % kRingSlots;
}

SoundClockRestart SyncSound(SoundStream& stream) {
  IDirectSoundBuffer* buffer = stream.buffer;
  if (buffer == nullptr) return SoundClockRestart::kNone;
  const uint32_t size = stream.size;
  const uint32_t frame_start = stream.ring[stream.ring_read];  // S
  const uint32_t last = stream.last_length % size;
  // One record length before the frame's sound: S = 10, last = 20 and size = 100 give X = 90.
  // Adding size first keeps the unsigned difference from going below zero.
  const uint32_t wait_until = (frame_start + size - last) % size;  // X
  const uint32_t written_end = stream.write_offset;                 // W

  // Wait while the play cursor has not yet reached X. A device that stops
  // consuming would hold the cursor for ever, so the wait ends after one
  // buffer period of clock time, and never later than the longest frame: a
  // slow rate and a large buffer make a period of days, all deaf to messages.
  const uint64_t period_ms =
      stream.bytes_per_second == 0 ? 0 : uint64_t{size} * 1000 / stream.bytes_per_second + 1;
  // 33072 bytes at 88200 a second give 374 + 1 = 375 ms. An unknown rate gives 0, which ends the
  // wait after one pass.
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
    // The unsigned difference stays right when timeGetTime wraps round to 0.
    if (timeGetTime() - wait_began >= wait_limit_ms) break;
  }

  const bool playing = (status & DSBSTATUS_PLAYING) != 0;
  if (playing) {
    const uint32_t unplayed = (written_end + size - play) % size;  // D
    // The - 1 keeps P' from landing on W, which InRange would take for an empty range. With size
    // 100, play = 80 and W = 30, D is 50, behind is 49 and P' is 31.
    const uint32_t behind = size - unplayed - 1 < size / 2 ? size - unplayed - 1 : size / 2;
    const uint32_t oldest_kept = (size - behind + play) % size;  // P'
    const uint32_t frame_end = (frame_start + last) % size;      // Y
    // Y equal to W falls outside the range: nothing is written beyond this frame's sound, so the
    // buffer stops before it loops into old bytes.
    if (!InRange(frame_end, oldest_kept, written_end)) (void)buffer->Stop();
  } else if (InRange(frame_start, play, written_end)) {
    if (FAILED(buffer->SetCurrentPosition(frame_start)) ||
        FAILED(buffer->Play(0, 0, DSBPLAY_LOOPING))) {
      // The ring is not advanced, so the next sync tries the same record again.
      return restart;
    }
    restart = SoundClockRestart::kStarted;
  }
  if (stream.ring_read != stream.ring_write) stream.ring_read = (stream.ring_read + 1) % kRingSlots;
  return restart;
}

void PauseSound(SoundStream& stream) {
  if (stream.buffer != nullptr) (void)stream.buffer->Stop();
}

void StopAndReleaseSound(SoundStream& stream) { ReleaseBuffer(stream); }

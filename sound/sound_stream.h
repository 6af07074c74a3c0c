// Sound streaming: one looping sound buffer fed by the movie's sound records
// and kept in step with the pictures at each frame. Driven by the engine on its
// thread. This module calls nothing above it: it returns what the engine must
// do, the clock restart of a sync and the sound pointer to publish at a write.
// The engine also filters records by stream: every call here is for the
// selected stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include <dsound.h>

struct SoundFormat {
  uint32_t buffer_length = 0;  // requested length in bytes, from the record
  uint32_t sample_rate = 0;
  bool stereo = false;
  bool sixteen_bit = false;
  bool compressed = false;  // the engine clears it for version 0 records
};

inline constexpr uint32_t kSoundRingSlots = 60;

// One movie's sound stream. The engine holds it in its movie; the fields are
// written only by the functions below (tests read them).
struct SoundStream {
  IDirectSoundBuffer* buffer = nullptr;  // the stream's own reference
  bool stereo = false;
  bool sixteen_bit = false;
  bool compressed = false;
  uint32_t bytes_per_second = 0;
  uint32_t size = 0;          // in [4, 16 MiB] while `buffer` is set
  uint32_t write_offset = 0;  // W, in [0, size)
  // Start offset of each written record, oldest at ring_read. Empty when the
  // indices are equal, full when ring_write is one slot behind ring_read.
  uint32_t ring[kSoundRingSlots] = {};
  uint32_t ring_write = 0;
  uint32_t ring_read = 0;
  uint32_t last_length = 0;
};

// What the sync step asks of the engine's clock.
enum class SoundClockRestart {
  kNone,
  kAfterCatchUp,  // restart at frame time + quarter frame: the video waited for the sound
  kStarted,       // restart at frame time: the buffer has just started playing
};

// The buffer size asked for a requested length: length + length / 2 with the
// two low bits cleared, computed in 64 bits. 0 when that is below 4 bytes or
// above 16 MiB, sizes the module refuses.
[[nodiscard]] uint32_t SoundBufferBytes(uint32_t requested_length);

// Creates the buffer (stopping and releasing an existing one), with an empty,
// zeroed position ring. No sound object: succeeds without a buffer. Returns
// false (the engine's -4) when the size is refused, creation fails, or GetCaps
// fails or reports a size outside [4 bytes, 16 MiB]; there is then no buffer.
[[nodiscard]] bool CreateMovieSoundBuffer(SoundStream& stream, IDirectSound* sound, const SoundFormat& format);

// A record's sound decoded into the locked buffer, not yet unlocked. The
// engine publishes sound_data as currentSoundData, which the capture library
// reads during the unlock, and then hands the write to FinishSoundWrite.
struct SoundWrite {
  const void* sound_data = nullptr;  // the record's payload; null for silence
  // The lock to undo: none when the record was dropped before locking.
  bool locked = false;
  bool keep = false;  // the regions are the ones asked for and hold the sound
  uint32_t start = 0;  // where the record's sound starts (W before it)
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD part1_bytes = 0;
  DWORD part2_bytes = 0;
};

// payload: the record's bytes after its 6-byte header, or null for silence;
// payload_bytes: how many of them the record holds; length: the record's
// length field, the bytes the record puts into the buffer.
// Always takes the last length and returns the payload as sound_data. The
// record is then dropped, leaving the buffer, W and the ring as they were,
// when there is no buffer, the ring is full, the payload is shorter than the
// length needs, or GetCurrentPosition or Lock fails (the platform's Lock
// refuses 0 bytes and more than the buffer's size).
[[nodiscard]] SoundWrite WriteSoundRecord(SoundStream& stream, const uint8_t* payload, size_t payload_bytes,
                                          uint32_t length);
// Unlocks what the write locked; a kept record moves W on and takes a ring slot.
void FinishSoundWrite(SoundStream& stream, const SoundWrite& write);

// The sound side of opSyncFrame; the engine applies the returned clock restart.
// The catch-up wait is bounded by one buffer period of clock time and by
// 10 000 ms, so a device that stops consuming cannot hang a step.
[[nodiscard]] SoundClockRestart SyncSound(SoundStream& stream);
void PauseSound(SoundStream& stream);  // stops the buffer, keeps it
// Stops and releases the buffer (its DirectSound object must still be alive).
void StopAndReleaseSound(SoundStream& stream);

// Sound streaming: one looping sound buffer fed by the movie's sound records
// and kept in step with the pictures at each frame. Driven by the engine on its
// thread; the engine owns the clock and applies the restart this module asks for.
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
[[nodiscard]] bool CreateMovieSoundBuffer(IDirectSound* sound, const SoundFormat& format);

// payload: the record's bytes after its 6-byte header, or null for silence;
// payload_bytes: how many of them the record holds; length: the record's
// length field, the bytes the record puts into the buffer.
// Always sets currentSoundData and the last length first. The record is then
// dropped, leaving the buffer, W and the ring as they were, when there is no
// buffer, the ring is full, the payload is shorter than the length needs, or
// GetCurrentPosition or Lock fails (the platform's Lock refuses 0 bytes and
// more than the buffer's size).
void WriteSoundRecord(const uint8_t* payload, size_t payload_bytes, uint32_t length);

// The sound side of opSyncFrame; the engine applies the returned clock restart.
// The catch-up wait is bounded by one buffer period of clock time and by
// 10 000 ms, so a device that stops consuming cannot hang a step.
[[nodiscard]] SoundClockRestart SyncSound();
void PauseSound();             // stops the buffer, keeps it
void StopAndReleaseSound();
// Fresh process state, for tests and fuzzing: releases a buffer still held
// (so its DirectSound object must still be alive) and clears currentSoundData.
void ResetSoundState();

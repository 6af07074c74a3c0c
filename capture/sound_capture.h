// Sound capture: every region the engine hands back in a sound buffer's
// Unlock is appended to the sound track while saving, silence included, so
// the track stays in step with the pictures.
//
// The track keeps the format of the first buffer recorded into it. A later
// buffer of another format is not recorded (its bytes would not match the
// header); each such buffer says so once in the log.
#pragma once

#include <dsound.h>

#include <cstdint>

#include "capture/avi.h"
#include "capture/wrapper_name.h"

// The PCM format of one sound buffer, as the sound stream takes it.
struct SoundTrackFormat {
  WaveFormat wave;
  int32_t sample_rate;
  int32_t block_align;
};

// Per-buffer state, kept inside the buffer's wrapper.
struct SoundBufferCapture {
  SoundTrackFormat format;
  bool mismatch_logged;
};

// CreateSoundBuffer's format step: a description carrying a wave format
// replaces sampleRate, blockAlign and waveFormat. Returns the format the new
// buffer will have (the current one when the description has none).
SoundTrackFormat RecordSoundFormat(const DSBUFFERDESC* desc) noexcept;

// Unlock's capture step, before the regions are handed back.
void CaptureSound(SoundBufferCapture& buffer, const WrapperName& name, const void* part1, uint32_t part1_bytes,
                  const void* part2, uint32_t part2_bytes) noexcept;

// Forgets the track's format: a fresh run, for tests.
void ResetSoundCapture() noexcept;

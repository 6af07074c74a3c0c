// Sound capture: every region the engine hands back in a sound buffer's
// Unlock is appended to the sound track while saving, silence included, so
// the track stays in step with the pictures.
//
// The track takes the format current at its first recorded write (the one
// CreateSoundBuffer last set in sampleRate, blockAlign and waveFormat) and
// keeps it. A buffer of another format is not recorded (its bytes would not
// match the header); each such buffer says so once in the log.
#pragma once

#include <dsound.h>

#include <cstdint>

#include "capture/formats.h"
#include "capture/wrapper_name.h"

// Per-buffer state, kept inside the buffer's wrapper.
struct SoundBufferCapture {
  SoundTrackFormat format;
  bool mismatch_logged;
};

// CreateSoundBuffer's format step, the one place that sets sampleRate,
// blockAlign and waveFormat: a description carrying a wave format replaces
// them. Returns the format the new buffer will have (the current one when
// the description has none), for the buffer to keep.
SoundTrackFormat RecordSoundFormat(const DSBUFFERDESC* desc) noexcept;

// Unlock's capture step, before the regions are handed back.
void CaptureSound(SoundBufferCapture& buffer, const WrapperName& name, const void* part1, uint32_t part1_bytes,
                  const void* part2, uint32_t part2_bytes) noexcept;

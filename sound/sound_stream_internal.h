// The streaming state as the module's own tests see it. Not for the engine.
#pragma once

#include <cstdint>

#include <dsound.h>

inline constexpr uint32_t kSoundRingSlots = 60;

struct SoundStreamView {
  IDirectSoundBuffer* buffer;
  uint32_t size;
  uint32_t write_offset;
  uint32_t ring[kSoundRingSlots];
  uint32_t ring_write;
  uint32_t ring_read;
  uint32_t last_length;
};

[[nodiscard]] SoundStreamView InspectSoundStream();

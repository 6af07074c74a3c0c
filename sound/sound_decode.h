// Turning a sound record's payload into buffer bytes, straight into a locked
// range of the sound buffer. The range may come in two regions (a lock that
// passes the end of the looping buffer); they are filled as one byte range.
#pragma once

#include <array>
#include <cstdint>

// How a record's bytes become buffer bytes.
enum class SoundCoding : uint8_t {
  kSilence8,     // 0x80, the zero level of unsigned 8-bit samples
  kSilence16,    // 0x00
  kPcm,          // payload copied as it stands
  kDeltaMono,    // u16 initial sample, then one code byte per sample
  kDeltaStereo,  // u16 initial left, u16 initial right, then codes alternating left, right
};

struct SoundRegion {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
};

// Delta added to the previous sample of a channel, indexed by the code byte;
// sums wrap modulo 65536.
extern const std::array<uint16_t, 256> kSoundDelta;

// Payload bytes a record must hold to produce `length` buffer bytes. FillSound
// never reads more than this.
[[nodiscard]] uint64_t SoundPayloadBytes(SoundCoding coding, uint32_t length) noexcept;

// Fills `first` then `second` as one range. Delta-coded sound is written as
// whole 16-bit little-endian samples (whole pairs for stereo), whatever the
// buffer's sample width; a sample split between the regions has its low byte
// at the end of `first` and its high byte at the start of `second`, and the
// predictors run on across the split. Bytes past the last whole sample or
// pair are left as they were; PCM and silence fill every byte. `payload` is
// ignored for silence and must otherwise hold
// SoundPayloadBytes(coding, first.size + second.size) bytes.
void FillSound(SoundCoding coding, const uint8_t* payload, SoundRegion first,
               SoundRegion second) noexcept;

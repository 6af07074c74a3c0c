/*
 * Expands silence, raw PCM or delta codes into one byte range that may be split over two regions.
 * FillSound picks the route by coding; for delta codes FillDelta works out how many whole samples
 * fit and runs a single DeltaDecoder over both regions, so its position and predictors carry
 * across the split. The steps come from a table built at compile time. Nothing here checks the
 * payload's size: a caller compares it with SoundPayloadBytes before calling FillSound.
 */
#include "sound/sound_decode.h"

#include <array>
#include <cstring>

#include "base/le_bytes.h"

namespace {

using base::LoadU16Le;
using base::StoreU16Le;

// Entries 44 to 127; 0 to 43 are the index itself, 128 is 1, and 129 to 255
// are the negations (mod 65536) of 127 down to 1.
constexpr uint16_t kGrowingDeltas[84] = {
    47,    51,    56,    61,    66,    72,    79,    86,    94,    102,   112,   122,
    133,   145,   158,   173,   189,   206,   225,   245,   267,   292,   318,   348,
    379,   414,   452,   493,   538,   587,   640,   699,   763,   832,   908,   991,
    1081,  1180,  1288,  1405,  1534,  1673,  1826,  1993,  2175,  2373,  2590,  2826,
    3084,  3365,  3672,  4008,  4373,  4772,  5208,  5683,  6202,  6767,  7385,  8059,
    8794,  9597,  10472, 11428, 12471, 13609, 14851, 16206, 17685, 19298, 21060, 22981,
    25078, 27367, 29864, 32589, 35563, 38808, 42350, 46214, 50431, 55033, 60055, 65535};

constexpr std::array<uint16_t, 256> MakeDeltaTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 44; ++i) table[i] = static_cast<uint16_t>(i);
  for (uint32_t i = 44; i < 128; ++i) table[i] = kGrowingDeltas[i - 44];
  table[128] = 1;
  // Mirrors entries that the loops above have already filled, so it must run last: i = 1 gives
  // entry 255 the value 65535 (minus one), i = 127 gives entry 129 the value 65536 - 65535 = 1.
  for (uint32_t i = 1; i < 128; ++i) table[256 - i] = static_cast<uint16_t>(65536 - table[i]);
  return table;
}

constexpr std::array<uint16_t, 256> kDeltaTable = MakeDeltaTable();
static_assert(kDeltaTable[255] == 65535 && kDeltaTable[129] == 1 && kDeltaTable[127] == 65535);

// Sample u (0-based, channels interleaved) of a delta-coded payload occupies
// bytes 2u and 2u + 1 of the range. The first kChannels samples are the
// initial ones; sample u after them adds the delta of code byte kChannels + u
// (the codes follow the initial samples) to the previous sample of channel
// u % kChannels.
template <uint32_t kChannels>
class DeltaDecoder {
 public:
  explicit DeltaDecoder(const uint8_t* payload) : payload_(payload) {}

  uint16_t Next() {
    uint16_t& predictor = predictors_[next_ % kChannels];
    if (next_ < kChannels) {
      predictor = LoadU16Le(payload_ + 2 * next_);
    } else {
      // With two channels, sample 2 reads payload byte 4, the first after the two initial samples,
      // and adds to the left predictor.
      predictor = static_cast<uint16_t>(predictor + kDeltaTable[payload_[kChannels + next_]]);
    }
    ++next_;
    return predictor;
  }

  // Writes the samples up to (not including) `end` to consecutive 16-bit
  // slots from `out`.
  void WriteUntil(uint32_t end, uint8_t* out) {
    while (next_ < end && next_ < kChannels) {
      StoreU16Le(out, Next());
      out += 2;
    }
    if constexpr (kChannels == 2) {
      // Pair-aligned runs keep both predictors in registers.
      if (next_ < end && next_ % 2 == 1) {
        // A first region of 6 bytes ends after sample 2, so the second call starts at sample 3, a
        // right one, which must go alone before the pairs line up again.
        StoreU16Le(out, Next());
        out += 2;
      }
      // Locals, not members: the byte stores could alias them.
      uint16_t left = predictors_[0];
      uint16_t right = predictors_[1];
      uint32_t next = next_;
      const uint8_t* code = payload_ + kChannels + next;
      for (; next + 2 <= end; next += 2, code += 2, out += 4) {
        left = static_cast<uint16_t>(left + kDeltaTable[code[0]]);
        right = static_cast<uint16_t>(right + kDeltaTable[code[1]]);
        StoreU16Le(out, left);
        StoreU16Le(out + 2, right);
      }
      // Next works on the members, so the locals go back before the odd left sample below is
      // decoded.
      next_ = next;
      predictors_[0] = left;
      predictors_[1] = right;
      if (next_ < end) StoreU16Le(out, Next());
    } else {
      uint16_t sample = predictors_[0];
      uint32_t next = next_;
      const uint8_t* code = payload_ + kChannels + next;
      for (; next < end; ++next, ++code, out += 2) {
        sample = static_cast<uint16_t>(sample + kDeltaTable[*code]);
        StoreU16Le(out, sample);
      }
      next_ = next;
      predictors_[0] = sample;
    }
  }

 private:
  const uint8_t* payload_;
  uint16_t predictors_[kChannels] = {};
  uint32_t next_ = 0;
};

template <uint32_t kChannels>
void FillDelta(const uint8_t* payload, SoundRegion first, SoundRegion second) {
  const uint64_t total = uint64_t{first.size} + second.size;
  // 10 bytes of stereo give 10 / 4 = 2 pairs, 4 samples; the last 2 bytes stay untouched.
  const uint32_t samples = static_cast<uint32_t>(total / (2 * kChannels) * kChannels);
  DeltaDecoder<kChannels> decoder(payload);
  const uint32_t whole_in_first = first.size / 2;
  decoder.WriteUntil(samples < whole_in_first ? samples : whole_in_first, first.bytes);
  // Beyond this return the total exceeds the first region, so `second` holds at least one byte for
  // a split sample.
  if (samples <= whole_in_first) return;
  uint32_t next = whole_in_first;
  uint8_t* out = second.bytes;
  if (first.size % 2 == 1) {
    const uint16_t split = decoder.Next();
    first.bytes[first.size - 1] = static_cast<uint8_t>(split);
    second.bytes[0] = static_cast<uint8_t>(split >> 8);
    ++next;
    ++out;
  }
  if (next < samples) decoder.WriteUntil(samples, out);
}

}  // namespace

const std::array<uint16_t, 256> kSoundDelta = kDeltaTable;

uint64_t SoundPayloadBytes(SoundCoding coding, uint32_t length) noexcept {
  switch (coding) {
    case SoundCoding::kSilence8:
    case SoundCoding::kSilence16:
      return 0;
    case SoundCoding::kPcm:
      return length;
    case SoundCoding::kDeltaMono:
      // n samples take 2 bytes for the first and 1 for each other, n + 1 in all: 10 buffer bytes
      // are 5 samples and need 6 payload bytes.
      return uint64_t{length} / 2 + 1;
    case SoundCoding::kDeltaStereo:
      return uint64_t{length} / 2 + 2;
  }
  // A value outside the enum asks for more than a payload can hold, so WriteSoundRecord turns the
  // record down.
  return UINT64_MAX;
}

void FillSound(SoundCoding coding, const uint8_t* payload, SoundRegion first,
               SoundRegion second) noexcept {
  switch (coding) {
    case SoundCoding::kSilence8:
    case SoundCoding::kSilence16: {
      const int level = coding == SoundCoding::kSilence8 ? 0x80 : 0x00;
      // An empty region may carry a null pointer, which memset and memcpy must not get even for 0
      // bytes.
      if (first.size > 0) std::memset(first.bytes, level, first.size);
      if (second.size > 0) std::memset(second.bytes, level, second.size);
      return;
    }
    case SoundCoding::kPcm:
      if (first.size > 0) std::memcpy(first.bytes, payload, first.size);
      if (second.size > 0) std::memcpy(second.bytes, payload + first.size, second.size);
      return;
    case SoundCoding::kDeltaMono:
      FillDelta<1>(payload, first, second);
      return;
    case SoundCoding::kDeltaStereo:
      FillDelta<2>(payload, first, second);
      return;
  }
}

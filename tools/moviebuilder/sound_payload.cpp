/*
 * Builds sound payloads, either from ready-made codes or by encoding samples. The encoder stores
 * the first sample of each channel, then one byte per later sample, chosen by trying every entry
 * of the delta table. It follows the decoder's arithmetic, so each choice starts from the value
 * the decoder will have reached.
 */
#include "tools/moviebuilder/sound_payload.h"

#include <cstdlib>

namespace moviebuilder {
namespace {

constexpr uint16_t kGrowingDeltas[] = {
    47,    51,    56,    61,    66,    72,    79,    86,    94,    102,   112,   122,   133,   145,
    158,   173,   189,   206,   225,   245,   267,   292,   318,   348,   379,   414,   452,   493,
    538,   587,   640,   699,   763,   832,   908,   991,   1081,  1180,  1288,  1405,  1534,  1673,
    1826,  1993,  2175,  2373,  2590,  2826,  3084,  3365,  3672,  4008,  4373,  4772,  5208,  5683,
    6202,  6767,  7385,  8059,  8794,  9597,  10472, 11428, 12471, 13609, 14851, 16206, 17685, 19298,
    21060, 22981, 25078, 27367, 29864, 32589, 35563, 38808, 42350, 46214, 50431, 55033, 60055, 65535};
// The list must fill codes 44 to 127 exactly, as codes below 44 are their own delta.
static_assert(sizeof(kGrowingDeltas) / sizeof(kGrowingDeltas[0]) == 128 - 44);

std::array<uint16_t, 256> MakeDeltaTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 44; ++i) table[i] = static_cast<uint16_t>(i);
  for (int i = 44; i < 128; ++i) table[i] = kGrowingDeltas[i - 44];
  // The mirroring loop below ends at code 129, so code 128 needs its own value.
  table[128] = 1;
  // The upper codes are negative deltas modulo 65536: code 255 holds 65535, which acts as -1.
  for (int i = 1; i < 128; ++i) table[256 - i] = static_cast<uint16_t>(65536 - table[i]);
  return table;
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// The code whose delta brings `predictor` nearest to `target`, with the
// reconstructed sample.
uint8_t NearestCode(uint16_t predictor, int16_t target, uint16_t* reconstructed) {
  const auto& table = SoundDeltaTable();
  int best_code = 0;
  int best_error = 1 << 30;
  for (int code = 0; code < 256; ++code) {
    // The sum wraps at 16 bits before it is read as signed, as in decoding, so a large delta may
    // land on the other side of zero.
    const auto next = static_cast<int16_t>(static_cast<uint16_t>(predictor + table[code]));
    const int error = std::abs(static_cast<int>(next) - static_cast<int>(target));
    // Strictly less keeps the lowest code on a tie: codes 1, 128 and 129 all add 1, and 1 is
    // chosen.
    if (error < best_error) {
      best_error = error;
      best_code = code;
    }
  }
  *reconstructed = static_cast<uint16_t>(predictor + table[best_code]);
  return static_cast<uint8_t>(best_code);
}

}  // namespace

const std::array<uint16_t, 256>& SoundDeltaTable() {
  static const std::array<uint16_t, 256> table = MakeDeltaTable();
  return table;
}

std::vector<uint8_t> CompressedMonoPayload(uint16_t initial, std::span<const uint8_t> codes) {
  std::vector<uint8_t> out;
  PutU16(out, initial);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

std::vector<uint8_t> CompressedStereoPayload(uint16_t initial_left, uint16_t initial_right,
                                             std::span<const uint8_t> codes) {
  std::vector<uint8_t> out;
  PutU16(out, initial_left);
  PutU16(out, initial_right);
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

std::vector<uint8_t> EncodeCompressedSound(std::span<const int16_t> samples, int channels) {
  // Any channel count other than 2 is encoded as mono.
  const size_t step = channels == 2 ? 2 : 1;
  std::vector<uint8_t> out;
  // Without one sample per channel there is nothing to start from, and the payload is empty.
  if (samples.size() < step) return out;
  uint16_t predictor[2] = {};
  for (size_t c = 0; c < step; ++c) {
    predictor[c] = static_cast<uint16_t>(samples[c]);
    PutU16(out, predictor[c]);
  }
  // A left sample without its right partner at the end is dropped.
  for (size_t i = step; i + step <= samples.size(); i += step) {
    // The predictor becomes the reconstructed value, not the true sample, so errors do not add up.
    // From 0 to a target of 1000 the nearest delta is 991, code 79, and the next sample is
    // measured from 991.
    for (size_t c = 0; c < step; ++c) out.push_back(NearestCode(predictor[c], samples[i + c], &predictor[c]));
  }
  return out;
}

std::vector<uint8_t> Pcm16Payload(std::span<const int16_t> samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size() * 2);
  for (int16_t s : samples) PutU16(out, static_cast<uint16_t>(s));
  return out;
}

}  // namespace moviebuilder

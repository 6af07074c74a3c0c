// A plain, one-sample-at-a-time decoder of the delta-coded sound payload,
// written from the code's rules and independent of the module's decoder, to
// compute what a record must put into the buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "base/le_bytes.h"

namespace soundtest {

inline uint16_t ReferenceDelta(uint8_t code) {
  static const uint16_t kGrowing[84] = {
      47,    51,    56,    61,    66,    72,    79,    86,    94,    102,   112,   122,
      133,   145,   158,   173,   189,   206,   225,   245,   267,   292,   318,   348,
      379,   414,   452,   493,   538,   587,   640,   699,   763,   832,   908,   991,
      1081,  1180,  1288,  1405,  1534,  1673,  1826,  1993,  2175,  2373,  2590,  2826,
      3084,  3365,  3672,  4008,  4373,  4772,  5208,  5683,  6202,  6767,  7385,  8059,
      8794,  9597,  10472, 11428, 12471, 13609, 14851, 16206, 17685, 19298, 21060, 22981,
      25078, 27367, 29864, 32589, 35563, 38808, 42350, 46214, 50431, 55033, 60055, 65535};
  if (code < 44) return code;
  if (code < 128) return kGrowing[code - 44];
  if (code == 128) return 1;
  return static_cast<uint16_t>(65536 - ReferenceDelta(static_cast<uint8_t>(256 - code)));
}

// The whole samples (pairs for stereo) of a record of `length` bytes, as
// 16-bit little-endian bytes.
inline std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& payload, uint32_t length,
                                            uint32_t channels) {
  std::vector<uint8_t> out;
  const uint32_t samples = length / (2 * channels) * channels;
  uint16_t predictor[2] = {};
  for (uint32_t u = 0; u < samples; ++u) {
    uint16_t& p = predictor[u % channels];
    if (u < channels) {
      p = base::LoadU16Le(&payload[2 * u]);
    } else {
      p = static_cast<uint16_t>(p + ReferenceDelta(payload[channels + u]));
    }
    out.push_back(static_cast<uint8_t>(p));
    out.push_back(static_cast<uint8_t>(p >> 8));
  }
  return out;
}

}  // namespace soundtest

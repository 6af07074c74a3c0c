// WAV files of PCM sound: 8 or 16 bits, mono or stereo, any rate the movie's
// 16-bit rate field holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zfxenc {

struct Sound {
  uint32_t rate = 0;
  int channels = 0;
  int bits = 0;
  std::vector<uint8_t> bytes;  // the PCM data as stored: 8-bit unsigned or 16-bit signed little-endian
  size_t Frames() const { return bytes.size() / (size_t(channels) * size_t(bits / 8)); }
};

// False with one short reason in *error for anything the movie cannot carry.
[[nodiscard]] bool ReadWav(const std::string& path, Sound* sound, std::string* error);
[[nodiscard]] bool DecodeWav(const std::vector<uint8_t>& bytes, Sound* sound, std::string* error);

}  // namespace zfxenc

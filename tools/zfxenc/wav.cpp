/*
 * Loads a whole WAV file into memory, then walks its chunks to fill a Sound. The format chunk must
 * come before the data chunk, because its channels and bits give the frame size the data is cut
 * to. The first data chunk ends the walk, and other chunks are stepped over. A failure after the
 * format chunk leaves the format fields already set in *sound.
 */
#include "tools/zfxenc/wav.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/le_bytes.h"

namespace zfxenc {

bool DecodeWav(const std::vector<uint8_t>& bytes, Sound* sound, std::string* error) {
  const auto fail = [&](const std::string& reason) {
    *error = reason;
    return false;
  };
  const uint8_t* p = bytes.data();
  if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) {
    return fail("not a WAV file");
  }
  bool have_format = false;
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const uint32_t size = base::LoadU32Le(p + at + 4);
    const size_t body = at + 8;
    const size_t available = bytes.size() - body;
    if (std::memcmp(p + at, "fmt ", 4) == 0) {
      // The fields read below end at byte 16 of the body, so a shorter chunk cannot supply them.
      if (size < 16 || size > available) return fail("corrupt WAV (format chunk)");
      uint16_t tag = base::LoadU16Le(p + body);
      // The extensible form names its own format in its sub-format GUID.
      if (tag == 0xFFFE && size >= 40) tag = base::LoadU16Le(p + body + 24);
      if (tag != 1) return fail("unsupported WAV (not PCM)");
      sound->channels = base::LoadU16Le(p + body + 2);
      sound->rate = base::LoadU32Le(p + body + 4);
      sound->bits = base::LoadU16Le(p + body + 14);
      if (sound->channels != 1 && sound->channels != 2) return fail("unsupported WAV (only mono or stereo)");
      if (sound->bits != 8 && sound->bits != 16) return fail("unsupported WAV (only 8 or 16 bits)");
      if (sound->rate == 0 || sound->rate > 65535) {
        return fail("unsupported WAV (rate " + std::to_string(sound->rate) + " Hz; 1 to 65535 Hz)");
      }
      have_format = true;
    } else if (std::memcmp(p + at, "data", 4) == 0) {
      if (!have_format) return fail("corrupt WAV (data before format)");
      // A writer that could not seek back leaves the size too large: take what is there.
      const size_t n = std::min<size_t>(size, available);
      const size_t frame = size_t(sound->channels) * size_t(sound->bits / 8);
      // Drops a trailing partial frame: 10 bytes of 16-bit stereo give 10 / 4 * 4 = 8. The format
      // checks leave frame at 1, 2 or 4, never zero.
      sound->bytes.assign(p + body, p + body + n / frame * frame);
      return true;
    }
    if (size > available) break;
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a size of 5 advances
    // by 6.
    at = body + size + (size & 1);
  }
  return fail(have_format ? "corrupt WAV (no sound data)" : "corrupt WAV (no format chunk)");
}

bool ReadWav(const std::string& path, Sound* sound, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must be
  // asked before fclose.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = "cannot be read";
    return false;
  }
  return DecodeWav(bytes, sound, error);
}

}  // namespace zfxenc

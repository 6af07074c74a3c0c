/*
 * Tests the start of a file step by step and returns a fixed text for the first test that fails,
 * or null when all pass. The order matters, since each field is read only after the size is known
 * to cover it.
 */
#include "engine/movie_header.h"

#include <cstring>

#include "base/le_bytes.h"

namespace {

constexpr size_t kSignatureBytes = 20;
constexpr uint8_t kSignature[kSignatureBytes] = {'V', 'a', 'n', 't', 'o', 'r', 'i', 'n', 'e', ' ',
                                                 'Z', 'F', 'X', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x00};
constexpr uint16_t kHeaderSize = 26;
constexpr uint16_t kVersion = 0x0100;
constexpr uint32_t kVersionPlusCheck = 0x1233;

}  // namespace

int StartsWithMovieSignature(const uint8_t* bytes, size_t size) noexcept {
  return bytes != nullptr && size >= kSignatureBytes && std::memcmp(bytes, kSignature, kSignatureBytes) == 0;
}

const char* MovieHeaderProblem(const uint8_t* bytes, size_t size) noexcept {
  if (bytes == nullptr || size == 0) return "the file is empty";
  // The signature first, as far as the file goes: a short file of another
  // kind is told as such, not as a short movie.
  const size_t compared = size < kSignatureBytes ? size : kSignatureBytes;
  // A 5-byte file holding "Vanto" passes here and is reported by the next test as too short.
  if (std::memcmp(bytes, kSignature, compared) != 0) return "it does not start with \"Vantorine ZFX File\"";
  if (size < kHeaderSize) return "the file ends inside its header";
  if (base::LoadU16Le(bytes + 20) != kHeaderSize) return "the header size is not 26";
  const uint32_t version = base::LoadU16Le(bytes + 22);
  if (version != kVersion) return "the version is not 1.0 (0x0100)";
  // With the version already known to be 0x0100, only a stored value of 0x1133 passes.
  if (version + base::LoadU16Le(bytes + 24) != kVersionPlusCheck) return "the header's check value is wrong";
  // Sizes 26 to 29 end up here: a whole file header, but not the 4 bytes that announce the first
  // chunk.
  if (size < kMovieHeaderBytes) return "the file ends before its first chunk";
  return nullptr;
}

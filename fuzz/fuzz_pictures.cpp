// The encoder's readers of outside files: PNG and BMP pictures and WAV sound.
// Whatever the bytes, each read stays inside its input and either succeeds
// with a picture of the size it states or fails with a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/zfxenc/image.h"
#include "tools/zfxenc/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  zfxenc::Image image;
  std::string error;
  if (zfxenc::DecodeImage(bytes, &image, &error)) {
    if (image.rgb.size() != size_t{image.width} * image.height * 3) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  zfxenc::Sound sound;
  error.clear();
  if (zfxenc::DecodeWav(bytes, &sound, &error)) {
    if (sound.bytes.size() % (size_t(sound.channels) * size_t(sound.bits / 8)) != 0) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}

#include "platform/audio/audio_device.h"

namespace cinerun::platform {

std::mutex& AudioLock() noexcept {
  // Never destroyed: device threads may still take it while the process exits.
  static std::mutex& lock = *new std::mutex;
  return lock;
}

}  // namespace cinerun::platform

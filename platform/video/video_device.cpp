/*
 * The default wait sleeps for the whole timeout, resuming with the remaining time after a signal;
 * no event shortens it.
 */
#include "platform/video/video_device.h"

#include <cerrno>
#include <ctime>

namespace cinerun::platform {

void VideoDevice::WaitForEvent(uint32_t timeout_ms) noexcept {
  timespec ts{static_cast<time_t>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace cinerun::platform

// The multimedia timer's entry points. Like every entry of the platform,
// they resolve the backends first (which sets the clock's mode), then read
// the clock.
#include <mmsystem.h>

#include "platform/core/backend_registry.h"
#include "platform/core/test_control.h"
#include "platform/time/clock.h"

using namespace cinerun::platform;

extern "C" DWORD timeGetTime(void) noexcept {
  (void)PlatformResolution();
  CountTimeGetTime();
  return ClockObserve();
}

extern "C" DWORD TimeWaitUntil(DWORD target) noexcept {
  (void)PlatformResolution();
  return ClockWaitUntil(target);
}

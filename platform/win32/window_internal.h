// Window-layer services for the rest of libcinesys.
#pragma once

namespace cinerun::platform {

// Forgets every class, the window (closing the backend's), the queue and
// the quit request, and restores the signal handlers. Tests only.
void ResetWindowLayer() noexcept;

}  // namespace cinerun::platform

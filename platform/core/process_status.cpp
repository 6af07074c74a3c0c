#include "platform/core/process_status.h"

#include <atomic>

namespace cinerun::platform {
namespace {

// Set from the program's thread; atomic so that a device thread may too.
std::atomic<bool> g_run_failed{false};

}  // namespace

void ReportRunFailure() noexcept { g_run_failed.store(true, std::memory_order_relaxed); }

bool RunFailed() noexcept { return g_run_failed.load(std::memory_order_relaxed); }

void ClearRunFailure() noexcept { g_run_failed.store(false, std::memory_order_relaxed); }

}  // namespace cinerun::platform

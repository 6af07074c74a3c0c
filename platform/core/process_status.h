// Process-wide matters of a run that more than one library takes part in:
// the quit signals, and failures that must reach the exit code although
// playing went on.
#pragma once

#include <win_types.h>

namespace cinerun::platform {

// From now on, for the rest of the process, SIGINT and SIGTERM are caught:
// the first one closes the window as the desktop's close does, as soon as
// the window exists (one that came before is kept until then, never
// cleared); a second one before the first was taken ends the process the
// default way. Without this call the window layer catches them only while
// its window exists.
CINESYS_API void CatchQuitSignals() noexcept;

// An output that could not be created or written: the run's exit code is
// then 1. Reported by any library; read by the program when it returns.
CINESYS_API void ReportRunFailure() noexcept;
CINESYS_API bool RunFailed() noexcept;
// Tests: a fresh run.
CINESYS_API void ClearRunFailure() noexcept;

}  // namespace cinerun::platform

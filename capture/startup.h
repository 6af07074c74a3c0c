// The capture library's start-up (at load), its summary (at unload) and
// the usage box. The library's constructor passes the process arguments in;
// tests call these directly.
#pragma once

#include <cstddef>

// Longest name taken from the command line; a longer one is refused whole.
inline constexpr size_t kMaxArgumentName = 254;

// The usage text: lines joined by CR LF, none after the last.
extern const char kUsageText[];

// Whether the named movie can be played; when not, no output is created
// (the player says why). Null takes every movie.
using InputProbe = bool (*)(const char* name) noexcept;

// Runs once per process (a second call does nothing). argv[0] is the program;
// argc <= 1 shows the usage box and gives the player "kestra.zfx".
void LibraryStartup(int argc, const char* const* argv, InputProbe input_probe = nullptr) noexcept;

// At unload: finishes any output still open (the player may have ended
// before releasing its primary surface), writes the summary when the library
// was ready, and closes the log.
void LibraryShutdown() noexcept;

// The summary lines, only when libraryReady; then the log is closed.
void WriteSummary() noexcept;

void ShowUsage() noexcept;

// The one reset, for tests: finishes every output file, frees the buffers,
// closes the log, and gives captureState, the named variables and the
// player's shared variables their first values, so the start-up may run
// again.
void ResetCaptureLibrary() noexcept;

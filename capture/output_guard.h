// What keeps a run from destroying data: names that must not be written,
// the locks that keep two runs off one output, and the one line that says
// why a capture file was not made. A refusal or failure here also makes the
// run's exit code 1.
#pragma once

// Why `name` must not be created or emptied, or null: an existing file that
// holds a movie, a directory, or the movie being played.
const char* OutputRefusal(const char* name) noexcept;

// Whether the movie opens and starts as a movie does: the start-up's input
// probe in the library. Only a regular file is read ahead (the bytes of a
// pipe would be lost to the player); anything else that opens passes.
bool IsMovieFile(const char* name) noexcept;

// Takes an exclusive lock on the output `name`, creating it empty if it is
// missing but never emptying it, and holds it until the process ends. False
// (errno set, EWOULDBLOCK when another run holds it) when it cannot.
// *created tells whether this call made the file.
bool LockOutput(const char* name, bool* created) noexcept;

// The "Cannot create output file:" box for `name`, then
// "cinerun: cannot create <name>: <reason>" on standard error.
void RefuseOutput(const char* name, const char* reason) noexcept;

// ShowError's box for the stored "Cannot create output file:" text, then
// "cinerun: cannot create <name>: <the system's reason for error>". A file
// this run made and left empty is removed.
void ReportCannotCreate(const char* name, int error, bool created) noexcept;

// A write to `name` failed: "cinerun: <name>: <reason>", once per run
// (later failures follow from the first).
void ReportWriteFailure(const char* name, const char* reason) noexcept;
bool WriteFailed() noexcept;

// Tests: no name refused, no lock held, no write failed.
void ResetOutputGuard() noexcept;

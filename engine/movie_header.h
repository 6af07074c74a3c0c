// The movie file's header, checked the way the engine checks it before it
// plays, but saying which check failed: for hosts that must tell a user why a
// file is not a movie, or refuse to write over one.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The 26-byte file header and the first chunk's 4-byte header: what the
// engine reads before anything else.
enum { kMovieHeaderBytes = 30 };

// Null when the first `size` bytes of a file (at most kMovieHeaderBytes are
// looked at) begin a movie; otherwise a short English text of the first
// check that failed, static.
const char* MovieHeaderProblem(const uint8_t* bytes, size_t size)
#ifdef __cplusplus
    noexcept
#endif
    ;

// Whether the bytes start with the movie file's signature (its first 20
// bytes), whatever follows.
int StartsWithMovieSignature(const uint8_t* bytes, size_t size)
#ifdef __cplusplus
    noexcept
#endif
    ;

#ifdef __cplusplus
}
#endif

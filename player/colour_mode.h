// The movie's colour mode, learnt from the file before the display is set up:
// a hi-colour movie needs a 16-bit screen, and the engine only checks that
// when its first opInitVideo runs, long after the display mode was chosen.
#pragma once

#include <cstddef>
#include <cstdint>

enum class MovieColourMode { kIndexed8, kHiColour };

// The mode the first opInitVideo asks for: hi-colour when it is version 2 or
// later and its hi-colour flag is non-zero. Reads the movie's chunks from the
// start, in the engine's order, up to that record, but never past
// kColourModeReadLimit bytes. Everything that keeps the walk from reaching it
// (no such file, a short read, a record past its chunk, opEndMovie first, the
// limit) gives kIndexed8, the original player's screen: the engine then
// reports what it finds, as it always did.
MovieColourMode DetectMovieColourMode(const char* movie_name) noexcept;

inline constexpr size_t kColourModeReadLimit = size_t{1} << 20;

/*
 * Pins the wording MovieErrorText gives for positive, zero and negative result codes, and
 * separately the numbers behind the named codes, so a renumbered constant fails even where its
 * text still matches.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "engine/movie.h"

namespace {

struct TextCase {
  int32_t code;
  const char* text;
};

// The edges matter here: INT_MAX, 5 and 2 share the text for codes above 1, while 1 has its own,
// and -13, the first value below the named codes, gets the unknown text, as does INT_MIN.
constexpr TextCase kTexts[] = {
    {INT_MAX, "Movie aborted with special code"},
    {5, "Movie aborted with special code"},
    {2, "Movie aborted with special code"},
    {1, "Movie aborted"},
    {kMovieContinue, "Movie completed normally"},
    {kMovieEnd, "Movie completed normally"},
    {kMovieIoError, "File I/O error or Unable to allocate I/O buffers"},
    {kMovieTimerError, "Unable to create timer"},
    {kMovieSoundError, "Unable to allocate sound buffers"},
    {kMovieVideoBufferError, "Unable to allocate video buffers"},
    {kMovieScreenTooSmall, "Insufficient screen resolution for movie"},
    {kMovieModeError, "Unable to setup graphics mode used by movie"},
    {kMovieInvalid, "Invalid movie file"},
    {kMovieColourModeError, "Incorrect screen color mode"},
    {kMovieNotPrepared, "StepMovie() without PrepMovie()"},
    {kMovieNoDirectDraw, "Unable to initialize DirectDraw"},
    {kMovieSurfaceLost, "DirectDraw Surface Lost"},
    {-13, "Unknown movie error code"},
    {-40, "Unknown movie error code"},
    {INT_MIN, "Unknown movie error code"},
};

TEST(MovieErrorText, EveryCodeHasItsMessage) {
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(std::string(MovieErrorText(c.code)), c.text);
  }
}

TEST(MovieErrorText, CodesHaveTheirFixedValues) {
  const int32_t codes[] = {kMovieContinue,         kMovieEnd,           kMovieIoError,    kMovieTimerError,
                           kMovieSoundError,       kMovieVideoBufferError, kMovieScreenTooSmall, kMovieModeError,
                           kMovieInvalid,          kMovieColourModeError,  kMovieNotPrepared, kMovieNoDirectDraw,
                           kMovieSurfaceLost};
  // The list runs down from 0 without a gap, so place i must hold -i: kMovieInvalid at place 8 is
  // -8.
  for (int32_t i = 0; i < 13; ++i) EXPECT_EQ(codes[i], -i);
}

}  // namespace

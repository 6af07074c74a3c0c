// Messages of the result codes, for hosts that show them.
#include "engine/movie.h"

const char* MovieErrorText(int32_t code) MOVIE_NOEXCEPT {
  // Index 0 is code 2 (aborted with the host's own code) down to index 15, code -13.
  static constexpr const char* kMessages[] = {
      "Movie aborted with special code",
      "Movie aborted",
      "Movie completed normally",
      "Movie completed normally",
      "File I/O error or Unable to allocate I/O buffers",
      "Unable to create timer",
      "Unable to allocate sound buffers",
      "Unable to allocate video buffers",
      "Insufficient screen resolution for movie",
      "Unable to setup graphics mode used by movie",
      "Invalid movie file",
      "Incorrect screen color mode",
      "StepMovie() without PrepMovie()",
      "Unable to initialize DirectDraw",
      "DirectDraw Surface Lost",
      "Unknown movie error code",
  };
  if (code > 2) code = 2;
  if (code < -13) code = -13;
  return kMessages[2 - code];
}

// --batch: many movies converted at once, each by a run of this very program
// in its own process (headless, fast clock), so that one bad movie never
// disturbs another.
#pragma once

#include <string>
#include <vector>

#include "player/command_line.h"

// The output name each movie's run is given: the movie's file name with its
// extension replaced by ".avi", in `output_dir` (or the current directory
// when it is empty). Every other output a run derives comes from this name.
std::string BatchOutputName(const std::string& movie, const std::string& output_dir);

// The first pair of movies whose outputs would collide, as the diagnostic
// line without "cinerun: "; empty when there is none.
std::string BatchCollision(const std::vector<std::string>& movies, const std::string& output_dir);

// Runs the whole batch; prints one line per movie and a totals line on
// standard output, each failure's own lines on standard error. Returns the
// exit code: 1 when any movie failed or was not started.
int RunBatch(const ProgramCommand& command) noexcept;

// --info: each movie's properties as JSON on standard output, from a walk
// over its chunks and records; nothing is played and no file is created.
#pragma once

#include <string>
#include <vector>

// One JSON object for one movie, an array of them for several. Returns the
// exit code: 1 when any movie could not be read or has a structural problem
// (each said in one line on standard error as well).
int RunInfo(const std::vector<std::string>& movies) noexcept;

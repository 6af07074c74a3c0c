// The program-level words of cinerun's command line (`--help`, `--batch` ...).
// A command line holding one of them is the program's own business: the
// capture library's load-time start-up must then open, create and log
// nothing, and the player handles the words itself. Shared by both, so that
// they never disagree. Matched whole and exactly, as GNU tools do; the
// original dash words keep their own case-blind matching elsewhere.
#pragma once

#include <cstring>

namespace base {

// Words that take a value as the next argument, or after "=".
inline constexpr const char* kProgramValueWords[] = {"--jobs", "--output-dir"};
inline constexpr const char* kProgramWords[] = {"--help", "-h", "--version", "--info", "--batch"};

// The value word `argument` names ("--jobs" for "--jobs" and "--jobs=4"), or null.
inline const char* ProgramValueWord(const char* argument) {
  for (const char* word : kProgramValueWords) {
    const size_t n = std::strlen(word);
    if (std::strncmp(argument, word, n) == 0 && (argument[n] == '\0' || argument[n] == '=')) return word;
  }
  return nullptr;
}

inline bool IsProgramWord(const char* argument) {
  if (argument == nullptr) return false;
  for (const char* word : kProgramWords) {
    if (std::strcmp(argument, word) == 0) return true;
  }
  return ProgramValueWord(argument) != nullptr;
}

inline bool HasProgramWord(int argc, const char* const* argv) {
  if (argv == nullptr) return false;
  for (int i = 1; i < argc; ++i) {
    if (IsProgramWord(argv[i])) return true;
  }
  return false;
}

}  // namespace base

// The program-level words of the command line: what the program itself does
// before (or instead of) playing. A command line without them plays one movie
// as the capture library set it up at load.
#pragma once

#include <string>
#include <vector>

enum class ProgramAction { Play, Help, Version, Info, Batch, UsageError };

struct ProgramCommand {
  ProgramAction action = ProgramAction::Play;
  // --batch: every argument that is neither a program word nor a movie, in
  // order; they go to each movie's own run.
  std::vector<std::string> options;
  // --batch and --info: the movies, as typed.
  std::vector<std::string> movies;
  unsigned jobs = 0;  // 0: the number of processors
  std::string output_dir;
  // --batch's children: the descriptor that receives the run's figures.
  int report_fd = -1;
  // UsageError: the whole diagnostic line, without "cinerun: " and newline.
  std::string error;
};

// argv[0] is the program. Never fails: a line it cannot use is a UsageError.
ProgramCommand ParseProgramCommand(int argc, const char* const* argv);

// The argument, hidden from --help, by which --batch asks a child for its
// figures ("--report-fd=N"). The capture library ignores it as it ignores
// every unknown dash word.
inline constexpr char kReportFdWord[] = "--report-fd=";

// Texts on standard output for --help and --version.
extern const char kHelpText[];
extern const char kVersionText[];

#include "player/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/movie.h"
#include "player/batch.h"
#include "player/command_line.h"
#include "player/info.h"
#include "player/player.h"
#include "player/standard_streams.h"

namespace {

// Results on standard output must reach it: a full disk is a failure.
int FinishOutput(int code) {
  int error = 0;
  if (StandardOutputFailed(&error)) {
    PrintError("cinerun: standard output: %s\n", std::strerror(error));
    return kPlayerExitFailure;
  }
  return code;
}

// A run of --batch wants its figures: the frames played.
void Report(int fd) {
  if (fd < 0) return;
  const std::string text = std::to_string(framesPlayed) + "\n";
  if (write(fd, text.data(), text.size()) < 0) {
    // The batch then counts no frames for this run; nothing else to do.
  }
  close(fd);
}

}  // namespace

int CinerunMain(int argc, char** argv) noexcept {
  const ProgramCommand command = ParseProgramCommand(argc, argv);
  switch (command.action) {
    case ProgramAction::Help:
      WriteOut(kHelpText, std::strlen(kHelpText));
      return FinishOutput(kPlayerExitOk);
    case ProgramAction::Version:
      WriteOut(kVersionText, std::strlen(kVersionText));
      return FinishOutput(kPlayerExitOk);
    case ProgramAction::UsageError:
      PrintError("cinerun: %s (see cinerun --help)\n", command.error.c_str());
      return kPlayerExitFailure;
    case ProgramAction::Info:
      return FinishOutput(RunInfo(command.movies));
    case ProgramAction::Batch:
      return FinishOutput(RunBatch(command));
    case ProgramAction::Play:
      break;
  }
  const int code = PlayerWinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
  Report(command.report_fd);
  return code;
}

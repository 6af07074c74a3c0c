// A child process of a test: one the test keeps running (a desktop's server,
// the player under it) or one run to its end with both outputs collected.
// The child dies with the test (PR_SET_PDEATHSIG) and is killed and reaped
// when the object goes, so no path leaves it behind.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is a path, or a name looked up on PATH
  // Applied to the test's own environment: a value sets, nullopt removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
  std::filesystem::path cwd = {};
  // Standard output and error go here (empty: /dev/null); standard input
  // is /dev/null.
  std::filesystem::path output = {};
  // Standard output and error go to pipes instead, which RunChild reads.
  bool collect_output = false;
  // Given to the child as its descriptor 3, when not -1.
  int descriptor3 = -1;
};

struct ExitStatus {
  int code = -1;  // -1 unless it exited normally
  int signal = 0;  // the signal that ended it, if any
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // False (and `error` says why) when it cannot be started.
  bool Start(const SpawnOptions& options, std::string* error);
  ~ChildProcess();

  bool Running();
  // The pipes' read ends while collect_output was asked for, else -1.
  int output_pipe() const { return output_pipe_; }
  int error_pipe() const { return error_pipe_; }
  // The status once it has ended, waiting at most `timeout`.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout);
  void Signal(int signal);
  // SIGTERM, then SIGKILL if it is still there after `grace`; reaps it.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
  int output_pipe_ = -1;
  int error_pipe_ = -1;
};

struct RunOutcome {
  bool started = false;
  ExitStatus status;
  bool timed_out = false;  // killed at the timeout
  std::string standard_output;
  std::string standard_error;
};

// Runs a child to its end, collecting both outputs. `signal` (when not 0) is
// sent once, `signal_after` after the start, if it still runs; at `timeout`
// it is killed.
RunOutcome RunChild(SpawnOptions options, int signal, std::chrono::milliseconds signal_after,
                    std::chrono::milliseconds timeout);

// The first executable of that name on PATH; empty when there is none.
std::filesystem::path FindOnPath(const std::string& name);

}  // namespace testsupport

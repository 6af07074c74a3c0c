// A child process the test keeps running while it looks at the desktop.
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

namespace desktoptest {

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is a path
  // Applied to the test's own environment: a value sets, nullopt removes.
  std::vector<std::pair<std::string, std::optional<std::string>>> env = {};
  std::filesystem::path cwd = {};
  // Standard output and error go here (empty: /dev/null); standard input
  // is /dev/null.
  std::filesystem::path output = {};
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
  // The status once it has ended, waiting at most `timeout`.
  std::optional<ExitStatus> WaitForExit(std::chrono::milliseconds timeout);
  // SIGTERM, then SIGKILL if it is still there after `grace`; reaps it.
  void Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// The first executable of that name on PATH; empty when there is none.
std::filesystem::path FindOnPath(const std::string& name);

}  // namespace desktoptest

// Runs the real cinerun program as a child process, headless with the fast
// clock unless told otherwise, and collects what it leaves behind.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cinetest {

struct RunOptions {
  std::vector<std::string> args = {};
  // The program to run; empty: the built cinerun.
  std::string program = {};
  std::filesystem::path cwd = {};
  // Added to (or replacing) the inherited environment, after the headless
  // defaults CINERUN_VIDEO=none, CINERUN_AUDIO=none, CINERUN_CLOCK=fast.
  std::vector<std::pair<std::string, std::string>> env = {};
  // Sent once, this long after the start, if the child still runs.
  int signal = 0;
  int signal_after_ms = 0;
  // The child is killed after this long; the run then counts as timed out.
  int timeout_ms = 120000;
};

struct RunResult {
  int exit_code = -1;   // -1 when the child did not exit normally
  int term_signal = 0;  // the signal that ended it, if any
  bool timed_out = false;
  std::string standard_error;
  std::string standard_output;
};

RunResult RunCinerun(const RunOptions& options);

// A fresh empty directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileText(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Runs a command (argv[0] looked up in PATH) and returns its standard output;
// nullopt when it cannot run or exits with a non-zero code.
std::optional<std::vector<uint8_t>> CaptureCommand(const std::vector<std::string>& argv);

// Names of the entries of a directory, sorted.
std::vector<std::string> ListDirectory(const std::filesystem::path& path);

}  // namespace cinetest

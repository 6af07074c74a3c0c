/*
 * Starts child processes for the player tests and provides small helpers for scratch directories
 * and files. RunCinerun and CaptureCommand each fill a SpawnOptions and hand it to Run, which
 * flattens the child's outcome into a RunResult. The read helpers report no errors: a file or
 * directory that cannot be opened comes back empty, so a test has to check what it gets.
 */
#include "tests/player/run_cinerun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/support/child_process.h"

namespace cinetest {
namespace {

// The run's result as the player tests read it.
RunResult Run(testsupport::SpawnOptions spawn, const RunOptions& options) {
  const testsupport::RunOutcome outcome =
      testsupport::RunChild(std::move(spawn), options.signal, std::chrono::milliseconds(options.signal_after_ms),
                            std::chrono::milliseconds(options.timeout_ms));
  RunResult result;
  // A child that did not start leaves the defaults, exit code -1 and no signal, with both outputs
  // empty.
  if (!outcome.started) return result;
  result.exit_code = outcome.status.code;
  result.term_signal = outcome.status.signal;
  result.timed_out = outcome.timed_out;
  result.standard_output = outcome.standard_output;
  result.standard_error = outcome.standard_error;
  return result;
}

}  // namespace

RunResult RunCinerun(const RunOptions& options) {
  testsupport::SpawnOptions spawn;
  spawn.argv = {options.program.empty() ? std::string(CINERUN_BINARY) : options.program};
  spawn.argv.insert(spawn.argv.end(), options.args.begin(), options.args.end());
  spawn.env = {{"CINERUN_VIDEO", "none"}, {"CINERUN_AUDIO", "none"}, {"CINERUN_CLOCK", "fast"}};
  for (const auto& [name, value] : options.env) spawn.env.emplace_back(name, value);
  spawn.cwd = options.cwd;
  return Run(std::move(spawn), options);
}

std::optional<std::vector<uint8_t>> CaptureCommand(const std::vector<std::string>& argv) {
  testsupport::SpawnOptions spawn;
  spawn.argv = argv;
  // Default options: no signal and the 120-second limit. The headless variables of RunCinerun are
  // not set here.
  const RunResult r = Run(std::move(spawn), RunOptions{});
  // Also covers a failed start, whose exit code stays -1.
  if (r.exit_code != 0) return std::nullopt;
  return std::vector<uint8_t>(r.standard_output.begin(), r.standard_output.end());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cinerun-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, so it needs a mutable buffer. On failure path_
  // stays empty, which the destructor checks.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, remove_all does not throw file system errors out of the destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> ListDirectory(const std::filesystem::path& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace cinetest

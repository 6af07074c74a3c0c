#include "run_cinerun.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

extern char** environ;

namespace cinetest {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> ChildEnvironment(const RunOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq == nullptr) continue;
    env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  env["CINERUN_VIDEO"] = "none";
  env["CINERUN_AUDIO"] = "none";
  env["CINERUN_CLOCK"] = "fast";
  for (const auto& [name, value] : options.env) env[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Runs argv with the given environment and directory, reading both output
// pipes until the child exits; signals and kills it as the options say.
RunResult Spawn(std::vector<std::string> argv, std::vector<std::string> env,
                const std::filesystem::path& cwd, const RunOptions& options, bool search_path) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  std::vector<char*> argv_ptrs = Pointers(argv);
  std::vector<char*> env_ptrs = Pointers(env);
  const std::string dir = cwd.string();

  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    if (search_path) {
      environ = env_ptrs.data();
      execvp(argv_ptrs[0], argv_ptrs.data());
    } else {
      execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
    }
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return result;
  }

  const Clock::time_point start = Clock::now();
  bool signalled = options.signal == 0;
  bool out_open = true, err_open = true;
  int status = 0;
  bool exited = false;
  char buffer[65536];
  while (!exited || out_open || err_open) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    const int ready = poll(fds, 2, 10);
    if (ready > 0) {
      for (int i = 0; i < 2; ++i) {
        if ((i == 0 && !out_open) || (i == 1 && !err_open)) continue;
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? result.standard_output : result.standard_error).append(buffer, static_cast<size_t>(n));
        } else {
          (i == 0 ? out_open : err_open) = false;
        }
      }
    }
    if (!exited && waitpid(pid, &status, WNOHANG) == pid) exited = true;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    if (!exited && !signalled && elapsed >= options.signal_after_ms) {
      kill(pid, options.signal);
      signalled = true;
    }
    if (!exited && elapsed >= options.timeout_ms) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      exited = true;
      result.timed_out = true;
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.term_signal = WTERMSIG(status);
  return result;
}

}  // namespace

RunResult RunCinerun(const RunOptions& options) {
  std::vector<std::string> argv{options.program.empty() ? std::string(CINERUN_BINARY) : options.program};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  return Spawn(std::move(argv), ChildEnvironment(options), options.cwd, options, false);
}

std::optional<std::vector<uint8_t>> CaptureCommand(const std::vector<std::string>& argv) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  RunOptions options;
  const RunResult r = Spawn(argv, std::move(env), {}, options, true);
  if (r.exit_code != 0) return std::nullopt;
  return std::vector<uint8_t>(r.standard_output.begin(), r.standard_output.end());
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "cinerun-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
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
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace cinetest

/*
 * Starts a test's child with fork and execve, tracks it with waitpid and, in RunChild, gathers
 * what it writes. Start prepares everything that allocates before the fork, then learns through a
 * pipe whether the exec worked. Running reaps an ended child and stores its status; WaitForExit,
 * Signal and Stop ask it first, so a pid already reaped is neither signalled nor waited for again.
 * An object serves one child: once a fork has succeeded, pid_ stays set for good.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// The map keeps one value per name, so an override replaces the inherited entry instead of adding
// a second one. Options apply in order: removing A and then setting it to 2 leaves A=2.
std::vector<std::string> ChildEnvironment(const SpawnOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    // Only the first '=' splits, so A=b=c gives A the value b=c. An entry without '=' is dropped.
    if (eq != nullptr) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const auto& [name, value] : options.env) {
    if (value.has_value()) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The pointers lead into the strings themselves, so `texts` must outlive the result and stay
// unchanged. The closing null is how execve finds the end.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Just one of the two fields is filled: exit code 3 gives {3, 0}, death by SIGKILL gives {-1, 9}.
ExitStatus Decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) s.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
  return s;
}

}  // namespace

bool ChildProcess::Start(const SpawnOptions& options, std::string* error) {
  if (pid_ != -1 || options.argv.empty()) {
    *error = "already started, or nothing to run";
    return false;
  }
  std::vector<std::string> argv = options.argv;
  // The search uses the test's own PATH, not one set in options.env. A relative name with a slash
  // is left to execve, which resolves it after the chdir to options.cwd.
  if (argv[0].find('/') == std::string::npos) {
    const std::filesystem::path found = FindOnPath(argv[0]);
    if (found.empty()) {
      *error = "cannot run " + argv[0] + ": not found on PATH";
      return false;
    }
    argv[0] = found.string();
  }
  // Built before the fork because the child must not allocate: another thread may have held the
  // heap's lock when the process was copied.
  std::vector<std::string> env = ChildEnvironment(options);
  std::vector<char*> argv_ptrs = Pointers(argv);
  std::vector<char*> env_ptrs = Pointers(env);
  const std::string dir = options.cwd.string();
  const std::string output = options.output.empty() ? std::string("/dev/null") : options.output.string();

  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int out_fd = -1;
  int err_fd = -1;
  if (options.collect_output) {
    // Close-on-exec keeps these descriptors out of the new program; the copies dup2 makes on 0, 1
    // and 2 don't inherit the flag. If either pipe fails, out_fd stays -1 and the check below
    // catches it.
    if (pipe2(out_pipe, O_CLOEXEC) == 0 && pipe2(err_pipe, O_CLOEXEC) == 0) {
      out_fd = out_pipe[1];
      err_fd = err_pipe[1];
    }
  } else {
    out_fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    err_fd = out_fd;
  }
  const int in_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // The child writes its errno here if exec fails; a successful exec closes it.
  int report[2] = {-1, -1};
  // With collect_output, out_fd and err_fd are pipe ends already in the list; otherwise they are
  // one and the same file, closed once. `report` is absent because its pipe2 is tried last and
  // opens nothing when it fails.
  const auto close_all = [&] {
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_fd}) {
      if (fd >= 0) close(fd);
    }
    if (!options.collect_output && out_fd >= 0) close(out_fd);
  };
  if (out_fd < 0 || err_fd < 0 || in_fd < 0 || pipe2(report, O_CLOEXEC) != 0) {
    *error = std::string("cannot set up the child: ") + std::strerror(errno);
    close_all();
    return false;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The test may have died before prctl took effect, and then no death signal would come; a
    // changed parent pid reveals that.
    if (getppid() != parent) _exit(125);
    int code = 0;
    if (!dir.empty() && chdir(dir.c_str()) != 0) code = errno;
    if (code == 0 && (dup2(in_fd, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
                      dup2(err_fd, STDERR_FILENO) < 0)) {
      code = errno;
    }
    if (code == 0 && options.descriptor3 != -1) {
      // dup2 of a descriptor onto itself does nothing and would leave close-on-exec set, so for 3
      // the flags are cleared directly.
      if (options.descriptor3 == 3) {
        if (fcntl(3, F_SETFD, 0) != 0) code = errno;
      } else if (dup2(options.descriptor3, 3) < 0) {
        code = errno;
      }
    }
    if (code == 0) {
      // Returns only on failure, so the lines after it run just for that case.
      execve(argv_ptrs[0], argv_ptrs.data(), env_ptrs.data());
      code = errno;
    }
    ssize_t ignored = write(report[1], &code, sizeof code);
    (void)ignored;
    _exit(127);
  }
  if (options.collect_output) {
    // While the parent held a write end, reading the pipe would never reach its end and RunChild
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
  } else {
    close(out_fd);
  }
  close(in_fd);
  // Must precede the read below, which would otherwise wait forever after a successful exec.
  close(report[1]);
  if (pid < 0) {
    *error = std::string("fork: ") + std::strerror(errno);
    close(report[0]);
    if (options.collect_output) {
      close(out_pipe[0]);
      close(err_pipe[0]);
    }
    return false;
  }
  pid_ = pid;
  output_pipe_ = out_pipe[0];
  error_pipe_ = err_pipe[0];
  int code = 0;
  ssize_t n = 0;
  // Blocks until the child's write end closes (n is 0) or an errno arrives (n is sizeof code), so
  // the exec's outcome is known before Start returns.
  do {
    n = read(report[0], &code, sizeof code);
  } while (n < 0 && errno == EINTR);
  close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) {
    *error = "cannot run " + options.argv[0] + ": " + std::strerror(code);
    // The child is already on its way to _exit(127); this reaps it.
    WaitForExit(std::chrono::milliseconds(5000));
    return false;
  }
  return true;
}

ChildProcess::~ChildProcess() {
  // A grace of 0 skips SIGTERM. The child is gone before the pipes' read ends close.
  Stop(std::chrono::milliseconds(0));
  if (output_pipe_ >= 0) close(output_pipe_);
  if (error_pipe_ >= 0) close(error_pipe_);
}

bool ChildProcess::Running() {
  // After reaping, the system may give the pid to another process, so waitpid is not asked again.
  if (pid_ == -1 || status_.has_value()) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = Decode(status);
    return false;
  }
  return true;
}

// The child is checked before the deadline, so a timeout of 0 is a single look without sleeping.
// With no child started it returns nullopt at once.
std::optional<ExitStatus> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const Clock::time_point end = Clock::now() + timeout;
  while (Running()) {
    if (Clock::now() >= end) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

void ChildProcess::Signal(int signal) {
  if (Running()) kill(pid_, signal);
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Running()) return;
  if (grace.count() > 0) {
    kill(pid_, SIGTERM);
    if (WaitForExit(grace).has_value()) return;
  }
  kill(pid_, SIGKILL);
  int status = 0;
  // Retries only when a signal interrupts the wait. If the child ended by itself before the
  // SIGKILL, its own status is what arrives here.
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = Decode(status);
}

RunOutcome RunChild(SpawnOptions options, int signal, std::chrono::milliseconds signal_after,
                    std::chrono::milliseconds timeout) {
  RunOutcome outcome;
  options.collect_output = true;
  ChildProcess child;
  std::string error;
  if (!child.Start(options, &error)) {
    outcome.standard_error = error;
    return outcome;
  }
  outcome.started = true;
  const Clock::time_point start = Clock::now();
  // Signal 0 counts as already sent, so none goes out.
  bool signalled = signal == 0;
  bool out_open = true, err_open = true;
  bool exited = false;
  char buffer[65536];
  // The child's end alone is not enough: output it wrote just before may still sit in the pipes.
  while (!exited || out_open || err_open) {
    pollfd fds[2] = {{child.output_pipe(), POLLIN, 0}, {child.error_pipe(), POLLIN, 0}};
    if (poll(fds, 2, 10) > 0) {
      for (int i = 0; i < 2; ++i) {
        bool& open = i == 0 ? out_open : err_open;
        // A hang-up is also answered with a read: leftover data comes first, and only a read of 0
        // or less marks the pipe closed.
        if (!open || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          (i == 0 ? outcome.standard_output : outcome.standard_error).append(buffer, static_cast<size_t>(n));
        } else {
          open = false;
        }
      }
    }
    if (!exited && !child.Running()) exited = true;
    const auto elapsed = Clock::now() - start;
    if (!exited && !signalled && elapsed >= signal_after) {
      child.Signal(signal);
      signalled = true;
    }
    if (!exited && elapsed >= timeout) {
      // Stop has reaped the child, but the loop goes on to collect what it had written.
      child.Stop(std::chrono::milliseconds(0));
      exited = true;
      outcome.timed_out = true;
    }
  }
  outcome.status = child.WaitForExit(std::chrono::milliseconds(0)).value_or(ExitStatus{});
  return outcome;
}

std::filesystem::path FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  // Empty entries are skipped rather than taken as the current directory: "/a::/b" tries /a, then
  // /b.
  while (start <= dirs.size()) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      const std::filesystem::path candidate = std::filesystem::path(dir) / name;
      // X_OK also succeeds on a directory that may be searched, hence the second test.
      if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

}  // namespace testsupport

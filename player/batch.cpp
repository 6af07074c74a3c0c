/*
 * Converts a list of movies in parallel by starting this program again for each one and gathering
 * what the runs report. RunBatch checks the options, the output directory and clashing output
 * names before it starts anything. It then loops: StartJob fills the free places, a stop signal is
 * passed on, poll waits, and Drain collects from two pipes per run. The end of both pipes marks a
 * run as over; FinishJob then reaps it, prints its line and adds to the totals.
 */
#include "player/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>

#include "player/standard_streams.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The report pipe's end in a child; the first descriptor after the standard three.
constexpr int kChildReportFd = 3;

// Zero until SIGINT or SIGTERM arrives, then that signal's number, so that RunBatch can send the
// same one to the runs.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void OnBatchSignal(int signal_number) { g_stop_signal = signal_number; }

std::string FilePart(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Cuts at the last dot of the whole text, so callers pass a bare file name or a path that surely
// ends in an extension: "a.b.zfx" gives "a.b", but "dir.d/intro" would give "dir".
std::string WithoutExtension(const std::string& file) {
  const size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

bool SameWordAnyCase(const std::string& argument, const char* word) { return strcasecmp(argument.c_str(), word) == 0; }

// Counts the processors this process may run on, or those online when the mask cannot be read. At
// least 1, because with 0 RunBatch would start nothing.
unsigned ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

// The inherited environment with the headless devices and the fast clock.
std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Each prefix is 14 characters long with its equals sign. Inherited values are dropped, since
    // a name listed twice leaves open which value a reader gets.
    if (std::strncmp(*e, "CINERUN_VIDEO=", 14) == 0 || std::strncmp(*e, "CINERUN_AUDIO=", 14) == 0 ||
        std::strncmp(*e, "CINERUN_CLOCK=", 14) == 0) {
      continue;
    }
    env.emplace_back(*e);
  }
  env.emplace_back("CINERUN_VIDEO=none");
  env.emplace_back("CINERUN_AUDIO=none");
  env.emplace_back("CINERUN_CLOCK=fast");
  return env;
}

// Builds the null-ended array posix_spawn expects. The pointers lead into the strings themselves,
// so `texts` must outlive the array and stay unchanged while it is in use.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// One run in progress. The pid is -1 before the start and again after FinishJob; a descriptor is
// -1 once its pipe has ended.
struct Job {
  std::string movie;
  pid_t pid = -1;
  int error_fd = -1;   // the child's standard error
  int report_fd = -1;  // its figures
  std::string error_text;
  std::string report_text;
  Clock::time_point start;
};

// Starts one run; false (with errno) when it cannot be started.
bool StartJob(Job* job, const std::vector<std::string>& options, const std::string& output_dir,
              std::vector<std::string>& env) {
  int error_pipe[2], report_pipe[2];
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return false;
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    const int saved = errno;
    close(error_pipe[0]);
    close(error_pipe[1]);
    errno = saved;
    return false;
  }
  std::vector<std::string> argv = {"cinerun"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--report-fd=" + std::to_string(kChildReportFd));
  argv.push_back(job->movie);
  argv.push_back(BatchOutputName(job->movie, output_dir));
  std::vector<char*> argv_pointers = Pointers(argv);
  std::vector<char*> env_pointers = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, error_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, report_pipe[1], kChildReportFd);
  // Its own process group: a Ctrl-C at the terminal reaches this process
  // only, which passes it on once (a second one would end a run abruptly).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Starting /proc/self/exe runs this same binary whatever PATH says. posix_spawn returns its
  // error number instead of setting errno, hence the assignment further down, after the close
  // calls.
  const int result = posix_spawn(&job->pid, "/proc/self/exe", &actions, &attributes, argv_pointers.data(),
                                 env_pointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends: while it held one, read would never report the end of
  // that pipe and the run would never count as finished.
  close(error_pipe[1]);
  close(report_pipe[1]);
  if (result != 0) {
    close(error_pipe[0]);
    close(report_pipe[0]);
    job->pid = -1;
    errno = result;
    return false;
  }
  job->error_fd = error_pipe[0];
  job->report_fd = report_pipe[0];
  job->start = Clock::now();
  return true;
}

// Reads what is there; closes and forgets the descriptor at its end.
void Drain(int* fd, std::string* text) {
  char buffer[4096];
  // One read of at most 4096 bytes per call; poll reports again if more is left. A read cut short
  // by a signal leaves the descriptor open for the next pass.
  const ssize_t n = read(*fd, buffer, sizeof buffer);
  if (n > 0) {
    text->append(buffer, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    close(*fd);
    *fd = -1;
  }
}

// The child's reason, without "cinerun: " and the movie's name before it.
std::string ReasonOf(const Job& job) {
  std::string reason;
  size_t at = 0;
  while (at < job.error_text.size()) {
    size_t end = job.error_text.find('\n', at);
    if (end == std::string::npos) end = job.error_text.size();
    const std::string line = job.error_text.substr(at, end - at);
    // The last line with the prefix wins. For a.zfx, "cinerun: a.zfx: bad header" loses 9
    // characters here and "a.zfx: " below, which leaves "bad header". Without such a line the
    // reason stays empty.
    if (line.starts_with("cinerun: ")) reason = line.substr(9);
    at = end + 1;
  }
  const std::string prefix = job.movie + ": ";
  if (reason.starts_with(prefix)) reason = reason.substr(prefix.size());
  return reason;
}

struct Totals {
  unsigned converted = 0;
  unsigned failed = 0;
  unsigned long long frames = 0;
};

void FinishJob(Job* job, Totals* totals) {
  int status = 0;
  while (waitpid(job->pid, &status, 0) < 0 && errno == EINTR) {
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - job->start).count();
  unsigned long long frames = 0;
  std::sscanf(job->report_text.c_str(), "%llu", &frames);
  totals->frames += frames;
  // Its own lines first, whole, so that parallel runs never interleave them.
  if (!job->error_text.empty()) {
    WriteError(job->error_text.data(), job->error_text.size());
  }
  std::string result;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result = "ok";
    ++totals->converted;
  } else {
    ++totals->failed;
    std::string reason = ReasonOf(*job);
    if (WIFSIGNALED(status)) {
      reason = std::string("ended by signal ") + std::to_string(WTERMSIG(status));
    } else if (reason.empty()) {
      reason = "exit code " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    result = "failed: " + reason;
  }
  PrintOut("%s: %llu frames, %.2f s, %s\n", job->movie.c_str(), frames, seconds, result.c_str());
  job->pid = -1;
}

// The options every run gets; an empty text, or why they cannot be used.
std::string CheckOptions(const std::vector<std::string>& options) {
  // A second -log turns the log off again, so only an odd count leaves it on: "-log -LOG" passes,
  // three of them do not.
  unsigned logs = 0;
  for (const std::string& option : options) {
    if (SameWordAnyCase(option, "-log")) ++logs;
  }
  if (logs % 2 == 1) return "--batch: -log cannot be used: every run would write the same clipnab.log";
  return {};
}

}  // namespace

std::string BatchOutputName(const std::string& movie, const std::string& output_dir) {
  const std::string name = WithoutExtension(FilePart(movie)) + ".avi";
  if (output_dir.empty()) return name;
  return output_dir.back() == '/' ? output_dir + name : output_dir + "/" + name;
}

std::string BatchCollision(const std::vector<std::string>& movies, const std::string& output_dir) {
  // Every name a run derives starts from its output name without the
  // extension, so two runs collide exactly when those are equal.
  std::map<std::string, const std::string*> taken;
  for (const std::string& movie : movies) {
    const std::string output = BatchOutputName(movie, output_dir);
    const std::string base = WithoutExtension(output);
    // emplace keeps the first entry when the key is taken, so at->second is the earlier movie.
    // With the directory "out", a/intro.zfx and b/intro.zfx both reduce to out/intro and are
    // reported; so is one movie given twice.
    const auto [at, fresh] = taken.emplace(base, &movie);
    if (!fresh) return "--batch: " + *at->second + " and " + movie + " would both write " + output;
  }
  return {};
}

int RunBatch(const ProgramCommand& command) noexcept {
  if (std::string problem = CheckOptions(command.options); !problem.empty()) {
    PrintError("cinerun: %s\n", problem.c_str());
    return 1;
  }
  if (!command.output_dir.empty()) {
    struct stat info {};
    const char* dir = command.output_dir.c_str();
    if (stat(dir, &info) != 0) {
      PrintError("cinerun: %s: %s\n", dir, std::strerror(errno));
      return 1;
    }
    if (!S_ISDIR(info.st_mode)) {
      PrintError("cinerun: %s: %s\n", dir, std::strerror(ENOTDIR));
      return 1;
    }
  }
  if (std::string collision = BatchCollision(command.movies, command.output_dir); !collision.empty()) {
    PrintError("cinerun: %s\n", collision.c_str());
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = OnBatchSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction previous_int {}, previous_term {};
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);

  std::vector<std::string> env = ChildEnvironment();
  const unsigned jobs = command.jobs != 0 ? command.jobs : ProcessorCount();
  const Clock::time_point start = Clock::now();
  std::vector<Job> running;
  Totals totals;
  size_t next = 0;
  bool forwarded = false;
  for (;;) {
    // Taking a movie advances `next` even when its start fails, so that movie counts as failed and
    // not as not started.
    while (g_stop_signal == 0 && next < command.movies.size() && running.size() < jobs) {
      Job job;
      job.movie = command.movies[next++];
      if (!StartJob(&job, command.options, command.output_dir, env)) {
        PrintError("cinerun: %s: cannot start a run: %s\n", job.movie.c_str(), std::strerror(errno));
        PrintOut("%s: 0 frames, 0.00 s, failed: cannot start a run\n", job.movie.c_str());
        ++totals.failed;
        continue;
      }
      running.push_back(std::move(job));
    }
    if (g_stop_signal != 0 && !forwarded) {
      // Once is enough, since no run starts after the signal is set. Every pid here is still
      // unreaped, so it cannot belong to a new process. Finished jobs must be off the list by now:
      // kill takes -1 as every process it may signal.
      for (const Job& job : running) kill(job.pid, g_stop_signal);
      forwarded = true;
    }
    if (running.empty()) break;

    std::vector<pollfd> fds;
    for (const Job& job : running) {
      if (job.error_fd >= 0) fds.push_back({job.error_fd, POLLIN, 0});
      if (job.report_fd >= 0) fds.push_back({job.report_fd, POLLIN, 0});
    }
    // A short wait, so that a signal between the check and the wait is seen soon.
    if (!fds.empty()) poll(fds.data(), fds.size(), 100);
    for (Job& job : running) {
      for (const pollfd& p : fds) {
        // poll reports a hang-up even though only POLLIN was asked for, so any non-zero revents
        // leads to a read, which then finds the end of the pipe.
        if (p.revents == 0) continue;
        if (p.fd == job.error_fd) Drain(&job.error_fd, &job.error_text);
        if (p.fd == job.report_fd) Drain(&job.report_fd, &job.report_text);
      }
      if (job.error_fd < 0 && job.report_fd < 0) FinishJob(&job, &totals);
    }
    std::erase_if(running, [](const Job& job) { return job.pid < 0; });
  }

  // Only a stop signal leaves movies untaken. This count, converted and failed add up to the
  // number of movies: 5 movies with 3 taken give 2 here.
  const size_t not_started = command.movies.size() - next;
  for (size_t i = next; i < command.movies.size(); ++i) PrintOut("%s: not started\n", command.movies[i].c_str());
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  PrintOut("%zu movies: %u converted, %u failed, %zu not started, %llu frames, %.2f s\n", command.movies.size(),
              totals.converted, totals.failed, not_started, totals.frames, seconds);
  if (not_started > 0) {
    PrintError("cinerun: --batch: ended by a signal, %zu movies not started\n", not_started);
  }
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  return totals.failed > 0 || not_started > 0 ? 1 : 0;
}

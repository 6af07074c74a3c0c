/*
 * Generates movies in a scratch directory, runs a program as a child process, and gathers
 * processor time, elapsed time and file counts. MovieDir owns the directory, so the object has to
 * outlive the runs that read from it. Movie returns a bare file name, which a child can open when
 * RunProgram is given path() as its directory. RunBenchmarks takes out its own option before the
 * benchmark library parses the rest.
 */
#include "bench/capture_run.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <benchmark/benchmark.h>

#include "tools/zfxsample/hicolour_movie.h"
#include "tools/zfxsample/sample_movie.h"

extern char** environ;

namespace capture_run {

namespace fs = std::filesystem;

MovieDir::MovieDir(const char* prefix) {
  const fs::path root = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string;
  // path_ is set only on success, and an empty path_ makes Movie return an empty name.
  std::string pattern = (root / (std::string(prefix) + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

MovieDir::~MovieDir() {
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string MovieDir::Movie(uint16_t width_blocks, uint16_t height_blocks, int seconds, bool hi_colour) {
  if (path_.empty()) return {};
  const std::string name = std::string(hi_colour ? "hi_" : "") + std::to_string(width_blocks) + "x" +
                           std::to_string(height_blocks) + "_" + std::to_string(seconds) + ".zfx";
  if (fs::exists(path_ / name)) return name;
  // The cast drops the fraction: 10 seconds / 0.066728 is 149.86, giving 149 frames, and the 8-bit
  // movie then starts its fade at frame 149 / 2 = 74.
  const auto frames = static_cast<uint32_t>(seconds / kFrameSeconds);
  std::vector<uint8_t> bytes;
  if (hi_colour) {
    zfxsample::HiColourMovieOptions options;
    options.width_blocks = width_blocks;
    options.height_blocks = height_blocks;
    options.frames = frames;
    bytes = zfxsample::BuildHiColourMovie(options);
  } else {
    zfxsample::SampleMovieOptions options;
    options.width_blocks = width_blocks;
    options.height_blocks = height_blocks;
    options.frames = frames;
    options.fade_start = static_cast<int32_t>(options.frames / 2);
    bytes = zfxsample::BuildSampleMovie(options);
  }
  std::FILE* out = std::fopen((path_ / name).c_str(), "wb");
  if (out == nullptr) return {};
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const bool closed = std::fclose(out) == 0;
  return ok && closed && !bytes.empty() ? name : std::string();
}

int RunProgram(const fs::path& dir, std::vector<std::string> argv, double* cpu_seconds) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // Inherited settings are dropped before the fixed ones are appended, so no name occurs twice
    // in the child's environment.
    if (std::strncmp(*e, "CINERUN_", 8) != 0) env.emplace_back(*e);
  }
  env.emplace_back("CINERUN_VIDEO=none");
  env.emplace_back("CINERUN_AUDIO=none");
  env.emplace_back("CINERUN_CLOCK=fast");
  // The pointers are taken once both string vectors are complete, because growing a vector moves
  // its strings and would leave earlier pointers dangling.
  std::vector<char*> argv_ptrs, env_ptrs;
  for (std::string& a : argv) argv_ptrs.push_back(a.data());
  argv_ptrs.push_back(nullptr);
  for (std::string& e : env) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv_ptrs[0], &actions, nullptr, argv_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and fills in its usage in one call. User and system time are added
  // together: 1.25 s and 0.5 s raise the total by 1.75. A child ended by a signal returns -1 and
  // adds nothing.
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  *cpu_seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WEXITSTATUS(status);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

FileCount CountFiles(const fs::path& dir, const std::string& extension) {
  FileCount count;
  std::error_code error;
  // An error ends the walk without throwing, so a directory that cannot be opened gives zero
  // counts. The extension is compared with its dot, as in ".bmp".
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && (extension.empty() || it->path().extension() == extension)) {
      count.files += 1;
      count.bytes += static_cast<double>(it->file_size(error));
    }
  }
  return count;
}

bool RunBenchmarks(int argc, char** argv, std::string* cinerun) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cinerun=", 10) == 0) {
      *cinerun = std::filesystem::absolute(argv[i] + 10).string();
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  // Initialize removes the flags it knows and lowers rest_count, so what remains after the program
  // name is unrecognised.
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace capture_run

// The player's two speed figures:
// - CaptureToAvi: the real cinerun program, headless with the fast clock,
//   converts a 640 x 480 movie at 14.98 frames per second with 22050 Hz
//   stereo sound into an AVI file; x_real_time is seconds of movie per second
//   of wall time, cpu_x_real_time per second of the program's processor time.
// - RealTimePlayback: the player in this process plays a 320 x 200 movie
//   headless on the real clock; cpu_per_movie_second is the processor time
//   it used per second of movie (1.0 = one core), deadlines_within_1ms the
//   share of frame waits that ended at most 1 ms after their deadline.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/movie.h"
#include "player/player.h"
#include "sample_movie.h"
#include "tests/support/headless_test.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 0.066728;

// A scratch directory holding one generated movie per size and length.
class MovieDir {
 public:
  MovieDir() {
    std::string pattern = (fs::temp_directory_path() / "cinerun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MovieDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Writes (once) a movie of `seconds` at the given size and returns its name.
  std::string Movie(uint16_t width_blocks, uint16_t height_blocks, int seconds) {
    const std::string name = std::to_string(width_blocks) + "x" + std::to_string(height_blocks) + "_" +
                             std::to_string(seconds) + ".zfx";
    if (fs::exists(path_ / name)) return name;
    zfxsample::SampleMovieOptions options;
    options.width_blocks = width_blocks;
    options.height_blocks = height_blocks;
    options.frames = static_cast<uint32_t>(seconds / kFrameSeconds);
    options.fade_start = static_cast<int32_t>(options.frames / 2);
    const std::vector<uint8_t> bytes = zfxsample::BuildSampleMovie(options);
    std::FILE* out = std::fopen((path_ / name).c_str(), "wb");
    if (out == nullptr) return {};
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    std::fclose(out);
    return ok && !bytes.empty() ? name : std::string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

MovieDir& Movies() {
  static MovieDir dir;
  return dir;
}

// Runs cinerun headless with the fast clock in `dir`; returns its exit code
// and adds the processor time it used to *cpu_seconds.
int RunCinerun(const fs::path& dir, const std::vector<std::string>& args, double* cpu_seconds) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "CINERUN_", 8) != 0) env.emplace_back(*e);
  }
  env.emplace_back("CINERUN_VIDEO=none");
  env.emplace_back("CINERUN_AUDIO=none");
  env.emplace_back("CINERUN_CLOCK=fast");
  std::vector<std::string> argv = {CINERUN_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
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
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return -1;
  *cpu_seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WEXITSTATUS(status);
}

void CaptureToAvi(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string movie = Movies().Movie(80, 60, seconds);
  if (movie.empty()) {
    state.SkipWithError("cannot make the movie");
    return;
  }
  double cpu = 0;
  for (auto _ : state) {
    if (RunCinerun(Movies().path(), {movie, "out.avi"}, &cpu) != 0) {
      state.SkipWithError("cinerun failed");
      return;
    }
  }
  const double movie_seconds = static_cast<uint32_t>(seconds / kFrameSeconds) * kFrameSeconds;
  state.counters["x_real_time"] =
      benchmark::Counter(movie_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_x_real_time"] = movie_seconds * static_cast<double>(state.iterations()) / cpu;
  std::error_code error;
  state.counters["avi_MB"] = static_cast<double>(fs::file_size(Movies().path() / "out.avi", error)) / 1e6;
}
BENCHMARK(CaptureToAvi)->Arg(5)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RealTimePlayback(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string movie = Movies().Movie(40, 25, seconds);
  if (movie.empty()) {
    state.SkipWithError("cannot make the movie");
    return;
  }
  const std::string path = (Movies().path() / movie).string();
  double cpu = 0, movie_seconds = 0;
  size_t waits = 0, met = 0;
  uint64_t dropped = 0;
  for (auto _ : state) {
    cinerun::testing::HeadlessPlatform platform(cinerun::testing::TestClock::Real);
    ResetMovieEngine();
    std::snprintf(movieFileName, sizeof movieFileName, "%s", path.c_str());
    const double before = CpuSeconds();
    const int exit_code = PlayerWinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
    cpu += CpuSeconds() - before;
    if (exit_code != 0) {
      state.SkipWithError("the player failed");
      return;
    }
    movie_seconds += framesPlayed * kFrameSeconds;
    dropped += framesDropped;
    for (const auto& wait : cinerun::testing::ClockWaits()) {
      ++waits;
      if (static_cast<int32_t>(wait.reached - wait.target) <= 1) ++met;
    }
  }
  state.counters["cpu_per_movie_second"] = cpu / movie_seconds;
  state.counters["deadlines_within_1ms"] = waits == 0 ? 0.0 : static_cast<double>(met) / static_cast<double>(waits);
  state.counters["frames_dropped"] = static_cast<double>(dropped);
}
BENCHMARK(RealTimePlayback)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

// The player's speed figures:
// - CaptureToAvi: the real cinerun program, headless with the fast clock,
//   converts a 640 x 480 movie at 14.98 frames per second with 22050 Hz
//   stereo sound into an AVI file; x_real_time is seconds of movie per second
//   of wall time, cpu_x_real_time per second of the program's processor time.
//   Each iteration then remuxes that AVI with ffmpeg's stream copy (-c copy),
//   the peer: x_remux is the remux's wall time over the capture's (the
//   target is at least 2.0).
//   CaptureHiColourToAvi does the same with a hi-colour movie (16-bit AVI).
// - CaptureToBmp: the same movie written as BMP images (-bmp); bmp_fps is
//   frames per second of wall time (the target is at least 4,500),
//   bmp_cpu_fps per second of the program's processor time.
// - CaptureToPng: the same program writes the one-minute 640 x 480 movie as
//   PNG images (-png); png_fps is frames per second of wall time (the target
//   is at least 400), png_MB the images' total size, and gif_fps and gif_MB
//   the same movie written once as GIF images (-gif) in the same run, for the
//   target that the PNGs are no larger.
// - RealTimePlayback: the player in this process plays a movie with 22050 Hz
//   stereo sound (seconds, width and height in blocks: 320 x 200 and
//   640 x 480) headless on the real clock; cpu_per_movie_second is the
//   processor time it used per second of movie (1.0 = one core; the target
//   for 640 x 480 is at most 0.01), deadlines_within_1ms the share of frame
//   waits that ended at most 1 ms after their deadline (the target is 1),
//   latest_ms the latest of them, spin_us_per_wait the time a wait spent
//   spinning after its sleep.
// The movies and outputs live on tmpfs (/dev/shm) where there is one, so
// that the figures are the programs' own costs rather than the disk's.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "tools/zfxsample/hicolour_movie.h"
#include "tools/zfxsample/sample_movie.h"
#include "tests/support/headless_test.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 0.066728;

// A scratch directory holding one generated movie per size and length.
class MovieDir {
 public:
  MovieDir() {
    const fs::path root = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (root / "cinerun-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~MovieDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Writes (once) a movie of `seconds` at the given size and returns its name.
  std::string Movie(uint16_t width_blocks, uint16_t height_blocks, int seconds, bool hi_colour = false) {
    const std::string name = std::string(hi_colour ? "hi_" : "") + std::to_string(width_blocks) + "x" +
                             std::to_string(height_blocks) + "_" + std::to_string(seconds) + ".zfx";
    if (fs::exists(path_ / name)) return name;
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

// Runs `argv` (argv[0] a path) in `dir`, cinerun's settings replaced by
// headless ones with the fast clock; returns its exit code and adds the
// processor time it used to *cpu_seconds.
int RunProgram(const fs::path& dir, std::vector<std::string> argv, double* cpu_seconds) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "CINERUN_", 8) != 0) env.emplace_back(*e);
  }
  env.emplace_back("CINERUN_VIDEO=none");
  env.emplace_back("CINERUN_AUDIO=none");
  env.emplace_back("CINERUN_CLOCK=fast");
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

int RunCinerun(const fs::path& dir, const std::vector<std::string>& args, double* cpu_seconds) {
  std::vector<std::string> argv = {CINERUN_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(dir, argv, cpu_seconds);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Capture(benchmark::State& state, bool hi_colour) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string movie = Movies().Movie(80, 60, seconds, hi_colour);
  if (movie.empty()) {
    state.SkipWithError("cannot make the movie");
    return;
  }
  const fs::path dir = Movies().path();
  double cpu = 0, remux_cpu = 0, capture_seconds = 0, remux_seconds = 0;
  std::error_code error;
  for (auto _ : state) {
    // Both programs write a new file, as a conversion does; emptying the
    // last run's 280 MB would be timed otherwise.
    state.PauseTiming();
    fs::remove(dir / "out.avi", error);
    fs::remove(dir / "remux.avi", error);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    if (RunCinerun(dir, {movie, "out.avi"}, &cpu) != 0) {
      state.SkipWithError("cinerun failed");
      return;
    }
    capture_seconds += SecondsSince(start);
    state.PauseTiming();
    const auto remux_start = std::chrono::steady_clock::now();
    if (RunProgram(dir, {"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-i", "out.avi", "-c", "copy", "-y", "remux.avi"},
                   &remux_cpu) != 0) {
      state.SkipWithError("the ffmpeg remux failed");
      return;
    }
    remux_seconds += SecondsSince(remux_start);
    state.ResumeTiming();
  }
  const double movie_seconds = static_cast<uint32_t>(seconds / kFrameSeconds) * kFrameSeconds;
  state.counters["x_real_time"] =
      benchmark::Counter(movie_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cpu_x_real_time"] = movie_seconds * static_cast<double>(state.iterations()) / cpu;
  state.counters["x_remux"] = remux_seconds / capture_seconds;
  state.counters["avi_MB"] = static_cast<double>(fs::file_size(dir / "out.avi", error)) / 1e6;
  fs::remove(dir / "remux.avi", error);
}
void CaptureToAvi(benchmark::State& state) { Capture(state, false); }
void CaptureHiColourToAvi(benchmark::State& state) { Capture(state, true); }
BENCHMARK(CaptureToAvi)->Arg(5)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CaptureHiColourToAvi)->Arg(5)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes of every regular file below `dir`.
double DirectoryMegabytes(const fs::path& dir) {
  uintmax_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) bytes += it->file_size(error);
  }
  return static_cast<double>(bytes) / 1e6;
}

void CaptureToBmp(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string movie = Movies().Movie(80, 60, seconds);
  if (movie.empty()) {
    state.SkipWithError("cannot make the movie");
    return;
  }
  const double frames = static_cast<uint32_t>(seconds / kFrameSeconds);
  const fs::path dir = Movies().path();
  double cpu = 0;
  std::error_code error;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "out.bmps", error);
    state.ResumeTiming();
    if (RunCinerun(dir, {"-bmp", movie, "out.avi"}, &cpu) != 0) {
      state.SkipWithError("cinerun failed");
      return;
    }
  }
  state.counters["bmp_fps"] =
      benchmark::Counter(frames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bmp_cpu_fps"] = frames * static_cast<double>(state.iterations()) / cpu;
  fs::remove_all(dir / "out.bmps", error);
}
BENCHMARK(CaptureToBmp)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void CaptureToPng(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string movie = Movies().Movie(80, 60, seconds);
  if (movie.empty()) {
    state.SkipWithError("cannot make the movie");
    return;
  }
  const double frames = static_cast<uint32_t>(seconds / kFrameSeconds);
  const fs::path dir = Movies().path();
  double cpu = 0;
  std::error_code error;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "out.pngs", error);
    state.ResumeTiming();
    if (RunCinerun(dir, {"-png", movie, "out.avi"}, &cpu) != 0) {
      state.SkipWithError("cinerun failed");
      return;
    }
  }
  state.counters["png_fps"] =
      benchmark::Counter(frames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["png_MB"] = DirectoryMegabytes(dir / "out.pngs");

  fs::remove_all(dir / "out.gifs", error);
  const auto start = std::chrono::steady_clock::now();
  if (RunCinerun(dir, {"-gif", movie, "out.avi"}, &cpu) != 0) {
    state.SkipWithError("cinerun -gif failed");
    return;
  }
  const std::chrono::duration<double> gif_seconds = std::chrono::steady_clock::now() - start;
  state.counters["gif_fps"] = frames / gif_seconds.count();
  state.counters["gif_MB"] = DirectoryMegabytes(dir / "out.gifs");
}
BENCHMARK(CaptureToPng)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RealTimePlayback(benchmark::State& state) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string movie =
      Movies().Movie(static_cast<uint16_t>(state.range(1)), static_cast<uint16_t>(state.range(2)), seconds);
  if (movie.empty()) {
    state.SkipWithError("cannot make the movie");
    return;
  }
  const std::string path = (Movies().path() / movie).string();
  double cpu = 0, movie_seconds = 0;
  size_t waits = 0, met = 0;
  uint64_t dropped = 0, spun_us = 0;
  int32_t latest_ms = 0;
  for (auto _ : state) {
    cinerun::testing::HeadlessPlatform platform(cinerun::testing::TestClock::kReal);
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
      spun_us += wait.spun_us;
      latest_ms = std::max(latest_ms, static_cast<int32_t>(wait.reached - wait.target));
    }
  }
  state.counters["cpu_per_movie_second"] = cpu / movie_seconds;
  state.counters["deadlines_within_1ms"] = waits == 0 ? 0.0 : static_cast<double>(met) / static_cast<double>(waits);
  state.counters["frames_dropped"] = static_cast<double>(dropped);
  state.counters["latest_ms"] = latest_ms;
  state.counters["spin_us_per_wait"] = waits == 0 ? 0.0 : static_cast<double>(spun_us) / static_cast<double>(waits);
}
BENCHMARK(RealTimePlayback)
    ->Args({2, 40, 25})
    ->Args({10, 40, 25})
    ->Args({10, 80, 60})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

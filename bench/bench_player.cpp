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
//
// --cinerun=PATH runs another build's program in the capture rows (for a
// before and after in one run).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/capture_run.h"
#include "engine/engine_state.h"
#include "engine/movie.h"
#include "player/player.h"
#include "tests/support/headless_test.h"

namespace {

namespace fs = std::filesystem;

using capture_run::kFrameSeconds;
using capture_run::RunProgram;
using capture_run::SecondsSince;

capture_run::MovieDir& Movies() {
  static capture_run::MovieDir dir("cinerun-bench");
  return dir;
}

std::string g_cinerun = CINERUN_BINARY;

int RunCinerun(const fs::path& dir, const std::vector<std::string>& args, double* cpu_seconds) {
  std::vector<std::string> argv = {g_cinerun};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(dir, argv, cpu_seconds);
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

double DirectoryMegabytes(const fs::path& dir) { return capture_run::CountFiles(dir).bytes / 1e6; }

// Captures the 640 x 480 movie of state.range(0) seconds as images with
// `option` once an iteration, the `images` directory emptied untimed before
// each run; sets *frames to the movie's and returns its name, or empty with
// the state skipped.
std::string CaptureImagesEachIteration(benchmark::State& state, const char* option, const char* images, double* frames,
                                       double* cpu) {
  const int seconds = static_cast<int>(state.range(0));
  const std::string movie = Movies().Movie(80, 60, seconds);
  if (movie.empty()) {
    state.SkipWithError("cannot make the movie");
    return {};
  }
  *frames = static_cast<uint32_t>(seconds / kFrameSeconds);
  const fs::path dir = Movies().path();
  std::error_code error;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / images, error);
    state.ResumeTiming();
    if (RunCinerun(dir, {option, movie, "out.avi"}, cpu) != 0) {
      state.SkipWithError("cinerun failed");
      return {};
    }
  }
  return movie;
}

void CaptureToBmp(benchmark::State& state) {
  double frames = 0, cpu = 0;
  if (CaptureImagesEachIteration(state, "-bmp", "out.bmps", &frames, &cpu).empty()) return;
  state.counters["bmp_fps"] =
      benchmark::Counter(frames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bmp_cpu_fps"] = frames * static_cast<double>(state.iterations()) / cpu;
  std::error_code error;
  fs::remove_all(Movies().path() / "out.bmps", error);
}
BENCHMARK(CaptureToBmp)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

void CaptureToPng(benchmark::State& state) {
  double frames = 0, cpu = 0;
  const std::string movie = CaptureImagesEachIteration(state, "-png", "out.pngs", &frames, &cpu);
  if (movie.empty()) return;
  const fs::path dir = Movies().path();
  state.counters["png_fps"] =
      benchmark::Counter(frames * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["png_MB"] = DirectoryMegabytes(dir / "out.pngs");

  std::error_code error;
  fs::remove_all(dir / "out.gifs", error);
  const auto start = std::chrono::steady_clock::now();
  if (RunCinerun(dir, {"-gif", movie, "out.avi"}, &cpu) != 0) {
    state.SkipWithError("cinerun -gif failed");
    return;
  }
  state.counters["gif_fps"] = frames / SecondsSince(start);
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

int main(int argc, char** argv) {
  if (!capture_run::RunBenchmarks(argc, argv, &g_cinerun)) return 1;
  return 0;
}

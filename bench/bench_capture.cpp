// Image capture by the real cinerun program: headless with the fast clock,
// it converts the one-minute 640 x 480 movie (14.98 frames per second,
// 22050 Hz stereo sound, a fade in the middle) into one GIF or BMP image per
// frame and a WAV file, in a directory on tmpfs (/dev/shm when it exists) so
// that the figure is the program's and not the disk's. Every iteration
// starts from an empty output directory. Counters: frames_per_s (images
// written per second of wall time), cpu_frames_per_s (per second of the
// program's processor time), images and MB written.
//
// --cinerun=PATH measures another build's program (for a before and after).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/capture_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMovieSeconds = 60;

std::string g_cinerun = CINERUN_BINARY;
bool g_failed = false;  // makes the run fail

void Fail(benchmark::State& state, const char* why) {
  g_failed = true;
  state.SkipWithError(why);
}

capture_run::MovieDir& Dir() {
  static capture_run::MovieDir dir("cinerun-capture");
  return dir;
}

// args: the option word ("-gif" or "-bmp") and the extension of its images.
void CaptureImages(benchmark::State& state, const char* option, const char* extension) {
  const std::string movie = Dir().Movie(80, 60, kMovieSeconds);
  if (movie.empty()) {
    Fail(state, "cannot make the movie");
    return;
  }
  const std::string stem = fs::path(movie).stem().string();
  const fs::path images = Dir().path() / (stem + (std::strcmp(option, "-gif") == 0 ? ".gifs" : ".bmps"));
  double cpu = 0, wall = 0, count = 0, bytes = 0;
  for (auto _ : state) {
    std::error_code ignored;
    fs::remove_all(images, ignored);
    fs::remove(Dir().path() / (stem + ".wav"), ignored);
    const auto began = std::chrono::steady_clock::now();
    const int exit_code = capture_run::RunProgram(Dir().path(), {g_cinerun, option, movie}, &cpu);
    const double seconds = capture_run::SecondsSince(began);
    state.SetIterationTime(seconds);
    wall += seconds;
    if (exit_code != 0) {
      Fail(state, "cinerun failed");
      return;
    }
    const capture_run::FileCount written = capture_run::CountFiles(images, extension);
    count += written.files;
    bytes = written.bytes;
  }
  if (count == 0) {
    Fail(state, "no images written");
    return;
  }
  state.counters["frames_per_s"] = count / wall;
  state.counters["cpu_frames_per_s"] = count / cpu;
  state.counters["images"] = count / static_cast<double>(state.iterations());
  state.counters["MB"] = bytes / 1e6;
}

}  // namespace

BENCHMARK_CAPTURE(CaptureImages, gif, "-gif", ".gif")->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(CaptureImages, bmp, "-bmp", ".bmp")->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
  if (!capture_run::RunBenchmarks(argc, argv, &g_cinerun)) return 1;
  return g_failed ? 1 : 0;
}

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

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sample_movie.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr double kFrameSeconds = 0.066728;
constexpr int kMovieSeconds = 60;

std::string g_cinerun = CINERUN_BINARY;
bool g_failed = false;  // makes the run fail

void Fail(benchmark::State& state, const char* why) {
  g_failed = true;
  state.SkipWithError(why);
}

// A scratch directory holding the movie and the captures, removed at exit.
class CaptureDir {
 public:
  CaptureDir() {
    const fs::path base = access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "cinerun-capture-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~CaptureDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  CaptureDir(const CaptureDir&) = delete;
  CaptureDir& operator=(const CaptureDir&) = delete;

  // Writes (once) the 640 x 480 movie and returns its file name, or empty.
  std::string Movie() {
    const std::string name = "movie.zfx";
    if (path_.empty()) return {};
    if (fs::exists(path_ / name)) return name;
    zfxsample::SampleMovieOptions options;
    options.width_blocks = 80;
    options.height_blocks = 60;
    options.frames = static_cast<uint32_t>(kMovieSeconds / kFrameSeconds);
    options.fade_start = static_cast<int32_t>(options.frames / 2);
    const std::vector<uint8_t> bytes = zfxsample::BuildSampleMovie(options);
    std::FILE* out = std::fopen((path_ / name).c_str(), "wb");
    if (out == nullptr) return {};
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    const bool closed = std::fclose(out) == 0;
    return ok && closed && !bytes.empty() ? name : std::string();
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

CaptureDir& Dir() {
  static CaptureDir dir;
  return dir;
}

// Runs cinerun headless with the fast clock in `dir`; returns its exit code
// (-1 when it could not run) and adds the processor time it used to *cpu.
int RunCinerun(const fs::path& dir, const std::vector<std::string>& args, double* cpu) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "CINERUN_", 8) != 0) env.emplace_back(*e);
  }
  env.emplace_back("CINERUN_VIDEO=none");
  env.emplace_back("CINERUN_AUDIO=none");
  env.emplace_back("CINERUN_CLOCK=fast");
  std::vector<std::string> argv = {g_cinerun};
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
  *cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return WEXITSTATUS(status);
}

// The images under `dir` with the extension, and their bytes.
void CountImages(const fs::path& dir, const std::string& extension, double* images, double* bytes) {
  *images = 0;
  *bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == extension) {
      *images += 1;
      *bytes += static_cast<double>(it->file_size(error));
    }
  }
}

// args: the option word ("-gif" or "-bmp") and the extension of its images.
void CaptureImages(benchmark::State& state, const char* option, const char* extension) {
  const std::string movie = Dir().Movie();
  if (movie.empty()) {
    Fail(state, "cannot make the movie");
    return;
  }
  const fs::path images = Dir().path() / (std::string("movie") + (std::strcmp(option, "-gif") == 0 ? ".gifs" : ".bmps"));
  double cpu = 0, wall = 0, count = 0, bytes = 0;
  for (auto _ : state) {
    std::error_code ignored;
    fs::remove_all(images, ignored);
    fs::remove(Dir().path() / "movie.wav", ignored);
    const auto began = std::chrono::steady_clock::now();
    const int exit_code = RunCinerun(Dir().path(), {option, movie}, &cpu);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    state.SetIterationTime(seconds);
    wall += seconds;
    if (exit_code != 0) {
      Fail(state, "cinerun failed");
      return;
    }
    double written = 0;
    CountImages(images, extension, &written, &bytes);
    count += written;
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
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cinerun=", 10) == 0) {
      g_cinerun = fs::absolute(argv[i] + 10).string();  // it runs in the capture directory
    } else {
      rest.push_back(argv[i]);
    }
  }
  int rest_count = static_cast<int>(rest.size());
  benchmark::Initialize(&rest_count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}

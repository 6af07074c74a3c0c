// What the capture benchmarks share: a scratch directory of generated movies
// on tmpfs (/dev/shm when it exists, so that the figures are the programs'
// and not the disk's), and a child program run headless with the fast clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace capture_run {

// The frame period of the generated movies, in seconds.
constexpr double kFrameSeconds = 0.066728;

// A directory made from `prefix` (a name with no slash), removed with all it
// holds when the object goes; path() is empty when it could not be made.
class MovieDir {
 public:
  explicit MovieDir(const char* prefix);
  ~MovieDir();
  MovieDir(const MovieDir&) = delete;
  MovieDir& operator=(const MovieDir&) = delete;

  // Writes (once) a movie of `seconds` with stereo sound at the given size in
  // blocks (an 8-bit one fades in the middle) and returns its file name, or
  // empty when it could not be written.
  std::string Movie(uint16_t width_blocks, uint16_t height_blocks, int seconds, bool hi_colour = false);
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Runs `argv` (argv[0] a path) in `dir`, cinerun's settings replaced by
// headless ones with the fast clock; returns its exit code (-1 when it could
// not run or did not exit) and adds the processor time it used to *cpu_seconds.
int RunProgram(const std::filesystem::path& dir, std::vector<std::string> argv, double* cpu_seconds);

double SecondsSince(std::chrono::steady_clock::time_point start);

// The regular files below `dir` (all, or those with `extension`) and their bytes.
struct FileCount {
  double files = 0;
  double bytes = 0;
};
FileCount CountFiles(const std::filesystem::path& dir, const std::string& extension = {});

// Runs the benchmarks named on the command line. `--cinerun=PATH` replaces
// *cinerun with PATH made absolute (the program runs in other directories),
// so that two builds can be measured alike. False on an unknown argument.
bool RunBenchmarks(int argc, char** argv, std::string* cinerun);

}  // namespace capture_run

// The AVI writer against plain write(2) of the same bytes, measured in the
// same run on a tmpfs directory (/dev/shm), so that the figure is the
// writer's own cost rather than the disk's.
//
// Each iteration writes 10 seconds of a 640x480 capture (150 frames at 15
// frames per second, cycling through the benchmark images, optionally with
// 22050 Hz 16-bit stereo sound before each frame) into a new AVI file, and
// the same chunks with one write(2) each into a plain file. Counters:
// avi_fps and write_fps (frames per second of each), ratio (avi / write;
// the target is at least 0.8). The second argument sets 16 MiB RIFF parts,
// so part changes and their indexes are in the measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vfw.h>

#include "bench/bench_images.h"
#include "platform/avifile/avifile_internal.h"

namespace {

constexpr int kFramesPerBatch = 150;
constexpr size_t kSoundPerFrame = 5880;  // 1/15 s at 88200 bytes per second

// A directory of its own on tmpfs (or /tmp), removed at exit.
class BenchDirectory {
 public:
  BenchDirectory() {
    std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/cinerun-bench-XXXXXX" : "/tmp/cinerun-bench-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
  }
  ~BenchDirectory() {
    if (path_.empty()) return;
    unlink((path_ + "/bench.avi").c_str());
    unlink((path_ + "/bench.raw").c_str());
    rmdir(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Frames {
  std::vector<std::vector<uint8_t>> pixels;  // bottom-up
  std::vector<uint8_t> format;
  std::vector<uint8_t> sound = std::vector<uint8_t>(kSoundPerFrame);
};

const Frames& BenchFrames() {
  static const Frames frames = [] {
    Frames f;
    for (const char* name : kBenchImageNames) {
      BenchImage image;
      if (!LoadBenchImage(name, image) || image.width != 640 || image.height != 480) continue;
      std::vector<uint8_t> bottom_up(image.pixels.size());
      for (int row = 0; row < 480; ++row) {
        std::copy_n(&image.pixels[static_cast<size_t>(479 - row) * 640], 640, &bottom_up[static_cast<size_t>(row) * 640]);
      }
      f.pixels.push_back(std::move(bottom_up));
      if (f.format.empty()) {
        // BITMAPINFOHEADER: 640x480, bottom-up, 8-bit, 307200 bytes, 256 colours.
        auto u32 = [&f](uint32_t v) {
          for (int b = 0; b < 4; ++b) f.format.push_back(static_cast<uint8_t>(v >> (8 * b)));
        };
        auto u16 = [&f](uint32_t v) {
          f.format.push_back(static_cast<uint8_t>(v));
          f.format.push_back(static_cast<uint8_t>(v >> 8));
        };
        u32(40);
        u32(640);
        u32(480);
        u16(1);
        u16(8);
        u32(0);
        u32(640 * 480);
        u32(0);
        u32(0);
        u32(256);
        u32(0);
        for (const BenchRgb& c : image.palette) f.format.insert(f.format.end(), {c.blue, c.green, c.red, 0});
      }
    }
    for (size_t i = 0; i < f.sound.size(); ++i) f.sound[i] = static_cast<uint8_t>(i * 31);
    return f;
  }();
  return frames;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool WriteAvi(const std::string& path, const Frames& frames, bool with_sound) {
  PAVIFILE file = nullptr;
  PAVISTREAM video = nullptr, sound = nullptr;
  if (AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) return false;
  AVISTREAMINFOA vi{};
  vi.fccType = streamtypeVIDEO;
  vi.dwFlags = AVISTREAMINFO_FORMATCHANGES;
  vi.dwScale = 66728;
  vi.dwRate = 1000000;
  vi.dwQuality = 10000;
  vi.rcFrame = {0, 0, 640, 480};
  AVISTREAMINFOA ai{};
  ai.fccType = streamtypeAUDIO;
  ai.dwScale = 4;
  ai.dwRate = 88200;
  ai.dwQuality = 10000;
  ai.dwSampleSize = 4;
  const uint8_t wave[16] = {1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0};
  bool ok = AVIFileCreateStreamA(file, &video, &vi) == AVIERR_OK &&
            AVIStreamSetFormat(video, 0, frames.format.data(), static_cast<LONG>(frames.format.size())) == AVIERR_OK;
  if (ok && with_sound) {
    ok = AVIFileCreateStreamA(file, &sound, &ai) == AVIERR_OK && AVIStreamSetFormat(sound, 0, wave, 16) == AVIERR_OK;
  }
  for (int i = 0; ok && i < kFramesPerBatch; ++i) {
    if (with_sound) {
      ok = AVIStreamWrite(sound, static_cast<LONG>(i * kSoundPerFrame / 4), kSoundPerFrame / 4, frames.sound.data(),
                          kSoundPerFrame, 0, nullptr, nullptr) == AVIERR_OK;
    }
    const std::vector<uint8_t>& f = frames.pixels[static_cast<size_t>(i) % frames.pixels.size()];
    ok = ok && AVIStreamWrite(video, i, 1, f.data(), static_cast<LONG>(f.size()), AVIIF_KEYFRAME, nullptr, nullptr) ==
                   AVIERR_OK;
  }
  if (sound != nullptr) AVIStreamRelease(sound);
  if (video != nullptr) AVIStreamRelease(video);
  AVIFileRelease(file);
  return ok;
}

bool WritePlain(const std::string& path, const Frames& frames, bool with_sound) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  for (int i = 0; ok && i < kFramesPerBatch; ++i) {
    if (with_sound) ok = write(fd, frames.sound.data(), kSoundPerFrame) == static_cast<ssize_t>(kSoundPerFrame);
    const std::vector<uint8_t>& f = frames.pixels[static_cast<size_t>(i) % frames.pixels.size()];
    ok = ok && write(fd, f.data(), f.size()) == static_cast<ssize_t>(f.size());
  }
  return close(fd) == 0 && ok;
}

void BM_AviCapture(benchmark::State& state) {
  const bool with_sound = state.range(0) != 0;
  const bool parts = state.range(1) != 0;
  const Frames& frames = BenchFrames();
  static const BenchDirectory directory;
  const std::string& dir = directory.path();
  if (dir.empty() || frames.pixels.empty() || frames.format.size() != 1064) {
    state.SkipWithError("no tmpfs directory or no benchmark images");
    return;
  }
  uint32_t previous = AviSetRiffLimitForTesting(parts ? 16u << 20 : 0);
  std::string avi = dir + "/bench.avi", plain = dir + "/bench.raw";
  double avi_seconds = 0, plain_seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    bool ok = WriteAvi(avi, frames, with_sound);
    double elapsed = Seconds(start);
    state.SetIterationTime(elapsed);
    avi_seconds += elapsed;
    start = std::chrono::steady_clock::now();
    ok = WritePlain(plain, frames, with_sound) && ok;
    plain_seconds += Seconds(start);
    if (!ok) {
      state.SkipWithError("a write failed");
      break;
    }
    unlink(avi.c_str());
    unlink(plain.c_str());
  }
  AviSetRiffLimitForTesting(previous);
  double frames_done = static_cast<double>(state.iterations()) * kFramesPerBatch;
  if (avi_seconds > 0 && plain_seconds > 0) {
    state.counters["avi_fps"] = frames_done / avi_seconds;
    state.counters["write_fps"] = frames_done / plain_seconds;
    state.counters["ratio"] = plain_seconds / avi_seconds;
  }
  state.SetItemsProcessed(static_cast<int64_t>(frames_done));
}
BENCHMARK(BM_AviCapture)
    ->ArgNames({"sound", "parts16M"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

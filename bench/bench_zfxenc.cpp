// The encoder on four sequences made from real photographs (a pan, a zoom and
// a cross-fade at 640 x 480, a pan and zoom at 320 x 200), at three quality
// settings, against ffmpeg's cinepak encoder on the same pictures in the same
// run. Counters:
//   bytes_frame    movie bytes per frame (video only: the sequences are silent)
//   psnr_db        RGB PSNR of the decoded frames against the source pictures
//   limit_db       the palette's own limit: each source pixel as its nearest entry
//                  of the movie's palette for that frame
//   fps            frames encoded per second, on one core (the measuring of the
//                  frames is left out)
//   cp_bytes_frame, cp_psnr_db, cp_fps   the same for cinepak
// The photographs come from Debian's mate-backgrounds (GPL-2+).
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/zfxenc/camera.h"
#include "tools/zfxenc/encoder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kPhotos[] = "/usr/share/backgrounds/mate/nature/";

struct Sequence {
  const char* name;
  uint32_t width, height;
  std::vector<zfxenc::Image> frames;
};

// The photograph, reduced to 1600 pixels across by ImageMagick (only to read the JPEG).
zfxenc::Image Photo(const std::string& name, const fs::path& dir) {
  const fs::path png = dir / (name + ".png");
  if (!fs::exists(png)) {
    const std::string command = "convert '" + std::string(kPhotos) + name + ".jpg' -resize 1600x '" + png.string() + "'";
    if (std::system(command.c_str()) != 0) return {};
  }
  zfxenc::Image image;
  std::string error;
  if (!zfxenc::ReadImage(png.string(), &image, &error)) return {};
  return image;
}

double Ease(double t) { return 0.5 - 0.5 * std::cos(3.14159265358979 * t); }

std::vector<Sequence> MakeSequences(int frames) {
  const fs::path dir = fs::temp_directory_path() / "cinerun-bench-zfxenc";
  fs::create_directories(dir);
  std::vector<Sequence> out;
  const zfxenc::Image garden = Photo("Garden", dir), dune = Photo("Dune", dir), storm = Photo("Storm", dir),
                      wings = Photo("TwoWings", dir), flower = Photo("YellowFlower", dir);
  if (garden.rgb.empty() || dune.rgb.empty() || storm.rgb.empty() || wings.rgb.empty() || flower.rgb.empty()) {
    return out;
  }
  Sequence pan{"pan_640", 640, 480, {}}, zoom{"zoom_640", 640, 480, {}}, fade{"crossfade_640", 640, 480, {}},
      small{"panzoom_320", 320, 200, {}};
  for (int f = 0; f < frames; ++f) {
    const double t = frames > 1 ? double(f) / (frames - 1) : 0;
    zfxenc::View v;
    v.scale = 1.5;
    v.centre_x = 480 + t * (garden.width - 960);
    v.centre_y = garden.height / 2.0;
    pan.frames.push_back(zfxenc::Shoot(garden, v, 640, 480));
    v.scale = 1.6 - 0.8 * Ease(t);
    v.centre_x = dune.width * 0.5;
    v.centre_y = dune.height * 0.5;
    zoom.frames.push_back(zfxenc::Shoot(dune, v, 640, 480));
    // Still, cross-fade over the middle third, still.
    zfxenc::View a{storm.width / 2.0, storm.height / 2.0, 1.8, 1}, b{wings.width / 2.0, wings.height / 2.0, 1.6, 1};
    const double mix = std::clamp((t - 1.0 / 3) * 3, 0.0, 1.0);
    fade.frames.push_back(zfxenc::Blend(zfxenc::Shoot(storm, a, 640, 480), zfxenc::Shoot(wings, b, 640, 480), mix));
    v.scale = 3.0 - 1.2 * Ease(t);
    v.centre_x = flower.width * (0.4 + 0.2 * t);
    v.centre_y = flower.height * 0.5;
    small.frames.push_back(zfxenc::Shoot(flower, v, 320, 200));
  }
  out.push_back(std::move(pan));
  out.push_back(std::move(zoom));
  out.push_back(std::move(fade));
  out.push_back(std::move(small));
  return out;
}

const std::vector<Sequence>& Sequences() {
  static const std::vector<Sequence> sequences = MakeSequences(std::getenv("ZFXENC_BENCH_FRAMES")
                                                                   ? std::atoi(std::getenv("ZFXENC_BENCH_FRAMES"))
                                                                   : 45);
  return sequences;
}

double Psnr(double squared_error, double samples) {
  if (squared_error == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * samples / squared_error);
}

double SquaredError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  return sum;
}

struct PeerResult {
  double bytes_frame = 0, psnr = 0, fps = 0;
  bool ok = false;
};

std::string Run(const std::string& command) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) out.clear();
  return out;
}

// ffmpeg's cinepak encoder, one thread, on the same pictures; its frames read back by ffmpeg.
PeerResult Cinepak(const Sequence& s) {
  static std::map<std::string, PeerResult> cache;
  if (auto it = cache.find(s.name); it != cache.end()) return it->second;
  PeerResult r;
  const fs::path dir = fs::temp_directory_path() / ("cinerun-bench-cinepak-" + std::to_string(getpid()) + s.name);
  fs::create_directories(dir);
  std::string error;
  for (size_t i = 0; i < s.frames.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%04zu.png", i);
    if (!zfxenc::WritePng((dir / name).string(), s.frames[i], &error)) return r;
  }
  const std::string avi = (dir / "cinepak.avi").string();
  const auto start = std::chrono::steady_clock::now();
  const bool encoded = std::system(("ffmpeg -v error -threads 1 -framerate 15 -i '" + (dir / "%04d.png").string() +
                                    "' -c:v cinepak -threads 1 -y '" + avi + "'")
                                       .c_str()) == 0;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (encoded) {
    const std::string sizes =
        Run("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + avi + "'");
    const std::string rgb = Run("ffmpeg -v error -i '" + avi + "' -f rawvideo -pix_fmt rgb24 -");
    double bytes = 0;
    for (size_t at = 0; at < sizes.size();) {
      bytes += std::atof(sizes.c_str() + at);
      at = sizes.find('\n', at);
      if (at == std::string::npos) break;
      ++at;
    }
    const size_t frame_bytes = size_t{s.width} * s.height * 3;
    if (rgb.size() == frame_bytes * s.frames.size()) {
      double se = 0;
      for (size_t i = 0; i < s.frames.size(); ++i) {
        const std::vector<uint8_t> decoded(rgb.begin() + long(i * frame_bytes), rgb.begin() + long((i + 1) * frame_bytes));
        se += SquaredError(decoded, s.frames[i].rgb);
      }
      r.psnr = Psnr(se, double(frame_bytes) * s.frames.size());
      r.bytes_frame = bytes / s.frames.size();
      r.fps = s.frames.size() / seconds;
      r.ok = true;
    }
  }
  fs::remove_all(dir);
  cache[s.name] = r;
  return r;
}

void Encode(benchmark::State& state) {
  omp_set_num_threads(1);
  const std::vector<Sequence>& sequences = Sequences();
  if (sequences.empty()) {
    state.SkipWithError("the photographs of mate-backgrounds are not installed");
    return;
  }
  const Sequence& s = sequences.at(size_t(state.range(0)));
  state.SetLabel(s.name);
  zfxenc::EncoderOptions options;
  options.quality = static_cast<int>(state.range(1));
  zfxenc::FrameSource source;
  source.count = s.frames.size();
  source.read = [&](size_t i, zfxenc::Image* image, std::string*) {
    *image = s.frames[i];
    return true;
  };
  source.name = [](size_t) { return std::string("frame"); };
  double se = 0;
  uint64_t bytes = 0;
  // The palette each frame was shown with, for the limit.
  std::vector<std::array<uint8_t, 768>> shown(s.frames.size());
  for (auto _ : state) {
    se = 0;
    zfxenc::EncoderHooks hooks;
    hooks.frame_done = [&](size_t i, const std::vector<uint8_t>& pixels, const zfxenc::Palette& palette) {
      state.PauseTiming();
      const zfxenc::Image& src = s.frames[i];
      for (size_t y = 0; y < s.height; ++y) {
        for (size_t x = 0; x < s.width; ++x) {
          const uint8_t* want = &src.rgb[(y * s.width + x) * 3];
          const uint8_t c = pixels[y * ((s.width + 15) / 16 * 16) + x];
          for (int k = 0; k < 3; ++k) {
            const double d = double(palette.shown[3 * c + k]) - want[k];
            se += d * d;
          }
        }
      }
      shown[i] = palette.shown;
      state.ResumeTiming();
    };
    std::FILE* out = std::tmpfile();
    const zfxenc::EncodeResult r = zfxenc::Encode(source, nullptr, options, out, hooks);
    std::fclose(out);
    if (!r.ok) {
      state.SkipWithError(r.reason.c_str());
      return;
    }
    bytes = r.bytes;
  }
  // The limit's error of each pixel: its least distance to any entry of the
  // frame's palette, found by trying them all rather than by the encoder's
  // mapper, and after the run, so as not to disturb what is timed.
  double limit_se = 0;
  for (size_t i = 0; i < s.frames.size(); ++i) {
    std::unordered_map<uint32_t, int> least;
    for (size_t p = 0; p < size_t{s.width} * s.height; ++p) {
      const uint8_t* want = &s.frames[i].rgb[p * 3];
      const auto [at, added] = least.try_emplace(uint32_t(want[0]) << 16 | uint32_t(want[1]) << 8 | want[2], 0);
      if (added) {
        int best = INT_MAX;
        for (int e = 0; e < 256; ++e) {
          int d = 0;
          for (int k = 0; k < 3; ++k) d += (shown[i][3 * e + k] - want[k]) * (shown[i][3 * e + k] - want[k]);
          best = std::min(best, d);
        }
        at->second = best;
      }
      limit_se += at->second;
    }
  }
  const double samples = double(s.width) * s.height * 3 * s.frames.size();
  state.counters["bytes_frame"] = double(bytes) / s.frames.size();
  state.counters["psnr_db"] = Psnr(se, samples);
  state.counters["limit_db"] = Psnr(limit_se, samples);
  // Over the time measured: the hook's own measuring is paused out.
  state.counters["fps"] = benchmark::Counter(double(s.frames.size()) * state.iterations(), benchmark::Counter::kIsRate);
  const PeerResult peer = Cinepak(s);
  if (peer.ok) {
    state.counters["cp_bytes_frame"] = peer.bytes_frame;
    state.counters["cp_psnr_db"] = peer.psnr;
    state.counters["cp_fps"] = peer.fps;
  }
}

}  // namespace

BENCHMARK(Encode)
    ->ArgsProduct({{0, 1, 2, 3}, {40, 70, 100}})
    ->ArgNames({"sequence", "quality"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();

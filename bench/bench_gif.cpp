// GIF encoding of the benchmark images with libimgpack, with giflib's
// encoder (EGifPutLine) and with Pillow's GIF writer (in a python3 child, see
// pillow_peer.h), one after the other in every iteration, the order rotated
// each time. Each writes a whole file (open, colour table, image, close) on
// tmpfs (/dev/shm when it exists), so that the figures are the encoders' own
// rather than the disk's: rewriting a file on the root file system here
// waits for the discard of its old blocks, which swamps the small images.
// Counters: "imgpack_Mpx_s", "giflib_Mpx_s" and "pillow_Mpx_s" (millions of
// pixels a second), "speedup" (giflib time over libimgpack time: above 1 is
// faster), "speedup_pillow" (Pillow time over libimgpack time), and the file
// sizes. Before timing, every file is decoded with giflib and must give back
// the image (libimgpack and giflib: its indices and palette; Pillow, which
// may reorder the palette: every pixel's colour).
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_images.h"
#include "imgpack/imgpack.h"
#include "bench/pillow_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Set by any benchmark that could not run or check, so the run fails.
bool g_failed = false;

void Fail(benchmark::State& state, const std::string& why) {
  g_failed = true;
  state.SkipWithError(why.c_str());
}

bool EncodeWithImgpack(const std::string& path, const BenchImage& image) {
  if (GIF_Create(path.c_str(), image.width, image.height, 256, 8) != kGifOk) {
    (void)GIF_Close();
    return false;
  }
  for (int i = 0; i < 256; ++i) {
    const BenchRgb& c = image.palette[static_cast<std::size_t>(i)];
    GIF_SetColor(i, c.red, c.green, c.blue);
  }
  const int compressed = GIF_CompressImage(0, 0, -1, -1, image.pixels.data());
  const int closed = GIF_Close();
  return compressed == kGifOk && closed == kGifOk;
}

// giflib masks the line in place, so it gets pixels it may write.
bool EncodeWithGiflib(const std::string& path, const BenchImage& image, std::vector<GifPixelType>& pixels) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (gif == nullptr) return false;
  EGifSetGifVersion(gif, false);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i) {
    const BenchRgb& c = image.palette[static_cast<std::size_t>(i)];
    colours[i] = {c.red, c.green, c.blue};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = map != nullptr && EGifPutScreenDesc(gif, image.width, image.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < image.height; ++y) {
    ok = EGifPutLine(gif, pixels.data() + static_cast<std::size_t>(y) * image.width, image.width) == GIF_OK;
  }
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  return ok;
}

// Empty when the file decodes to the image's pixels and palette (or, with
// colours_only, to the same colour at every pixel), else why not.
std::string CheckDecodes(const std::string& path, const BenchImage& image, bool colours_only = false) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return "cannot open " + path;
  std::string problem;
  if (DGifSlurp(gif) != GIF_OK) {
    problem = "giflib cannot decode " + path;
  } else if (gif->ImageCount != 1 || gif->SavedImages[0].ImageDesc.Width != image.width ||
             gif->SavedImages[0].ImageDesc.Height != image.height) {
    problem = "unexpected layout in " + path;
  } else if (colours_only) {
    const ColorMapObject* map =
        gif->SavedImages[0].ImageDesc.ColorMap != nullptr ? gif->SavedImages[0].ImageDesc.ColorMap : gif->SColorMap;
    const GifByteType* raster = gif->SavedImages[0].RasterBits;
    for (std::size_t i = 0; i < image.pixels.size() && problem.empty(); ++i) {
      const BenchRgb& want = image.palette[image.pixels[i]];
      if (map == nullptr || raster[i] >= map->ColorCount) {
        problem = "pixel outside the colour table in " + path;
        break;
      }
      const GifColorType& got = map->Colors[raster[i]];
      if (got.Red != want.red || got.Green != want.green || got.Blue != want.blue) problem = "colours differ in " + path;
    }
  } else if (gif->SColorMap == nullptr || gif->SColorMap->ColorCount != 256) {
    problem = "unexpected colour table in " + path;
  } else {
    for (int i = 0; i < 256 && problem.empty(); ++i) {
      const GifColorType& got = gif->SColorMap->Colors[i];
      const BenchRgb& want = image.palette[static_cast<std::size_t>(i)];
      if (got.Red != want.red || got.Green != want.green || got.Blue != want.blue) problem = "palette differs in " + path;
    }
    const GifByteType* raster = gif->SavedImages[0].RasterBits;
    if (problem.empty() && !std::equal(image.pixels.begin(), image.pixels.end(), raster)) {
      problem = "pixels differ in " + path;
    }
  }
  DGifCloseFile(gif, &error);
  return problem;
}

class ScratchDir {
 public:
  ScratchDir() {
    const std::filesystem::path base = access("/dev/shm", W_OK) == 0 ? std::filesystem::path("/dev/shm")
                                                                      : std::filesystem::temp_directory_path();
    path_ = base / ("bench_gif-" + std::to_string(getpid()));
    std::filesystem::create_directories(path_, error_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
  std::error_code error_;
};

// One child for the whole run; started at the first use.
PillowPeer* Pillow(std::string* why) {
  static PillowPeer peer;
  static const bool started = peer.Start(CINERUN_PYTHON);
  *why = peer.why();
  return started ? &peer : nullptr;
}

void BM_GifEncode(benchmark::State& state, const char* name) {
  BenchImage image;
  if (!LoadBenchImage(name, image)) {
    Fail(state, std::string("cannot load ") + name);
    return;
  }
  std::vector<GifPixelType> giflib_pixels(image.pixels.begin(), image.pixels.end());
  ScratchDir dir;
  const std::string ours = dir.File("imgpack.gif");
  const std::string theirs = dir.File("giflib.gif");
  const std::string pillows = dir.File("pillow.gif");
  std::string why;
  PillowPeer* pillow = Pillow(&why);
  if (pillow == nullptr || !pillow->Load(BenchImagePath(name))) {
    Fail(state, "Pillow: " + (pillow == nullptr ? why : pillow->why()));
    return;
  }
  double pillow_seconds = 0;
  if (!EncodeWithImgpack(ours, image) || !EncodeWithGiflib(theirs, image, giflib_pixels) ||
      !pillow->Save(pillows, &pillow_seconds)) {
    Fail(state, "an encoder failed: " + pillow->why());
    return;
  }
  for (const std::string& path : {ours, theirs, pillows}) {
    const std::string problem = CheckDecodes(path, image, path == pillows);
    if (!problem.empty()) {
      Fail(state, problem);
      return;
    }
  }
  const auto our_size = std::filesystem::file_size(ours);
  const auto their_size = std::filesystem::file_size(theirs);
  const auto pillow_size = std::filesystem::file_size(pillows);

  Clock::duration our_time{};
  Clock::duration their_time{};
  pillow_seconds = 0;
  int first = 0;
  for (auto _ : state) {
    bool ok = true;
    for (int turn = 0; turn < 3; ++turn) {
      const int encoder = (first + turn) % 3;
      const auto began = Clock::now();
      if (encoder == 0) {
        ok = EncodeWithImgpack(ours, image) && ok;
        our_time += Clock::now() - began;
      } else if (encoder == 1) {
        ok = EncodeWithGiflib(theirs, image, giflib_pixels) && ok;
        their_time += Clock::now() - began;
      } else {
        double seconds = 0;
        ok = pillow->Save(pillows, &seconds) && ok;
        pillow_seconds += seconds;
      }
    }
    first = (first + 1) % 3;
    if (!ok) {
      Fail(state, "an encoder failed while timed: " + pillow->why());
      return;
    }
  }

  const double pixels = static_cast<double>(image.pixels.size()) * static_cast<double>(state.iterations());
  const double our_seconds = std::chrono::duration<double>(our_time).count();
  const double their_seconds = std::chrono::duration<double>(their_time).count();
  const auto rate = [pixels](double seconds) { return seconds > 0 ? pixels / seconds / 1e6 : 0.0; };
  state.counters["imgpack_Mpx_s"] = rate(our_seconds);
  state.counters["giflib_Mpx_s"] = rate(their_seconds);
  state.counters["pillow_Mpx_s"] = rate(pillow_seconds);
  state.counters["speedup"] = our_seconds > 0 ? their_seconds / our_seconds : 0.0;
  state.counters["speedup_pillow"] = our_seconds > 0 ? pillow_seconds / our_seconds : 0.0;
  state.counters["imgpack_bytes"] = static_cast<double>(our_size);
  state.counters["giflib_bytes"] = static_cast<double>(their_size);
  state.counters["pillow_bytes"] = static_cast<double>(pillow_size);
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* name : kBenchImageNames) {
    benchmark::RegisterBenchmark(("BM_GifEncode/" + std::string(name)).c_str(), BM_GifEncode, name)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}

// --info's walk over a ten-minute 640 x 480 movie (9000 frames at 14.98 per
// second, each with its sound, decoding map and block data) held in memory,
// against a memcpy of the same bytes. Counters: walk_ms, memcpy_ms, and
// x_memcpy, the walk's time over the copy's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/movie.h"
#include "engine/movie_walk.h"
#include "tools/moviebuilder/movie_builder.h"

namespace {

constexpr int kFrames = 9000;

// Built on the first call and shared by later ones, so building it stays out of the timings. The
// timer's 8341 x 8 = 66728 microseconds a frame gives about 14.98 frames a second, and the
// 2400-byte map is four bits for each of the 80 x 60 blocks.
const std::vector<uint8_t>& TenMinuteMovie() {
  static const std::vector<uint8_t> movie = [] {
    const std::vector<uint8_t> sound(2940, 0x22), map(2400, 0x33), blocks(4096, 0x44);
    moviebuilder::MovieBuilder b;
    b.Header().Chunk(3).Timer(8341, 8).InitSound(44100, 22050, moviebuilder::kSoundStereo |
                                                                   moviebuilder::kSound16Bit |
                                                                   moviebuilder::kSoundCompressed);
    b.InitVideo(80, 60).EndChunk();
    for (int frame = 0; frame < kFrames; ++frame) {
      b.Chunk(4).SyncFrame().SoundData(1, 2940, sound).DecodingMap(map).Video17({0, 0, 80, 60}, 0, blocks);
      b.ShowFrame();
      // The last frame's chunk stays open, so EndMovie is called within it.
      if (frame + 1 < kFrames) b.EndChunk();
    }
    return b.EndMovie().Build();
  }();
  return movie;
}

// A read cursor over bytes it does not own; `at` never passes `size`, so the subtraction in
// ReadMemory cannot wrap.
struct MemoryFile {
  const uint8_t* data;
  size_t size;
  size_t at;
};

// All or nothing: a request for more than is left returns 0 and moves nothing.
int32_t ReadMemory(void* file, void* buffer, uint32_t size) {
  auto* f = static_cast<MemoryFile*>(file);
  if (f->size - f->at < size) return 0;
  std::memcpy(buffer, f->data + f->at, size);
  f->at += size;
  return 1;
}

void* Alloc(uint32_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }

void WalkTenMinutes(benchmark::State& state) {
  const std::vector<uint8_t>& movie = TenMinuteMovie();
  SetMovieMemory(Alloc, Free);
  // Allocated and zero-filled once, so the timed copy does not pay for it.
  std::vector<uint8_t> copy(movie.size());
  double walk_s = 0, copy_s = 0;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    // Each iteration needs a new cursor, as the walk leaves this one advanced.
    MemoryFile file{movie.data(), movie.size(), 0};
    engine::MovieWalk walk;
    const auto start = Clock::now();
    const bool walked = engine::WalkMovie(ReadMemory, &file, &walk);
    const auto walked_at = Clock::now();
    std::memcpy(copy.data(), movie.data(), movie.size());
    // Nothing reads the copy, so without this the memcpy could be optimised away.
    benchmark::DoNotOptimize(copy.data());
    const auto copied_at = Clock::now();
    // A walk that stopped early would seem fast, so all 9000 frames and the end must be seen.
    if (!walked || walk.frames != kFrames || !walk.ended) state.SkipWithError("the walk did not reach the end");
    walk_s += std::chrono::duration<double>(walked_at - start).count();
    copy_s += std::chrono::duration<double>(copied_at - walked_at).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["walk_ms"] = walk_s / n * 1000.0;
  state.counters["memcpy_ms"] = copy_s / n * 1000.0;
  // Both totals cover the same iterations, so their ratio needs no division by n.
  state.counters["x_memcpy"] = copy_s > 0 ? walk_s / copy_s : 0.0;
  state.SetBytesProcessed(static_cast<int64_t>(movie.size()) * state.iterations());
}
BENCHMARK(WalkTenMinutes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

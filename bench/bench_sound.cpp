// Delta decoding throughput, in 16-bit samples per second, beside a memcpy of
// the same output bytes: the counter "vs_memcpy" is decode time over memcpy
// time for the same work, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/sound_decode.h"

namespace {

using Clock = std::chrono::steady_clock;

void DecodeBench(benchmark::State& state, SoundCoding coding) {
  const uint32_t samples = static_cast<uint32_t>(state.range(0));
  const uint32_t length = samples * 2;
  std::vector<uint8_t> payload(SoundPayloadBytes(coding, length));
  uint32_t seed = 12345;
  for (uint8_t& byte : payload) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  std::vector<uint8_t> out(length);
  std::vector<uint8_t> copy(length);
  // Split like a lock that wraps, a little off the middle.
  const uint32_t first = length / 2 + 1;

  Clock::duration decode_time{};
  for (auto _ : state) {
    const auto began = Clock::now();
    FillSound(coding, payload.data(), {out.data(), first}, {out.data() + first, length - first});
    benchmark::ClobberMemory();
    decode_time += Clock::now() - began;
  }
  const auto iterations = state.iterations();
  const auto began = Clock::now();
  for (benchmark::IterationCount i = 0; i < iterations; ++i) {
    std::memcpy(copy.data(), out.data(), first);
    std::memcpy(copy.data() + first, out.data() + first, length - first);
    benchmark::ClobberMemory();
  }
  const auto memcpy_time = Clock::now() - began;
  benchmark::DoNotOptimize(copy.data());

  state.SetItemsProcessed(iterations * samples);
  state.SetBytesProcessed(iterations * length);
  state.counters["vs_memcpy"] =
      memcpy_time.count() == 0 ? 0.0
                               : static_cast<double>(decode_time.count()) / memcpy_time.count();
}

void BM_DecodeMono(benchmark::State& state) { DecodeBench(state, SoundCoding::kDeltaMono); }
void BM_DecodeStereo(benchmark::State& state) { DecodeBench(state, SoundCoding::kDeltaStereo); }

// 1470 samples: one frame of 22050 Hz mono at 15 frames per second; 65536:
// about three seconds of it, out of the first-level cache.
BENCHMARK(BM_DecodeMono)->Arg(1470)->Arg(65536);
BENCHMARK(BM_DecodeStereo)->Arg(2940)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();

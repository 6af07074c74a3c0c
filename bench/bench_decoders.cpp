// Block decoders against a memcpy of the same frame, measured in the same
// loop. Each benchmark reports the decode time per frame (frame_us), the
// memcpy time of the frame's bytes (memcpy_us) and their ratio
// (x_memcpy = frame_us / memcpy_us).
//
// Frames are built by a seeded generator that walks the block grid as an
// encoder would: it draws block types from a weighted mix, random colours
// (so every sub-mode occurs), and copy vectors whose sources lie inside the
// buffer (others fall back to a copy of the previous frame). As in a real
// picture, blocks come in regions: a block keeps its left neighbour's type
// with probability kCoherencePercent; the *_random frames draw every block's type
// independently, the worst case for the processor's branch prediction.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "decoders/decoders.h"

namespace {

// Probability that a block keeps its left neighbour's type, in percent.
constexpr int kCoherencePercent = 75;

struct Weights {
  int type[16];  // 8-bit: weight 6 means skip runs
};

// All block types, roughly as an encoder picks them for moving pictures.
constexpr Weights kMixed = {{10, 8, 6, 6, 6, 6, 4, 10, 6, 10, 5, 5, 5, 5, 6, 2}};
// Mostly copies and runs: a slowly moving scene.
constexpr Weights kCopies = {{30, 10, 10, 10, 10, 10, 10, 4, 0, 0, 0, 0, 0, 0, 6, 0}};

struct Frame {
  uint32_t row_bytes = 0, rows = 0, w = 0, h = 0;
  bool hi_colour = false;
  std::vector<uint8_t> front, back;
  std::vector<uint8_t> map, data;
  std::vector<uint8_t> mask, words;  // opVideo16
  VideoBuffers Buffers() {
    VideoBuffers b;
    b.front = front.data();
    b.back = back.data();
    b.row_bytes = row_bytes;
    b.buffer_height = rows;
    b.hi_colour = hi_colour;
    return b;
  }
};

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint8_t Byte() { return static_cast<uint8_t>(Uniform(0, 255)); }
  int Pick(const Weights& weights) {
    int total = 0;
    for (int w : weights.type) total += w;
    int r = Uniform(0, total - 1);
    for (int t = 0; t < 16; ++t) {
      if (r < weights.type[t]) return t;
      r -= weights.type[t];
    }
    return 0;
  }

 private:
  std::mt19937 rng_;
};

void InitBuffers(Frame& f, Generator& g, uint32_t width, uint32_t height, bool hi_colour) {
  f.hi_colour = hi_colour;
  f.row_bytes = width * (hi_colour ? 2 : 1);
  f.rows = height;
  f.w = width / 8;
  f.h = height / 8;
  f.front.resize(size_t{f.row_bytes} * f.rows);
  f.back.resize(f.front.size());
  for (size_t i = 0; i < f.front.size(); ++i) {
    // Smooth content, as a picture has.
    f.front[i] = static_cast<uint8_t>((i / 7) ^ (i / f.row_bytes));
    f.back[i] = static_cast<uint8_t>(f.front[i] + g.Uniform(0, 3));
  }
}

bool SourceInside(const Frame& f, int64_t block_offset, int64_t delta) {
  const int64_t src = block_offset + delta;
  const int64_t block_bytes = f.hi_colour ? 16 : 8;
  return src >= 0 && src + 7 * int64_t{f.row_bytes} + block_bytes <= static_cast<int64_t>(f.front.size());
}

// The source offset, in pixels and rows, that byte `b` of a type 2 block
// names; type 3 names the opposite one.
struct Offset {
  int dx, dy;
};
Offset AheadOffset(int b, int type) {
  const int dx = b < 56 ? 8 + b % 7 : -14 + (b - 56) % 29;
  const int dy = b < 56 ? b / 7 : 8 + (b - 56) / 29;
  return type == 3 ? Offset{-dx, -dy} : Offset{dx, dy};
}

// Appends the block data of one 8-bit block; returns the type actually used.
int AppendBlock8(Frame& f, Generator& g, int type, int64_t offset) {
  auto& d = f.data;
  const int64_t rb = f.row_bytes;
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i) d.push_back(g.Byte());
  };
  switch (type) {
    case 2:
    case 3: {
      const int b = g.Uniform(0, 255);
      const auto [dx, dy] = AheadOffset(b, type);
      if (!SourceInside(f, offset, dy * rb + dx)) return 0;
      d.push_back(static_cast<uint8_t>(b));
      return type;
    }
    case 4: {
      const int b = g.Uniform(0, 255);
      if (!SourceInside(f, offset, ((b >> 4) - 8) * rb + (b & 15) - 8)) return 0;
      d.push_back(static_cast<uint8_t>(b));
      return type;
    }
    case 5: {
      const int dx = g.Uniform(-40, 40), dy = g.Uniform(-30, 30);
      if (!SourceInside(f, offset, dy * rb + dx)) return 0;
      d.push_back(static_cast<uint8_t>(dx));
      d.push_back(static_cast<uint8_t>(dy));
      return type;
    }
    case 7: {
      const uint8_t p0 = g.Byte(), p1 = g.Byte();
      d.push_back(p0), d.push_back(p1);
      add(p0 <= p1 ? 8 : 2);
      return type;
    }
    case 8: {
      const uint8_t b0 = g.Byte(), b1 = g.Byte();
      d.push_back(b0), d.push_back(b1);
      add(b0 <= b1 ? 14 : 10);
      return type;
    }
    case 9: {
      const uint8_t c0 = g.Byte(), c1 = g.Byte(), c2 = g.Byte(), c3 = g.Byte();
      d.push_back(c0), d.push_back(c1), d.push_back(c2), d.push_back(c3);
      add(c0 <= c1 && c2 <= c3 ? 16 : c0 <= c1 ? 4 : 8);
      return type;
    }
    case 10: {
      const uint8_t b0 = g.Byte(), b1 = g.Byte();
      d.push_back(b0), d.push_back(b1);
      add(b0 <= b1 ? 30 : 22);
      return type;
    }
    case 11: add(64); return type;
    case 12: add(16); return type;
    case 13: add(4); return type;
    case 14: add(1); return type;
    case 15: add(2); return type;
    default: return type;  // 0, 1
  }
}

Frame MakeFrame8(uint32_t width, uint32_t height, const Weights& weights, int coherence, uint32_t seed) {
  Frame f;
  Generator g(seed);
  int previous = 0;
  auto pick = [&] { return g.Uniform(0, 99) < coherence ? previous : g.Pick(weights); };
  InitBuffers(f, g, width, height, false);
  const uint64_t pairs = uint64_t{f.w / 2} * f.h;
  for (uint64_t n = 0; n < pairs;) {
    const uint64_t r = n / (f.w / 2), p = n % (f.w / 2);
    int left = pick();
    if (left == 6) {
      const uint64_t run = std::min<uint64_t>(g.Uniform(0, 15), pairs - n >= 2 ? pairs - n - 2 : 0);
      if (pairs - n >= 2) {
        f.map.push_back(static_cast<uint8_t>(6 | run << 4));
        n += run + 2;
        continue;
      }
      left = 1;
    }
    int right = pick();
    if (right == 6) right = 1;
    const int64_t offset = int64_t(r) * 8 * f.row_bytes + int64_t(p) * 16;
    const size_t map_at = f.map.size();
    f.map.push_back(0);
    left = AppendBlock8(f, g, left, offset);
    right = AppendBlock8(f, g, right, offset + 8);
    f.map[map_at] = static_cast<uint8_t>(left | right << 4);
    previous = right;
    ++n;
  }
  return f;
}

int AppendBlock16(Frame& f, Generator& g, std::vector<uint8_t>& main, std::vector<uint8_t>& vectors, int type,
                  int64_t offset) {
  const int64_t rb = f.row_bytes;
  auto add = [&](int n) {
    for (int i = 0; i < n; ++i) main.push_back(g.Byte());
  };
  auto colour = [&](bool flag) {
    const uint16_t c = static_cast<uint16_t>(g.Uniform(0, 0x7FFF) | (flag ? 0x8000 : 0));
    main.push_back(static_cast<uint8_t>(c));
    main.push_back(static_cast<uint8_t>(c >> 8));
  };
  const bool flag = g.Uniform(0, 1) == 1;
  switch (type) {
    case 2:
    case 3: {
      const int b = g.Uniform(0, 255);
      const auto [dx, dy] = AheadOffset(b, type);
      if (!SourceInside(f, offset, dy * rb + 2 * dx)) return 0;
      vectors.push_back(static_cast<uint8_t>(b));
      return type;
    }
    case 4: {
      const int b = g.Uniform(0, 255);
      if (!SourceInside(f, offset, ((b >> 4) - 8) * rb + 2 * ((b & 15) - 8))) return 0;
      vectors.push_back(static_cast<uint8_t>(b));
      return type;
    }
    case 5:
    case 6: {
      const int dx = g.Uniform(-40, 40), dy = g.Uniform(-30, type == 6 ? -8 : 30);
      if (!SourceInside(f, offset, dy * rb + 2 * dx)) return 0;
      main.push_back(static_cast<uint8_t>(dx));
      main.push_back(static_cast<uint8_t>(dy));
      return type;
    }
    case 7: colour(flag), colour(false), add(flag ? 2 : 8); return type;
    case 8: {
      colour(flag), colour(false);
      if (!flag) {
        add(2);
        for (int q = 0; q < 3; ++q) colour(false), colour(false), add(2);
      } else {
        add(4);
        colour(g.Uniform(0, 1) == 1), colour(false), add(4);
      }
      return type;
    }
    case 9: {
      const bool flag2 = g.Uniform(0, 1) == 1;
      colour(flag), colour(false), colour(flag2), colour(false);
      add(!flag && !flag2 ? 16 : !flag ? 4 : 8);
      return type;
    }
    case 10:
      colour(flag);
      if (!flag) {
        colour(false), colour(false), colour(false), add(4);
        for (int q = 0; q < 3; ++q) colour(false), colour(false), colour(false), colour(false), add(4);
      } else {
        colour(false), colour(false), colour(false), add(8);
        colour(g.Uniform(0, 1) == 1), colour(false), colour(false), colour(false), add(8);
      }
      return type;
    case 11: add(128); return type;
    case 12: add(32); return type;
    case 13: add(8); return type;
    case 14: add(2); return type;
    default: return type;  // 0, 1, 15
  }
}

Frame MakeFrame16(uint32_t width, uint32_t height, int coherence, uint32_t seed) {
  Frame f;
  Generator g(seed);
  int previous = 0;
  InitBuffers(f, g, width, height, true);
  // Lighter on raw blocks than the 8-bit mix: the vector-stream offset is a
  // u16, so the main stream of a frame stays below 64 KiB.
  constexpr Weights kMixed16 = {{12, 10, 8, 8, 8, 6, 6, 10, 5, 8, 3, 1, 3, 5, 8, 0}};
  std::vector<uint8_t> main, vectors;
  for (uint32_t r = 0; r < f.h; ++r)
    for (uint32_t p = 0; p < f.w / 2; ++p) {
      const int64_t offset = int64_t(r) * 8 * f.row_bytes + int64_t(p) * 32;
      const bool room = main.size() < 0xFFFF - 2 - 2 * 128;
      auto pick = [&] { return !room ? 0 : g.Uniform(0, 99) < coherence ? previous : g.Pick(kMixed16); };
      const int left = AppendBlock16(f, g, main, vectors, pick(), offset);
      const int right = AppendBlock16(f, g, main, vectors, pick(), offset + 16);
      previous = right;
      f.map.push_back(static_cast<uint8_t>(left | right << 4));
    }
  f.data.push_back(static_cast<uint8_t>(2 + main.size()));
  f.data.push_back(static_cast<uint8_t>((2 + main.size()) >> 8));
  f.data.insert(f.data.end(), main.begin(), main.end());
  f.data.insert(f.data.end(), vectors.begin(), vectors.end());
  return f;
}

// Block words of the older records: raw, a copy of the block to the left or
// above, or a nearby block of the previous frame; like block types, the kind
// of a slot keeps its left neighbour's with probability kCoherencePercent.
class OlderWords {
 public:
  OlderWords(Generator& g, uint32_t width, uint32_t block_rows) : g_(g), width_(width), block_rows_(block_rows) {}
  uint16_t Next(uint32_t c, uint32_t r) {
    if (g_.Uniform(0, 99) >= kCoherencePercent) kind_ = g_.Uniform(0, 9);
    const int row = static_cast<int>(width_);
    if (kind_ < 1) return 0;
    if (kind_ < 4 && c > 0) return static_cast<uint16_t>(0x4000 - 8);
    if (kind_ < 6 && r > 0) return static_cast<uint16_t>(0x4000 - 8 * row);
    const int dy = r > 0 && r + 1 < block_rows_ ? g_.Uniform(-3, 3) : 0;
    const int dx = c > 0 && c + 1 < width_ / 8 ? g_.Uniform(-3, 3) : 0;
    return static_cast<uint16_t>(0xC000 + dy * row + dx);
  }

 private:
  Generator& g_;
  uint32_t width_, block_rows_;
  int kind_ = 9;
};

Frame MakeVideo6(uint32_t width, uint32_t height, uint32_t seed) {
  Frame f;
  Generator g(seed);
  InitBuffers(f, g, width, height, false);
  OlderWords words(g, width, f.h);
  std::vector<uint8_t> pixels;
  for (uint32_t r = 0; r < f.h; ++r)
    for (uint32_t c = 0; c < f.w; ++c) {
      const uint16_t word = words.Next(c, r);
      f.data.push_back(static_cast<uint8_t>(word));
      f.data.push_back(static_cast<uint8_t>(word >> 8));
      if (word == 0)
        for (int i = 0; i < 64; ++i) pixels.push_back(g.Byte());
    }
  f.data.insert(f.data.end(), pixels.begin(), pixels.end());
  return f;
}

Frame MakeVideo16(uint32_t width, uint32_t height, uint32_t seed) {
  Frame f;
  Generator g(seed);
  InitBuffers(f, g, width, height, false);
  OlderWords words(g, width, f.h);
  uint16_t current = 0;
  int bits = 0;
  auto flush = [&]() {
    current = static_cast<uint16_t>(current | (1u << (15 - bits)));  // terminator
    f.mask.push_back(static_cast<uint8_t>(current));
    f.mask.push_back(static_cast<uint8_t>(current >> 8));
    current = 0;
    bits = 0;
  };
  bool changed = false;  // 40% of the blocks change, in regions
  for (uint32_t r = 0; r < f.h; ++r)
    for (uint32_t c = 0; c < f.w; ++c) {
      if (g.Uniform(0, 99) >= kCoherencePercent) changed = g.Uniform(0, 9) < 4;
      if (changed) current = static_cast<uint16_t>(current | (1u << (15 - bits)));
      if (++bits == 15) flush();
      if (!changed) continue;
      const uint16_t word = words.Next(c, r);
      f.words.push_back(static_cast<uint8_t>(word));
      f.words.push_back(static_cast<uint8_t>(word >> 8));
      if (word == 0)
        for (int i = 0; i < 64; ++i) f.data.push_back(g.Byte());
    }
  if (bits > 0) flush();
  return f;
}

using Clock = std::chrono::steady_clock;

double Median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// Each iteration times one decode and then one memcpy of the frame's bytes
// from the back buffer into the front one, so both see the same machine
// state. The memcpy only changes pixel values, which cost a decode nothing:
// the map and block data decide its work. Medians of the per-iteration times
// leave out the iterations a noisy machine interrupted. The reported time is
// the decode's.
template <typename Decode>
void Run(benchmark::State& state, Frame& f, Decode decode) {
  const std::vector<uint8_t> initial = f.front;
  std::vector<double> decode_us, memcpy_us;
  for (auto _ : state) {
    const auto start = Clock::now();
    decode();
    benchmark::ClobberMemory();
    const auto decoded = Clock::now();
    std::memcpy(f.front.data(), f.back.data(), f.front.size());
    benchmark::ClobberMemory();
    const auto copied = Clock::now();
    state.SetIterationTime(std::chrono::duration<double>(decoded - start).count());
    decode_us.push_back(std::chrono::duration<double, std::micro>(decoded - start).count());
    memcpy_us.push_back(std::chrono::duration<double, std::micro>(copied - decoded).count());
  }
  f.front = initial;
  const double frame = Median(decode_us), copy = Median(memcpy_us);
  state.counters["frame_us"] = frame;
  state.counters["memcpy_us"] = copy;
  state.counters["x_memcpy"] = copy > 0 ? frame / copy : 0;
  state.counters["data_kB"] = static_cast<double>(f.map.size() + f.data.size() + f.mask.size() + f.words.size()) / 1024;
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(f.front.size()));
}

void BM_DecodeBlocks8(benchmark::State& state, uint32_t width, uint32_t height, const Weights& weights,
                      int coherence) {
  Frame f = MakeFrame8(width, height, weights, coherence, 1234);
  const VideoBuffers b = f.Buffers();
  const ByteSpan map{f.map.data(), f.map.size()}, data{f.data.data(), f.data.size()};
  Run(state, f, [&] { DecodeBlocks8(b, map, data, 0, 0, f.w, f.h, nullptr); });
}

void BM_DecodeBlocks16(benchmark::State& state, uint32_t width, uint32_t height, int coherence) {
  Frame f = MakeFrame16(width, height, coherence, 4321);
  const VideoBuffers b = f.Buffers();
  const ByteSpan map{f.map.data(), f.map.size()}, data{f.data.data(), f.data.size()};
  Run(state, f, [&] { benchmark::DoNotOptimize(DecodeBlocks16(b, map, data, 0, 0, f.w, f.h, nullptr)); });
}

void BM_DecodeVideo6(benchmark::State& state, uint32_t width, uint32_t height) {
  Frame f = MakeVideo6(width, height, 66);
  const VideoBuffers b = f.Buffers();
  const ByteSpan data{f.data.data(), f.data.size()};
  Run(state, f, [&] { DecodeVideo6(b, data, 0, 0, f.w, f.h, nullptr); });
}

void BM_DecodeVideo16(benchmark::State& state, uint32_t width, uint32_t height) {
  Frame f = MakeVideo16(width, height, 1616);
  const VideoBuffers b = f.Buffers();
  const ByteSpan mask{f.mask.data(), f.mask.size()}, words{f.words.data(), f.words.size()},
      data{f.data.data(), f.data.size()};
  Run(state, f, [&] { DecodeVideo16(b, mask, words, data, 0, 0, f.w, f.h, nullptr); });
}

// Five repetitions: read each ratio from its median row (the cv row gives
// its spread within the run).
#define DECODER_BENCHMARK(...) \
  BENCHMARK_CAPTURE(__VA_ARGS__)->UseManualTime()->Repetitions(5)->ReportAggregatesOnly(true)

DECODER_BENCHMARK(BM_DecodeBlocks8, mixed_640x480, 640, 480, kMixed, kCoherencePercent);
DECODER_BENCHMARK(BM_DecodeBlocks8, mixed_320x200, 320, 200, kMixed, kCoherencePercent);
DECODER_BENCHMARK(BM_DecodeBlocks8, mixed_random_640x480, 640, 480, kMixed, 0);
DECODER_BENCHMARK(BM_DecodeBlocks8, copies_640x480, 640, 480, kCopies, kCoherencePercent);
DECODER_BENCHMARK(BM_DecodeBlocks8, copies_320x200, 320, 200, kCopies, kCoherencePercent);
DECODER_BENCHMARK(BM_DecodeBlocks16, mixed_640x480, 640, 480, kCoherencePercent);
DECODER_BENCHMARK(BM_DecodeBlocks16, mixed_random_640x480, 640, 480, 0);
DECODER_BENCHMARK(BM_DecodeVideo6, 640x480, 640, 480);
DECODER_BENCHMARK(BM_DecodeVideo16, 640x480, 640, 480);

}  // namespace

BENCHMARK_MAIN();

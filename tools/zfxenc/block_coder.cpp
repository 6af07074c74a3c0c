#include "tools/zfxenc/block_coder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "decoders/decoders.h"
#include "tools/zfxenc/colour_sums.h"
#include "tools/zfxenc/k_means.h"
#include "tools/zfxenc/sums.h"


namespace zfxenc {
namespace {

// Map nibbles (the decoder's block types).
enum : uint8_t {
  kCopyPrevious = 0,
  kUnchanged = 1,
  kCopyAhead = 2,
  kCopyBehind = 3,
  kCopyPreviousNear = 4,
  kCopyPreviousFar = 5,
  kSkipRun = 6,
  kTwoColour = 7,
  kTwoColourSplit = 8,
  kFourColour = 9,
  kFourColourSplit = 10,
  kRaw = 11,
  kRawDoubled = 12,
  kFourSquares = 13,
  kFill = 14,
  kDither = 15,
};

// An unchanged block mostly joins a skip run, whose one map byte covers up to 34 blocks.
constexpr double kUnchangedBits = 1.0;

struct Rgb {
  int r, g, b;
};

struct BlockSource {
  Rgb px[64];
  Colours4 colours[64];  // px again, as the error sums take them
  alignas(16) int16_t planes[3][64];  // and as red, green and blue planes, for the k-means
  uint8_t target[64];  // nearest palette entry of each pixel
  uint8_t luma[64];
  uint32_t limit_sse;  // the error of `target`: no block type does better
};

struct Candidate {
  uint8_t type = kRaw;
  uint8_t size = 0;
  uint8_t bytes[64];
  uint8_t pixels[64];
  uint32_t sse = UINT32_MAX;
  double cost = 1e300;
  int dx = 0, dy = 0;  // copy vector, for the neighbours' search
};

enum class Order { Any, Le, Gt };

inline int Luma(int r, int g, int b) { return (r * 77 + g * 150 + b * 29) >> 8; }

// The ahead vectors of the front-buffer copies, by byte. The searches
// measure bytes 0 .. 55 in a rectangle 16 x 8 beside the block (its left
// column at kBesideDx, its top row at kBesideDy) and 56 .. 255 in one 32 x 7
// below it from kBelowDx, kBelowDy, both laid in one table; slot[behind][b]
// is the place of byte b's vector (negated, behind) in that table.
constexpr int kBesideDx[2] = {8, -14}, kBesideDy[2] = {0, -7}, kBelowDx = -14, kBelowDy[2] = {8, -14};
constexpr int kBelowAt = 8 * 16, kFrontTableSize = kBelowAt + 7 * 32;
struct AheadVectors {
  int8_t dx[256], dy[256];
  uint16_t slot[2][256];
  constexpr AheadVectors() : dx(), dy(), slot() {
    for (int b = 0; b < 256; ++b) {
      dx[b] = static_cast<int8_t>(b < 56 ? 8 + b % 7 : -14 + (b - 56) % 29);
      dy[b] = static_cast<int8_t>(b < 56 ? b / 7 : 8 + (b - 56) / 29);
      for (int behind = 0; behind < 2; ++behind) {
        const int x = behind ? -dx[b] : dx[b], y = behind ? -dy[b] : dy[b];
        slot[behind][b] = static_cast<uint16_t>(b < 56 ? (y - kBesideDy[behind]) * 16 + x - kBesideDx[behind]
                                                       : kBelowAt + (y - kBelowDy[behind]) * 32 + x - kBelowDx);
      }
    }
  }
};
constexpr AheadVectors kAhead;

// Pixel positions of the regions of the split types, and the cell layouts.
struct Layouts {
  uint8_t all[64];
  uint8_t quadrant[4][16];  // top-left, bottom-left, top-right, bottom-right
  uint8_t left_right[2][32];
  uint8_t top_bottom[2][32];
  uint8_t checker[2][32];   // x + y even, odd
  uint8_t per_pixel[64], square[64], wide[64], tall[64];
  Layouts() {
    int n[2] = {}, t[2] = {}, c[2] = {}, q[4] = {};
    for (int i = 0; i < 64; ++i) {
      const int x = i % 8, y = i / 8;
      all[i] = static_cast<uint8_t>(i);
      const int quad = (x / 4) * 2 + (y / 4);
      quadrant[quad][q[quad]++] = static_cast<uint8_t>(i);
      left_right[x / 4][n[x / 4]++] = static_cast<uint8_t>(i);
      top_bottom[y / 4][t[y / 4]++] = static_cast<uint8_t>(i);
      checker[(x + y) & 1][c[(x + y) & 1]++] = static_cast<uint8_t>(i);
      per_pixel[i] = static_cast<uint8_t>(i);
      square[i] = static_cast<uint8_t>((y / 2) * 4 + x / 2);
      wide[i] = static_cast<uint8_t>(y * 4 + x / 2);
      tall[i] = static_cast<uint8_t>((y / 2) * 8 + x);
    }
  }
};
const Layouts& L() {
  static const Layouts layouts;
  return layouts;
}

class FrameContext {
 public:
  FrameContext(uint32_t width_blocks, uint32_t height_blocks, const Palette& palette, PaletteMapper* mapper,
               const std::array<uint8_t, 256>& luma_table)
      : wb_(width_blocks), hb_(height_blocks), w_(width_blocks * 8), h_(height_blocks * 8), mapper_(mapper),
        luma_table_(luma_table) {
    for (int i = 0; i < 256; ++i) {
      pal4_[i] = {{palette.shown[3 * i], palette.shown[3 * i + 1], palette.shown[3 * i + 2], 0}};
    }
  }

  CodedFrame Run(const Image& source, const std::vector<uint8_t>& nearest, const std::vector<uint8_t>& current_front,
                 const std::vector<uint8_t>& current_back, double lambda, const std::vector<int>& vectors,
                 size_t room);

 private:
  // The error of colour c at each pixel of the block being coded, worked
  // out once per block and colour: the pattern types try the same few
  // colours many times.
  const uint32_t* Dist(const BlockSource& s, uint8_t c) {
    if (dist_stamp_[c] != block_stamp_) {
      dist_stamp_[c] = block_stamp_;
      ColourErrors(s.colours, pal4_[c], dist_[c]);
    }
    return dist_[c];
  }
  uint32_t PatternSse(const BlockSource& s, const uint8_t* pixels) const { return SseOf(s, pixels, 8); }
  uint32_t SseOf(const BlockSource& s, const uint8_t* p, size_t stride) const {
    return BlockError(s.colours, pal4_, p, stride);
  }
  // known: the candidate's error when the caller has it already.
  void Consider(Candidate& c, const BlockSource& s, bool pattern = false, uint32_t known = UINT32_MAX) {
    c.sse = known != UINT32_MAX ? known : pattern ? PatternSse(s, c.pixels) : SseOf(s, c.pixels, 8);
    c.cost = c.sse + lambda_ * (4.0 + 8.0 * c.size);
    if (c.type == kUnchanged) c.cost = c.sse + lambda_ * kUnchangedBits;
    if (c.cost < best_.cost) best_ = c;
  }
  // Whether a candidate of `bits` could still beat the best one.
  bool Worth(double bits, const BlockSource& s) const { return best_.cost > s.limit_sse + lambda_ * bits; }

  uint8_t NearestOfMean(const BlockSource& s, const uint8_t* pos, int n) {
    int r = 0, g = 0, b = 0;
    for (int i = 0; i < n; ++i) {
      r += s.px[pos[i]].r;
      g += s.px[pos[i]].g;
      b += s.px[pos[i]].b;
    }
    return NearestEntry(r, g, b, n);
  }

  // k colours for the pixels `pos` by a few rounds of k-means on the source
  // colours, each centre then taken to its nearest palette entry.
  void Cluster(const BlockSource& s, const uint8_t* pos, int n, int k, uint8_t* colours) {
    // The points as planes: the block's own where `pos` is a run of pixels, else gathered.
    alignas(16) int16_t gathered[3][64], luma[64], key[64];
    bool run = true;
    for (int i = 0; i < n; ++i) run = run && pos[i] == pos[0] + i;
    const int16_t* plane[3];
    for (int c = 0; c < 3; ++c) {
      if (run) {
        plane[c] = s.planes[c] + pos[0];
      } else {
        for (int i = 0; i < n; ++i) gathered[c][i] = s.planes[c][pos[i]];
        plane[c] = gathered[c];
      }
    }
    for (int i = 0; i < n; ++i) luma[i] = s.luma[pos[i]];
    // Start from the darkest and the brightest pixel (and, for four, the
    // pixels nearest a third and two thirds of the way between); the first
    // of equals.
    const int lo = FirstMin(luma, n);
    for (int i = 0; i < n; ++i) key[i] = static_cast<int16_t>(-luma[i]);
    const int hi = FirstMin(key, n);
    int start[4] = {lo, hi, lo, hi};
    if (k == 4) {
      const int l0 = luma[lo], span = luma[hi] - l0;
      for (int i = 0; i < n; ++i) key[i] = static_cast<int16_t>(std::abs(3 * (luma[i] - l0) - span));
      start[1] = FirstMin(key, n);
      for (int i = 0; i < n; ++i) key[i] = static_cast<int16_t>(std::abs(3 * (luma[i] - l0) - 2 * span));
      start[2] = FirstMin(key, n);
      start[3] = hi;
    }
    int centre[4][3];
    for (int j = 0; j < k; ++j) {
      for (int c = 0; c < 3; ++c) centre[j][c] = plane[c][start[j]];
    }
    KMeans(plane[0], plane[1], plane[2], n, k, 2, centre);
    for (int j = 0; j < k; ++j) colours[j] = NearestEntry(centre[j][0], centre[j][1], centre[j][2], 1);
  }

  // The entry for pixels whose components sum to r, g, b over n: the one
  // nearest to their mean, which is also the one of least error over them
  // (the error is n times the distance to the mean, plus what no entry
  // changes). At the finest settings exactly, else near enough and quicker.
  uint8_t NearestEntry(int r, int g, int b, int n) {
    if (!exhaustive_) return mapper_->NearestToCell(r / n, g / n, b / n);
    return mapper_->Nearest((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
  }

  // Assign, then at the finest settings a few rounds of moving each colour to
  // the entry that best serves the pixels that took it, and assigning again,
  // while the error falls. `colours` ends as the colours the pixels use.
  uint32_t Fit(const BlockSource& s, const uint8_t* pos, int n, const uint8_t* cell, int cells, uint8_t* colours,
               int k, uint8_t* pixels) {
    const uint32_t sse = Assign(s, pos, n, cell, cells, colours, k, pixels);
    return exhaustive_ ? Refit(s, pos, n, cell, cells, colours, k, pixels, sse) : sse;
  }
  // Out of line, so that Fit stays small enough to inline with its Assign.
  [[gnu::noinline]] uint32_t Refit(const BlockSource& s, const uint8_t* pos, int n, const uint8_t* cell, int cells,
                                   uint8_t* colours, int k, uint8_t* pixels, uint32_t sse) {
    for (int round = 0; round < 3; ++round) {
      int sum[4][3] = {}, count[4] = {};
      for (int i = 0; i < n; ++i) {
        const int p = pos[i];
        int j = 0;
        while (j + 1 < k && colours[j] != pixels[p]) ++j;
        sum[j][0] += s.px[p].r;
        sum[j][1] += s.px[p].g;
        sum[j][2] += s.px[p].b;
        ++count[j];
      }
      uint8_t next[4];
      bool moved = false;
      for (int j = 0; j < k; ++j) {
        next[j] = count[j] == 0 ? colours[j] : NearestEntry(sum[j][0], sum[j][1], sum[j][2], count[j]);
        moved = moved || next[j] != colours[j];
      }
      if (!moved) break;
      uint8_t trial[64];
      const uint32_t t = Assign(s, pos, n, cell, cells, next, k, trial);
      if (t >= sse) break;
      sse = t;
      std::copy(next, next + k, colours);
      for (int i = 0; i < n; ++i) pixels[pos[i]] = trial[pos[i]];
    }
    return sse;
  }

  // Each cell of the layout (cell[i] for pixel i, `cells` in all, at most 64) takes the
  // colour of `colours` with the least error; pixels[] gets the colour.
  uint32_t Assign(const BlockSource& s, const uint8_t* pos, int n, const uint8_t* cell, int cells,
                  const uint8_t* colours, int k, uint8_t* pixels) {
    const uint32_t* d[4];
    for (int j = 0; j < k; ++j) d[j] = Dist(s, colours[j]);
    uint8_t at[64];
    uint32_t least[64];
    // A cell of one pixel needs no sums: each pixel takes its nearest colour.
    if (cells == 64) {
      FirstLeast(d, k, 64, at, least);
      uint32_t total = 0;
      for (int i = 0; i < n; ++i) {
        const int p = pos[i];
        pixels[p] = colours[at[p]];
        total += least[p];
      }
      return total;
    }
    // The whole block in cells of two or four pixels: the cells' sums a row at a time.
    const Layouts& l = L();
    const bool across = cell == l.square || cell == l.wide, down = cell == l.square || cell == l.tall;
    if (pos == l.all && n == 64 && (across || down) && cells == (across && down ? 16 : 32)) {
      uint32_t sums[4][64];
      const uint32_t* rows[4];
      for (int j = 0; j < k; ++j) {
        PairSums(d[j], across, down, sums[j]);
        rows[j] = sums[j];
      }
      FirstLeast(rows, k, cells, at, least);
      uint32_t total = 0;
      for (int c = 0; c < cells; ++c) total += least[c];
      for (int i = 0; i < 64; ++i) pixels[i] = colours[at[cell[i]]];
      return total;
    }
    uint32_t cost[64][4];
    for (int c = 0; c < cells; ++c) {
      for (int j = 0; j < k; ++j) cost[c][j] = 0;
    }
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < k; ++j) cost[cell[pos[i]]][j] += d[j][pos[i]];
    }
    // Each cell's choice once, not once for each of its pixels.
    uint8_t pick[64];
    for (int c = 0; c < cells; ++c) {
      int best = 0;
      for (int j = 1; j < k; ++j) {
        if (cost[c][j] < cost[c][best]) best = j;
      }
      pick[c] = static_cast<uint8_t>(best);
    }
    uint32_t total = 0;
    for (int i = 0; i < n; ++i) {
      const int best = pick[cell[pos[i]]];
      pixels[pos[i]] = colours[best];
      total += d[best][pos[i]];
    }
    return total;
  }

  // The colours of a pattern in the order its sub-mode needs: the colours
  // used by pixels `pos`, made distinct with entries no pixel uses, then
  // ordered so that the first pair (and the second, for four) compare as asked.
  static std::array<uint8_t, 4> Arrange(const uint8_t* pixels, const uint8_t* pos, int n, int k, Order first,
                                        Order second) {
    // Once k colours are found the rest cannot change the list.
    uint8_t list[4];
    int count = 0;
    const auto listed = [&](int c) {
      bool found = false;
      for (int j = 0; j < count; ++j) found |= list[j] == c;
      return found;
    };
    for (int i = 0; i < n && count < k; ++i) {
      const uint8_t c = pixels[pos[i]];
      if (!listed(c)) list[count++] = c;
    }
    for (int v = 0; count < k && v < 256; ++v) {
      if (!listed(v)) list[count++] = static_cast<uint8_t>(v);
    }
    std::sort(list, list + k);
    std::array<uint8_t, 4> out{list[0], list[1], k > 2 ? list[2] : uint8_t{0}, k > 2 ? list[3] : uint8_t{0}};
    if (first == Order::Gt) std::swap(out[0], out[1]);
    if (k > 2 && second == Order::Gt) std::swap(out[2], out[3]);
    return out;
  }
  // The first slot holding c, else 0; without branches, as the pixels' colours are anyone's guess.
  static int Slot(const std::array<uint8_t, 4>& colours, int k, uint8_t c) {
    int slot = 0;
    for (int j = k - 1; j >= 0; --j) slot = colours[j] == c ? j : slot;
    return slot;
  }

  // before: the frame before's vectors; now: this frame's so far.
  // Whether splitting into top and bottom halves leaves less variation than
  // left and right, so that the split types try only the better split.
  static bool TopBottomSplits(const BlockSource& s) {
    const Layouts& l = L();
    const auto spread = [&](const uint8_t* a, const uint8_t* b) {
      long long total = 0;
      for (const uint8_t* half : {a, b}) {
        long long sum = 0, sq = 0;
        for (int i = 0; i < 32; ++i) {
          sum += s.luma[half[i]];
          sq += s.luma[half[i]] * s.luma[half[i]];
        }
        total += sq * 32 - sum * sum;
      }
      return total;
    };
    return spread(l.top_bottom[0], l.top_bottom[1]) < spread(l.left_right[0], l.left_right[1]);
  }

  // The luma SADs of the block against `plane` at the vectors dx0 .. dx0 +
  // 16 windows - 1 by dy0 .. dy0 + rows - 1, into out[(dy - dy0) * 16 windows
  // + dx - dx0], every one of them a valid source. False where the processor
  // lacks the window sums or a row would leave the plane: the search then
  // measures vector by vector, with the same outcome.
  bool SadRectangle(const BlockSource& s, const std::vector<uint8_t>& plane, long long dest, int dx0, int dy0,
                    int windows, int rows, uint16_t* out) const {
    if (!HasSse41Windows()) return false;
    const long long origin = dest + static_cast<long long>(dy0) * w_ + dx0;
    if (origin < 0 || size_t(origin) + size_t(rows + 6) * w_ + size_t(16 * windows + 8) > plane.size()) return false;
    for (int k = 0; k < windows; ++k) {
      SadWindow16Sse41(s.luma, &plane[size_t(origin) + size_t(16 * k)], w_, rows, out + 16 * k, size_t(16 * windows));
    }
    return true;
  }

  void TryCopies(const BlockSource& s, size_t offset, int bx, int by, const std::vector<int>& before,
                 const std::vector<int>& now);
  void TryPatterns(const BlockSource& s);
  // The colour types from the fewest bits up, while they still pay.
  // False when it stopped short.
  bool Climb(const BlockSource& s);

  uint32_t wb_, hb_, w_, h_;
  PaletteMapper* mapper_;
  const std::array<uint8_t, 256>& luma_table_;
  Colours4 pal4_[256];  // the shown colours
  uint32_t dist_[256][64];
  uint32_t dist_stamp_[256] = {};
  uint32_t block_stamp_ = 0;
  double lambda_ = 1;
  Candidate best_;
  std::vector<uint8_t> front_, back_, front_luma_, back_luma_;
  int global_dx_ = 0, global_dy_ = 0;

 public:
  bool search_front_ = true;
  bool exhaustive_ = false;  // every colour type for every block
};

void FrameContext::TryCopies(const BlockSource& s, size_t offset, int bx, int by, const std::vector<int>& before,
                             const std::vector<int>& now) {
  const size_t size = front_.size();
  const auto valid = [&](long long src) { return src >= 0 && size_t(src) + 7 * size_t{w_} + 8 <= size; };
  const auto copy_from = [&](const std::vector<uint8_t>& buf, long long src, uint8_t type, int dx, int dy,
                             std::initializer_list<uint8_t> bytes) {
    Candidate c;
    c.type = type;
    c.size = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), c.bytes);
    for (int y = 0; y < 8; ++y) std::memcpy(c.pixels + 8 * y, &buf[size_t(src) + y * size_t{w_}], 8);
    c.dx = dx;
    c.dy = dy;
    Consider(c, s);
  };
  const long long row = w_;
  const long long dest = static_cast<long long>(offset);
  uint32_t near_sad = UINT32_MAX;

  // Back buffer, near vectors: every one of the 256, best two by luma.
  if (Worth(12, s)) {
    uint32_t best_sad[2] = {UINT32_MAX, UINT32_MAX};
    int best_v[2] = {-1, -1};
    // Vector v is dx = (v & 15) - 8, dy = (v >> 4) - 8: the table's own order.
    const auto offer = [&](int v, uint32_t sad) {
      if (sad < best_sad[0]) {
        best_sad[1] = best_sad[0];
        best_v[1] = best_v[0];
        best_sad[0] = sad;
        best_v[0] = v;
      } else if (sad < best_sad[1]) {
        best_sad[1] = sad;
        best_v[1] = v;
      }
    };
    alignas(16) uint16_t table[256];
    if (SadRectangle(s, back_luma_, dest, -8, -8, 1, 16, table)) {
      for (int v = 0; v < 256; ++v) offer(v, table[v]);
    } else {
      for (int v = 0; v < 256; ++v) {
        const int dx = (v & 15) - 8, dy = (v >> 4) - 8;
        const long long src = dest + dy * row + dx;
        if (valid(src)) offer(v, Sad8x8(s.luma, 8, &back_luma_[size_t(src)], w_, best_sad[1]));
      }
    }
    near_sad = best_sad[0];
    for (int v : best_v) {
      if (v < 0) continue;
      const int dx = (v & 15) - 8, dy = (v >> 4) - 8;
      copy_from(back_, dest + dy * row + dx, kCopyPreviousNear, dx, dy, {static_cast<uint8_t>(v)});
    }
  }
  // Front buffer, ahead and behind vectors: all 256 of each, unless the
  // previous frame already holds the block within a shade a pixel. While the
  // frame before found little use for them, only every fourth block looks.
  if (Worth(12, s) && near_sad > 64 && (search_front_ || (bx + by) % 4 == 0)) {
    for (int behind = 0; behind < 2; ++behind) {
      uint32_t best_sad = UINT32_MAX;
      int best_v = -1;
      alignas(16) uint16_t table[kFrontTableSize];
      if (SadRectangle(s, front_luma_, dest, kBesideDx[behind], kBesideDy[behind], 1, 8, table) &&
          SadRectangle(s, front_luma_, dest, kBelowDx, kBelowDy[behind], 2, 7, table + kBelowAt)) {
        const uint16_t* slot = kAhead.slot[behind];
        for (int v = 0; v < 256; ++v) {
          const uint32_t sad = table[slot[v]];
          if (sad < best_sad) {
            best_sad = sad;
            best_v = v;
          }
        }
      } else {
        for (int v = 0; v < 256; ++v) {
          const int dx = behind ? -kAhead.dx[v] : kAhead.dx[v], dy = behind ? -kAhead.dy[v] : kAhead.dy[v];
          const long long src = dest + dy * row + dx;
          if (!valid(src)) continue;
          const uint32_t sad = Sad8x8(s.luma, 8, &front_luma_[size_t(src)], w_, best_sad);
          if (sad < best_sad) {
            best_sad = sad;
            best_v = v;
          }
        }
      }
      if (best_v < 0) continue;
      const int dx = behind ? -kAhead.dx[best_v] : kAhead.dx[best_v];
      const int dy = behind ? -kAhead.dy[best_v] : kAhead.dy[best_v];
      copy_from(front_, dest + dy * row + dx, behind ? kCopyBehind : kCopyAhead, 0, 0,
                {static_cast<uint8_t>(best_v)});
    }
  }
  // Back buffer, far vectors (-128 .. 127): around the frame's global motion,
  // the neighbours' vectors and this block's vector of the frame before.
  if (Worth(20, s)) {
    int centres[6][2] = {{global_dx_, global_dy_}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    int n = 1;
    const auto add = [&](const std::vector<int>& vectors, int index) {
      if (index < 0 || vectors[size_t(index) * 2] == INT_MIN) return;
      centres[n][0] = vectors[size_t(index) * 2];
      centres[n][1] = vectors[size_t(index) * 2 + 1];
      ++n;
    };
    const int here = by * static_cast<int>(wb_) + bx;
    if (bx > 0) add(now, here - 1);
    if (by > 0) add(now, here - static_cast<int>(wb_));
    if (by > 0 && bx + 1 < static_cast<int>(wb_)) add(now, here - static_cast<int>(wb_) + 1);
    add(before, here);
    uint32_t best_sad = UINT32_MAX;
    int best_dx = 0, best_dy = 0;
    for (int c = 0; c < n; ++c) {
      const int radius = c == 0 ? 4 : 1;
      for (int dy = centres[c][1] - radius; dy <= centres[c][1] + radius; ++dy) {
        for (int dx = centres[c][0] - radius; dx <= centres[c][0] + radius; ++dx) {
          if (dx < -128 || dx > 127 || dy < -128 || dy > 127) continue;
          const long long src = dest + dy * row + dx;
          if (!valid(src)) continue;
          const uint32_t sad = Sad8x8(s.luma, 8, &back_luma_[size_t(src)], w_, best_sad);
          if (sad < best_sad) {
            best_sad = sad;
            best_dx = dx;
            best_dy = dy;
          }
        }
      }
    }
    if (best_sad != UINT32_MAX) {
      copy_from(back_, dest + best_dy * row + best_dx, kCopyPreviousFar, best_dx, best_dy,
                {static_cast<uint8_t>(static_cast<int8_t>(best_dx)), static_cast<uint8_t>(static_cast<int8_t>(best_dy))});
    }
  }
}

bool FrameContext::Climb(const BlockSource& s) {
  const Layouts& l = L();
  Candidate c;
  // The types are tried from the fewest bits up; the climb ends once three
  // steps in a row bring nothing better.
  int stalls = 0;
  double last_cost = best_.cost;
  const auto climbing = [&]() {
    stalls = best_.cost < last_cost ? 0 : stalls + 1;
    last_cost = best_.cost;
    return stalls < 4 || exhaustive_;
  };
  // Fill and Dither.
  if (Worth(12, s)) {
    c.type = kFill;
    c.size = 1;
    c.bytes[0] = NearestOfMean(s, l.all, 64);
    std::memset(c.pixels, c.bytes[0], 64);
    Consider(c, s, true);
  }
  if (Worth(20, s)) {
    c.type = kDither;
    c.size = 2;
    c.bytes[0] = NearestOfMean(s, l.checker[0], 32);
    c.bytes[1] = NearestOfMean(s, l.checker[1], 32);
    for (int i = 0; i < 64; ++i) c.pixels[i] = c.bytes[((i % 8) + (i / 8)) & 1];
    Consider(c, s, true);
  }
  if (Worth(36, s)) {
    c.type = kFourSquares;
    c.size = 4;
    // Data order top-left, top-right, bottom-left, bottom-right; quadrant q is
    // top-left, bottom-left, top-right, bottom-right.
    static constexpr int kQuadrantOfSquare[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) c.bytes[k] = NearestOfMean(s, l.quadrant[kQuadrantOfSquare[k]], 16);
    for (int i = 0; i < 64; ++i) c.pixels[i] = c.bytes[(i / 32) * 2 + (i % 8) / 4];
    Consider(c, s, true);
  }
  if (!climbing()) return false;
  // Two colours over the block: 2 x 2 squares and per pixel.
  if (Worth(36, s)) {
    uint8_t colours[2];
    Cluster(s, l.all, 64, 2, colours);
    if (colours[0] != colours[1]) {
      c.type = kTwoColour;
      c.size = 4;
      const uint32_t sse = Fit(s, l.all, 64, l.square, 16, colours, 2, c.pixels);
      const auto p = Arrange(c.pixels, l.all, 64, 2, Order::Gt, Order::Any);
      c.bytes[0] = p[0];
      c.bytes[1] = p[1];
      uint32_t bits = 0;
      for (int i = 0; i < 16; ++i) bits |= uint32_t(c.pixels[(i / 4) * 16 + (i % 4) * 2] == p[1]) << i;
      c.bytes[2] = static_cast<uint8_t>(bits);
      c.bytes[3] = static_cast<uint8_t>(bits >> 8);
      Consider(c, s, true, sse);
    }
    if (Worth(84, s)) {
      c.type = kTwoColour;
      c.size = 10;
      const uint32_t sse = Fit(s, l.all, 64, l.per_pixel, 64, colours, 2, c.pixels);
      const auto p = Arrange(c.pixels, l.all, 64, 2, Order::Le, Order::Any);
      c.bytes[0] = p[0];
      c.bytes[1] = p[1];
      for (int y = 0; y < 8; ++y) {
        uint8_t b = 0;
        for (int x = 0; x < 8; ++x) b |= uint8_t((c.pixels[y * 8 + x] == p[1]) << x);
        c.bytes[2 + y] = b;
      }
      Consider(c, s, true, sse);
    }
  }
  if (!climbing()) return false;
  // Four colours over the block: squares, wide and tall cells, per pixel.
  if (Worth(68, s)) {
    uint8_t colours[4];
    Cluster(s, l.all, 64, 4, colours);
    struct Mode {
      const uint8_t* cell;
      int cells;
      Order first, second;
      uint8_t size;
      double bits;
    };
    const Mode modes[4] = {{l.square, 16, Order::Le, Order::Gt, 8, 68},
                           {l.wide, 32, Order::Gt, Order::Le, 12, 100},
                           {l.tall, 32, Order::Gt, Order::Gt, 12, 100},
                           {l.per_pixel, 64, Order::Le, Order::Le, 20, 164}};
    for (const Mode& m : modes) {
      if (!Worth(m.bits, s)) continue;
      c.type = kFourColour;
      c.size = m.size;
      uint8_t fitted[4] = {colours[0], colours[1], colours[2], colours[3]};
      const uint32_t sse = Fit(s, l.all, 64, m.cell, m.cells, fitted, 4, c.pixels);
      const auto p = Arrange(c.pixels, l.all, 64, 4, m.first, m.second);
      std::copy(p.begin(), p.end(), c.bytes);
      uint8_t* pattern = c.bytes + 4;
      std::memset(pattern, 0, 16);
      const auto field = [&](int x, int y) { return Slot(p, 4, c.pixels[y * 8 + x]); };
      if (m.cell == l.square) {
        for (int j = 0; j < 4; ++j) {
          for (int f = 0; f < 4; ++f) pattern[j] |= uint8_t(field(2 * f, 2 * j) << (2 * f));
        }
      } else if (m.cell == l.wide) {
        for (int y = 0; y < 8; ++y) {
          for (int f = 0; f < 4; ++f) pattern[y] |= uint8_t(field(2 * f, y) << (2 * f));
        }
      } else if (m.cell == l.tall) {
        for (int j = 0; j < 4; ++j) {
          for (int f = 0; f < 4; ++f) {
            pattern[2 * j] |= uint8_t(field(f, 2 * j) << (2 * f));
            pattern[2 * j + 1] |= uint8_t(field(4 + f, 2 * j) << (2 * f));
          }
        }
      } else {
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8; ++x) pattern[2 * y + x / 4] |= uint8_t(field(x, y) << (2 * (x % 4)));
        }
      }
      Consider(c, s, true, sse);
    }
  }
  if (!climbing()) return false;
  // Two colours a half: left and right, or top and bottom.
  const bool top_bottom = TopBottomSplits(s);
  if (Worth(100, s)) {
    c.type = kTwoColourSplit;
    c.size = 12;
    uint32_t sse = 0;
    for (int h = 0; h < 2; ++h) {
      const uint8_t* pos = top_bottom ? l.top_bottom[h] : l.left_right[h];
      uint8_t colours[2];
      Cluster(s, pos, 32, 2, colours);
      sse += Fit(s, pos, 32, l.per_pixel, 64, colours, 2, c.pixels);
      // The first half's a > b picks halves; the second's order picks the split.
      const Order order = h == 0 ? Order::Gt : (top_bottom ? Order::Gt : Order::Le);
      const auto p = Arrange(c.pixels, pos, 32, 2, order, Order::Any);
      uint32_t bits = 0;
      for (int i = 0; i < 32; ++i) {
        const int x = top_bottom ? i % 8 : 4 * h + i % 4, y = top_bottom ? 4 * h + i / 8 : i / 4;
        bits |= uint32_t(c.pixels[y * 8 + x] == p[1]) << i;
      }
      uint8_t* out = c.bytes + 6 * h;
      out[0] = p[0];
      out[1] = p[1];
      for (int k = 0; k < 4; ++k) out[2 + k] = static_cast<uint8_t>(bits >> (8 * k));
    }
    Consider(c, s, true, sse);
  }
  if (!climbing()) return false;
  // Two colours a quadrant.
  if (Worth(132, s)) {
    c.type = kTwoColourSplit;
    c.size = 16;
    uint32_t sse = 0;
    for (int q = 0; q < 4; ++q) {
      uint8_t colours[2];
      Cluster(s, l.quadrant[q], 16, 2, colours);
      sse += Fit(s, l.quadrant[q], 16, l.per_pixel, 64, colours, 2, c.pixels);
      // Only the first quadrant's order picks the quadrant mode.
      const auto p = Arrange(c.pixels, l.quadrant[q], 16, 2, q == 0 ? Order::Le : Order::Any, Order::Any);
      const int x0 = 4 * (q / 2), y0 = 4 * (q % 2);
      uint32_t bits = 0;
      for (int i = 0; i < 16; ++i) bits |= uint32_t(c.pixels[(y0 + i / 4) * 8 + x0 + i % 4] == p[1]) << i;
      uint8_t* out = c.bytes + 4 * q;
      out[0] = p[0];
      out[1] = p[1];
      out[2] = static_cast<uint8_t>(bits);
      out[3] = static_cast<uint8_t>(bits >> 8);
    }
    Consider(c, s, true, sse);
  }
  if (!climbing()) return false;
  // 16 pixels, each drawn as a 2 x 2 square.
  if (Worth(132, s)) {
    c.type = kRawDoubled;
    c.size = 16;
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) {
        const uint8_t pos[4] = {uint8_t(16 * j + 2 * i), uint8_t(16 * j + 2 * i + 1), uint8_t(16 * j + 8 + 2 * i),
                                uint8_t(16 * j + 9 + 2 * i)};
        c.bytes[4 * j + i] = NearestOfMean(s, pos, 4);
        for (uint8_t p : pos) c.pixels[p] = c.bytes[4 * j + i];
      }
    }
    Consider(c, s, true);
  }
  if (!climbing()) return false;
  // Four colours a half.
  if (Worth(196, s)) {
    c.type = kFourColourSplit;
    c.size = 24;
    uint32_t sse = 0;
    for (int h = 0; h < 2; ++h) {
      const uint8_t* pos = top_bottom ? l.top_bottom[h] : l.left_right[h];
      uint8_t colours[4];
      Cluster(s, pos, 32, 4, colours);
      sse += Fit(s, pos, 32, l.per_pixel, 64, colours, 4, c.pixels);
      const Order order = h == 0 ? Order::Gt : (top_bottom ? Order::Gt : Order::Le);
      const auto p = Arrange(c.pixels, pos, 32, 4, order, Order::Any);
      uint8_t* out = c.bytes + 12 * h;
      std::copy(p.begin(), p.end(), out);
      uint8_t* pattern = out + 4;
      std::memset(pattern, 0, 8);
      for (int k = 0; k < 8; ++k) {
        for (int f = 0; f < 4; ++f) {
          if (top_bottom) {
            const int y = 4 * h + k / 2, x = (k % 2) * 4 + f;
            pattern[k] |= uint8_t(Slot(p, 4, c.pixels[y * 8 + x]) << (2 * f));
          } else {
            const int y = k, x = 4 * h + f;
            pattern[k] |= uint8_t(Slot(p, 4, c.pixels[y * 8 + x]) << (2 * f));
          }
        }
      }
    }
    Consider(c, s, true, sse);
  }
  if (!climbing()) return false;
  // Four colours a quadrant.
  if (Worth(260, s)) {
    c.type = kFourColourSplit;
    c.size = 32;
    uint32_t sse = 0;
    for (int q = 0; q < 4; ++q) {
      uint8_t colours[4];
      Cluster(s, l.quadrant[q], 16, 4, colours);
      sse += Fit(s, l.quadrant[q], 16, l.per_pixel, 64, colours, 4, c.pixels);
      const auto p = Arrange(c.pixels, l.quadrant[q], 16, 4, q == 0 ? Order::Le : Order::Any, Order::Any);
      uint8_t* out = c.bytes + 8 * q;
      std::copy(p.begin(), p.end(), out);
      const int x0 = 4 * (q / 2), y0 = 4 * (q % 2);
      for (int k = 0; k < 4; ++k) {
        uint8_t b = 0;
        for (int f = 0; f < 4; ++f) b |= uint8_t(Slot(p, 4, c.pixels[(y0 + k) * 8 + x0 + f]) << (2 * f));
        out[4 + k] = b;
      }
    }
    Consider(c, s, true, sse);
  }
  return climbing();
}

void FrameContext::TryPatterns(const BlockSource& s) {
  // At the finest settings the climb goes to the top: the pixels as they
  // are, the best a block can be.
  if (!Climb(s) && !exhaustive_) return;
  Candidate c;
  if (Worth(516, s)) {
    c.type = kRaw;
    c.size = 64;
    std::memcpy(c.bytes, s.target, 64);
    std::memcpy(c.pixels, s.target, 64);
    Consider(c, s, true);
  }
}


CodedFrame FrameContext::Run(const Image& source, const std::vector<uint8_t>& nearest,
                             const std::vector<uint8_t>& current_front, const std::vector<uint8_t>& current_back,
                             double lambda, const std::vector<int>& vectors_in, size_t room) {
  lambda_ = lambda;
  const size_t n = size_t{w_} * h_;
  std::vector<uint8_t> source_luma(n);
  for (size_t i = 0; i < n; ++i) {
    source_luma[i] = static_cast<uint8_t>(Luma(source.rgb[3 * i], source.rgb[3 * i + 1], source.rgb[3 * i + 2]));
  }
  std::vector<uint8_t> shown_luma(n), other_luma(n);
  for (size_t i = 0; i < n; ++i) {
    shown_luma[i] = luma_table_[current_front[i]];
    other_luma[i] = luma_table_[current_back[i]];
  }
  // Exchange unless most of the picture stands still: then unchanged blocks
  // (skip runs) are cheaper than copies from the back buffer.
  uint32_t still = 0;
  for (uint32_t by = 0; by < hb_; ++by) {
    for (uint32_t bx = 0; bx < wb_; ++bx) {
      const size_t at = size_t{by} * 8 * w_ + bx * 8;
      if (Sad8x8(&source_luma[at], w_, &shown_luma[at], w_) < 2 * 64) ++still;
    }
  }
  CodedFrame out;
  out.exchange = still * 2 < wb_ * hb_;
  front_ = out.exchange ? current_back : current_front;
  back_ = out.exchange ? current_front : current_back;
  front_luma_ = out.exchange ? other_luma : shown_luma;
  back_luma_ = out.exchange ? shown_luma : other_luma;

  // Global motion against the back buffer, on pictures shrunk 8 times, over
  // the whole far range.
  {
    const uint32_t sw = wb_, sh = hb_;
    // Sums of 64 lumas, at most 16320: 16 bits hold them.
    std::vector<uint16_t> a(size_t{sw} * sh), b(size_t{sw} * sh);
    for (uint32_t y = 0; y < h_; ++y) {
      for (uint32_t x = 0; x < w_; ++x) {
        a[(y / 8) * sw + x / 8] = static_cast<uint16_t>(a[(y / 8) * sw + x / 8] + source_luma[size_t{y} * w_ + x]);
        b[(y / 8) * sw + x / 8] = static_cast<uint16_t>(b[(y / 8) * sw + x / 8] + back_luma_[size_t{y} * w_ + x]);
      }
    }
    long long best = LLONG_MAX;
    global_dx_ = global_dy_ = 0;
    for (int dy = -16; dy <= 15; ++dy) {
      for (int dx = -16; dx <= 15; ++dx) {
        long long sum = 0, count = 0;
        const int x0 = std::max(0, -dx), x1 = std::min(static_cast<int>(sw), static_cast<int>(sw) - dx);
        if (x1 > x0) {
          for (int y = std::max(0, -dy); y < static_cast<int>(sh) && y + dy < static_cast<int>(sh); ++y) {
            sum += static_cast<long long>(SumAbsDiff16(&a[size_t(y) * sw + size_t(x0)],
                                                       &b[size_t(y + dy) * sw + size_t(x0 + dx)], size_t(x1 - x0)));
            count += x1 - x0;
          }
        }
        // Offsets that leave less than half the picture overlapping say little.
        if (count * 2 < static_cast<long long>(sw) * sh) continue;
        const long long score = sum * 1024 / count + (dx == 0 && dy == 0 ? 0 : 64);
        if (score < best) {
          best = score;
          global_dx_ = dx * 8;
          global_dy_ = dy * 8;
        }
      }
    }
  }

  std::vector<uint8_t> nibbles;
  nibbles.reserve(size_t{wb_} * hb_);
  out.data.reserve(n / 4);
  std::vector<int> next_vectors(size_t{wb_} * hb_ * 2, INT_MIN);
  const std::vector<int>& vectors = vectors_in.size() == next_vectors.size() ? vectors_in : next_vectors;
  BlockSource s;
  for (uint32_t by = 0; by < hb_; ++by) {
    // Keeps the frame within `room` in one pass: while the rows so far
    // foretell a frame too large, the rest is coded coarser.
    if (by >= 4 && room != SIZE_MAX) {
      const double so_far = double(out.data.size()) + double(nibbles.size()) / 2;
      const double projected = so_far * hb_ / by;
      if (projected > double(room) * 0.95) {
        lambda_ = std::min(lambda_ * 1.08, lambda * 64);
        out.coarsened = true;
      } else if (projected < double(room) * 0.8 && lambda_ > lambda) {
        lambda_ = std::max(lambda, lambda_ / 1.08);
      }
    }
    for (uint32_t bx = 0; bx < wb_; ++bx) {
      const size_t offset = size_t{by} * 8 * w_ + bx * 8;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          const size_t at = offset + size_t(y) * w_ + x;
          s.px[y * 8 + x] = {source.rgb[3 * at], source.rgb[3 * at + 1], source.rgb[3 * at + 2]};
          s.colours[y * 8 + x] = {{source.rgb[3 * at], source.rgb[3 * at + 1], source.rgb[3 * at + 2], 0}};
          for (int c = 0; c < 3; ++c) s.planes[c][y * 8 + x] = source.rgb[3 * at + size_t(c)];
          s.target[y * 8 + x] = nearest[at];
          s.luma[y * 8 + x] = source_luma[at];
        }
      }
      s.limit_sse = SseOf(s, s.target, 8);

      ++block_stamp_;
      best_ = Candidate{};
      Candidate c;
      c.type = kUnchanged;
      c.size = 0;
      for (int y = 0; y < 8; ++y) std::memcpy(c.pixels + 8 * y, &front_[offset + size_t(y) * w_], 8);
      Consider(c, s);
      // An exact match needs no search.
      if (std::memcmp(c.pixels, s.target, 64) != 0) {
        c.type = kCopyPrevious;
        for (int y = 0; y < 8; ++y) std::memcpy(c.pixels + 8 * y, &back_[offset + size_t(y) * w_], 8);
        Consider(c, s);
        TryCopies(s, offset, static_cast<int>(bx), static_cast<int>(by), vectors, next_vectors);
        TryPatterns(s);
      }
      // The block is now what the decoder will have drawn; later copies see it.
      for (int y = 0; y < 8; ++y) {
        std::memcpy(&front_[offset + size_t(y) * w_], best_.pixels + 8 * y, 8);
        for (int x = 0; x < 8; ++x) front_luma_[offset + size_t(y) * w_ + x] = luma_table_[best_.pixels[8 * y + x]];
      }
      nibbles.push_back(best_.type);
      out.data.insert(out.data.end(), best_.bytes, best_.bytes + best_.size);
      const size_t here = size_t{by} * wb_ + bx;
      if (best_.type == kCopyPrevious || best_.type == kCopyPreviousNear || best_.type == kCopyPreviousFar) {
        next_vectors[2 * here] = best_.dx;
        next_vectors[2 * here + 1] = best_.dy;
      }
      ++out.type_counts[best_.type];
    }
  }

  // Pairs of unchanged blocks in a row become skip runs of 2 to 17 pairs.
  const size_t pairs = nibbles.size() / 2;
  for (size_t p = 0; p < pairs;) {
    size_t run = 0;
    while (p + run < pairs && nibbles[2 * (p + run)] == kUnchanged && nibbles[2 * (p + run) + 1] == kUnchanged) ++run;
    if (run >= 2) {
      const size_t take = std::min<size_t>(run, 17);
      out.map.push_back(static_cast<uint8_t>(kSkipRun | (take - 2) << 4));
      out.type_counts[kUnchanged] -= static_cast<uint32_t>(2 * take);
      out.type_counts[kSkipRun] += static_cast<uint32_t>(2 * take);
      p += take;
      continue;
    }
    out.map.push_back(static_cast<uint8_t>(nibbles[2 * p] | nibbles[2 * p + 1] << 4));
    ++p;
  }
  out.predicted = std::move(front_);
  out.vectors = std::move(next_vectors);
  return out;
}

}  // namespace

BlockCoder::BlockCoder(uint32_t width_blocks, uint32_t height_blocks)
    : width_blocks_(width_blocks), height_blocks_(height_blocks), width_(width_blocks * 8),
      height_(height_blocks * 8) {
  for (auto& b : buffers_) b.assign(size_t{width_} * height_, 0);
}

void BlockCoder::SetPalette(const Palette& palette) {
  palette_ = palette;
  for (int i = 0; i < 256; ++i) {
    luma_[i] = static_cast<uint8_t>(Luma(palette.shown[3 * i], palette.shown[3 * i + 1], palette.shown[3 * i + 2]));
  }
  mapper_ = std::make_unique<PaletteMapper>(palette);
}

CodedFrame BlockCoder::Code(const Image& source, const std::vector<uint8_t>& nearest, double lambda, size_t room,
                            bool every_type) {
  FrameContext context(width_blocks_, height_blocks_, palette_, mapper_.get(), luma_);
  context.search_front_ = front_copies_ * 100 >= uint64_t{width_blocks_} * height_blocks_;
  context.exhaustive_ = every_type || lambda <= kExhaustiveLambda;
  return context.Run(source, nearest, buffers_[front_], buffers_[1 - front_], lambda, vectors_, room);
}

bool BlockCoder::Commit(const CodedFrame& frame) {
  if (frame.exchange) front_ = 1 - front_;
  vectors_ = frame.vectors;
  front_copies_ = frame.type_counts[kCopyAhead] + frame.type_counts[kCopyBehind];
  VideoBuffers buffers;
  buffers.front = buffers_[front_].data();
  buffers.back = buffers_[1 - front_].data();
  buffers.row_bytes = width_;
  buffers.buffer_height = height_;
  DecodeBlocks8(buffers, ByteSpan{frame.map.data(), frame.map.size()}, ByteSpan{frame.data.data(), frame.data.size()},
                0, 0, width_blocks_, height_blocks_, nullptr);
  return buffers_[front_] == frame.predicted;
}

}  // namespace zfxenc

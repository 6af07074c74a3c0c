// The encoder: pictures (and optionally sound) in, one movie out.
//
// Two passes over the pictures. The first checks them, finds the cuts and
// collects each scene's colours; the second codes every frame against the
// decoder's exact state and writes one chunk a frame: the frame's sound
// (leading the video by kSoundLead records), opSyncFrame, the scene's palette
// on its first frame, the decoding map, the video record and opShowFrame.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/zfxenc/image.h"
#include "tools/zfxenc/palette.h"
#include "tools/zfxenc/wav.h"

namespace zfxenc {

inline constexpr uint32_t kMaxWidth = 640;
inline constexpr uint32_t kMaxHeight = 480;
inline constexpr uint32_t kSoundLead = 2;

struct EncoderOptions {
  // opCreateTimer: microseconds a tick and ticks a frame (8341 x 8 is 14.98
  // frames per second, 4170 x 8 is 29.97).
  uint32_t timer_rate = 8341;
  uint16_t timer_subdivision = 8;
  int quality = 70;                // 1 (smallest) to 100 (best)
  uint32_t bytes_per_second = 0;   // 0: no target
  bool compress_sound = true;
  bool dither = false;
};

// The pictures, by index; `name` is what messages call picture `index`.
struct FrameSource {
  size_t count = 0;
  std::function<bool(size_t index, Image* image, std::string* error)> read;
  std::function<std::string(size_t index)> name;
};

struct EncodeResult {
  bool ok = false;
  std::string subject;  // the file a failure is about
  std::string reason;
  size_t frames = 0;
  size_t scenes = 0;
  uint64_t bytes = 0;
  uint64_t video_bytes = 0;          // map and block data of all frames
  size_t prediction_mismatches = 0;  // frames where the decoder differed from the coder (never expected)
  std::array<uint64_t, 16> type_counts{};
  bool padded = false;
  uint32_t width = 0, height = 0;    // of the movie, after padding
};

struct EncoderHooks {
  // A picture was padded to the block grid (called once, before coding).
  std::function<void(uint32_t from_w, uint32_t from_h, uint32_t to_w, uint32_t to_h)> padded;
  // After each frame: what a decoder shows and the palette it is shown with.
  std::function<void(size_t frame, const std::vector<uint8_t>& pixels, const Palette& palette)> frame_done;
  // Progress: frames done of all, in pass 1 and 2.
  std::function<void(int pass, size_t done, size_t total)> progress;
};

// The lambda a quality setting stands for: the bits one unit of squared error is worth.
double LambdaForQuality(int quality);

// Writes the movie to `out` (the caller owns and closes it). `sound` may be null.
EncodeResult Encode(const FrameSource& frames, const Sound* sound, const EncoderOptions& options, std::FILE* out,
                    const EncoderHooks& hooks = {});

}  // namespace zfxenc

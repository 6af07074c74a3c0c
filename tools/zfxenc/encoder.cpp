#include "tools/zfxenc/encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <climits>
#include <memory>
#include <utility>

#include "base/le_bytes.h"
#include "tools/zfxenc/block_coder.h"
#include "engine/record_types.h"
#include "tools/zfxenc/movie_writer.h"
#include "tools/moviebuilder/sound_payload.h"

namespace zfxenc {
namespace {

// A cut: the pictures, shrunk to one colour per block, differ this much on
// average (per component, 0 to 255).
constexpr int kCutDifference = 28;

std::vector<uint8_t> Thumbnail(const Image& image, uint32_t cells_w, uint32_t cells_h) {
  std::vector<uint32_t> sum(size_t{cells_w} * cells_h * 3), count(size_t{cells_w} * cells_h);
  for (uint32_t y = 0; y < image.height; ++y) {
    for (uint32_t x = 0; x < image.width; ++x) {
      const size_t cell = size_t{y / 8} * cells_w + x / 8;
      for (int k = 0; k < 3; ++k) sum[3 * cell + k] += image.rgb[(size_t{y} * image.width + x) * 3 + k];
      ++count[cell];
    }
  }
  std::vector<uint8_t> out(sum.size());
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(sum[i] / std::max<uint32_t>(1, count[i / 3]));
  return out;
}

// Colours in 4 x 4 x 4 bins, for telling when a scene's colours have drifted
// away from those its palette was made for (a cross-fade, a slow change).
std::array<uint32_t, 64> ColourBins(const std::vector<uint8_t>& thumbnail) {
  std::array<uint32_t, 64> bins{};
  for (size_t i = 0; i + 2 < thumbnail.size(); i += 3) {
    ++bins[size_t(thumbnail[i] >> 6) << 4 | size_t(thumbnail[i + 1] >> 6) << 2 | size_t(thumbnail[i + 2] >> 6)];
  }
  return bins;
}

// Over a quarter of the colours have moved to other bins.
bool HasDrifted(const std::array<uint32_t, 64>& a, const std::array<uint32_t, 64>& b) {
  uint64_t moved = 0, total = 0;
  for (size_t i = 0; i < 64; ++i) {
    moved += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    total += a[i];
  }
  return moved > total / 2;
}

bool IsCut(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  uint64_t d = 0;
  for (size_t i = 0; i < a.size(); ++i) d += static_cast<uint64_t>(std::abs(int{a[i]} - int{b[i]}));
  return d > uint64_t{kCutDifference} * a.size();
}

// The sound of each record: whole sample frames from the record's start time
// to the next record's.
class SoundTrack {
 public:
  SoundTrack(const Sound& sound, const EncoderOptions& options)
      : sound_(sound), frame_us_(uint64_t{options.timer_rate} * options.timer_subdivision),
        compressed_(options.compress_sound), out_bits_(options.compress_sound ? 16 : sound.bits) {}

  uint16_t Flags() const {
    return static_cast<uint16_t>((sound_.channels == 2 ? 1 : 0) | (out_bits_ == 16 ? 2 : 0) | (compressed_ ? 4 : 0));
  }
  uint32_t FrameBytes() const { return static_cast<uint32_t>(sound_.channels * out_bits_ / 8); }
  uint64_t Start(uint64_t record) const { return record * frame_us_ * sound_.rate / 1000000u; }
  // The largest record, to check it against the 16-bit length field.
  uint64_t MaxRecordBytes() const { return (Start(1) + 1) * FrameBytes(); }
  // About half a second, and room for several records.
  uint32_t BufferLength() const {
    const uint64_t half_second = uint64_t{sound_.rate} * FrameBytes() / 2;
    return static_cast<uint32_t>(std::max<uint64_t>(half_second, 6 * MaxRecordBytes()) / 4 * 4);
  }

  // Type and data of record `record`.
  uint8_t Record(uint64_t record, std::vector<uint8_t>* data) const {
    const uint64_t begin = Start(record), end = Start(record + 1);
    const auto length = static_cast<uint16_t>((end - begin) * FrameBytes());
    data->assign(6, 0);
    base::StoreU16Le(data->data() + 2, 1);  // stream 0
    base::StoreU16Le(data->data() + 4, length);
    const size_t available = sound_.Frames();
    if (begin >= available || length == 0) return kOpSoundSilence;
    const size_t channels = size_t(sound_.channels);
    const size_t in_bytes = size_t(sound_.bits / 8);
    std::vector<int16_t> samples;
    samples.reserve((end - begin) * channels);
    for (uint64_t f = begin; f < end; ++f) {
      for (size_t c = 0; c < channels; ++c) {
        int16_t v = 0;
        if (f < available) {
          const uint8_t* p = &sound_.bytes[(f * channels + c) * in_bytes];
          v = in_bytes == 1 ? static_cast<int16_t>((p[0] - 128) * 256) : static_cast<int16_t>(base::LoadU16Le(p));
        }
        samples.push_back(v);
      }
    }
    std::vector<uint8_t> payload;
    if (compressed_) {
      payload = moviebuilder::EncodeCompressedSound(samples, sound_.channels);
    } else if (out_bits_ == 16) {
      payload = moviebuilder::Pcm16Payload(samples);
    } else {
      for (int16_t v : samples) payload.push_back(static_cast<uint8_t>((v >> 8) + 128));
    }
    data->insert(data->end(), payload.begin(), payload.end());
    return kOpSoundData;
  }

 private:
  const Sound& sound_;
  uint64_t frame_us_;
  bool compressed_;
  int out_bits_;
};

// At the finest settings, a frame too large for `room` at its own lambda (its
// first attempt `first` came out too large, or fitted only by raising the
// lambda part of the way down the frame): the least lambda whose frame fits,
// coded at that one lambda throughout, so that every block pays the same price
// for its bits and the frame uses its room. The lambda is searched on a log
// scale, starting from where the previous such search ended (the frames of a
// scene want much the same); the frame whose size comes nearest the room from
// below is kept. Failing that within a few passes, the lambda grows until the
// frame fits its chunk, which it always does in the end. Every pass tries
// every colour type, as the setting's own lambda does: the search must not buy
// its room by giving up the types that cost the most.
CodedFrame FitToRoom(BlockCoder& coder, const Image& image, const std::vector<uint8_t>& nearest, double lambda,
                     size_t room, size_t chunk_room, CodedFrame first, double* fit_lambda) {
  constexpr int kPasses = 7;
  constexpr double kFull = 0.97;
  const double want = double(room) * (1 + kFull) / 2;
  // The largest lambda known to give too large a frame, and the least known
  // to fit, with their sizes. The first attempt's size, held down by its
  // coarsening, stands for its lambda's at least.
  struct Point {
    double lambda, bytes;
  };
  Point over{lambda, std::max(double(first.Bytes()), double(room) * 1.05)}, fit{0, 0};
  // The first attempt is kept if it fits.
  CodedFrame best = std::move(first);
  bool have_best = best.Bytes() <= room;
  // Sizes fall about as the square root of the lambda: from one side, step
  // by that; between the two, where the line through them meets the room.
  const auto next = [&]() {
    if (fit.lambda == 0) return over.lambda * std::clamp(std::pow(over.bytes / want, 2.0), 1.25, 16.0);
    const double t = std::log(over.bytes / want) / std::log(over.bytes / std::max(fit.bytes, 1.0));
    return std::exp(std::log(over.lambda) + std::clamp(t, 0.1, 0.9) * (std::log(fit.lambda) - std::log(over.lambda)));
  };
  double guess = *fit_lambda > over.lambda ? *fit_lambda : next();
  for (int pass = 0; pass < kPasses; ++pass) {
    CodedFrame c = coder.Code(image, nearest, guess, SIZE_MAX, true);
    const double bytes = double(c.Bytes());
    if (c.Bytes() <= room) {
      fit = {guess, bytes};
      if (!have_best || c.Bytes() > best.Bytes()) {
        best = std::move(c);
        have_best = true;
        *fit_lambda = guess;
      }
      if (bytes >= kFull * double(room)) break;
    } else {
      over = {guess, bytes};
    }
    guess = next();
  }
  if (have_best) return best;
  for (int attempt = 0; attempt < 40; ++attempt) {
    guess *= 2;
    best = coder.Code(image, nearest, guess, room, true);
    if (best.Bytes() <= chunk_room) break;
  }
  *fit_lambda = guess;
  return best;
}

EncodeResult Fail(EncodeResult r, std::string subject, std::string reason) {
  r.ok = false;
  r.subject = std::move(subject);
  r.reason = std::move(reason);
  return r;
}

}  // namespace

double LambdaForQuality(int quality) {
  quality = std::clamp(quality, 1, 100);
  return 0.25 * std::pow(2.0, (100 - quality) / 9.0);
}

EncodeResult Encode(const FrameSource& frames, const Sound* sound, const EncoderOptions& options, std::FILE* out,
                    const EncoderHooks& hooks) {
  EncodeResult result;
  if (frames.count == 0) return Fail(result, "zfxenc", "no pictures to encode");
  if (options.timer_rate == 0 || options.timer_subdivision == 0) return Fail(result, "zfxenc", "no frame rate");

  // Pass 1: sizes, cuts and each scene's colours.
  Image image;
  std::string error;
  uint32_t in_w = 0, in_h = 0, cells_w = 0, cells_h = 0;
  std::vector<size_t> scene_starts;
  std::vector<Palette> palettes;
  std::unique_ptr<PaletteBuilder> builder;
  std::vector<uint8_t> last_thumbnail;
  std::array<uint32_t, 64> scene_bins{};
  const auto close_scene = [&]() {
    Palette p;
    if (!builder->Build(&p, &error)) return false;
    palettes.push_back(p);
    return true;
  };
  for (size_t i = 0; i < frames.count; ++i) {
    if (!frames.read(i, &image, &error)) return Fail(result, frames.name(i), error);
    if (i == 0) {
      in_w = image.width;
      in_h = image.height;
      if (in_w > kMaxWidth || in_h > kMaxHeight) {
        return Fail(result, frames.name(i),
                    std::to_string(in_w) + "x" + std::to_string(in_h) + " is larger than the player's 640x480 screen");
      }
      // The decoder takes blocks in pairs: the width goes to a multiple of 16.
      result.width = (in_w + 15) / 16 * 16;
      result.height = (in_h + 7) / 8 * 8;
      cells_w = result.width / 8;
      cells_h = result.height / 8;
      result.padded = result.width != in_w || result.height != in_h;
    } else if (image.width != in_w || image.height != in_h) {
      return Fail(result, frames.name(i),
                  std::to_string(image.width) + "x" + std::to_string(image.height) + " differs from the first picture's " +
                      std::to_string(in_w) + "x" + std::to_string(in_h));
    }
    std::vector<uint8_t> thumbnail = Thumbnail(image, cells_w, cells_h);
    const std::array<uint32_t, 64> bins = ColourBins(thumbnail);
    if (i == 0 || IsCut(last_thumbnail, thumbnail) || HasDrifted(scene_bins, bins)) {
      scene_bins = bins;
      if (builder && !close_scene()) return Fail(result, frames.name(i), error);
      builder = std::make_unique<PaletteBuilder>();
      scene_starts.push_back(i);
    }
    builder->Add(image);
    last_thumbnail = std::move(thumbnail);
    if (hooks.progress) hooks.progress(1, i + 1, frames.count);
  }
  if (!close_scene()) return Fail(result, "zfxenc", error);
  builder.reset();
  result.scenes = scene_starts.size();
  if (result.padded && hooks.padded) hooks.padded(in_w, in_h, result.width, result.height);

  std::unique_ptr<SoundTrack> track;
  if (sound != nullptr && sound->Frames() > 0) {
    track = std::make_unique<SoundTrack>(*sound, options);
    if (track->MaxRecordBytes() > 60000) {
      return Fail(result, "zfxenc", "the sound's rate is too high for the frame rate (a frame's sound over 60000 bytes)");
    }
  }

  // Pass 2.
  MovieWriter writer(out);
  {
    std::vector<uint8_t> d(6);
    base::StoreU32Le(d.data(), options.timer_rate);
    base::StoreU16Le(d.data() + 4, options.timer_subdivision);
    // The timer opens a chunk of kind 3, where frame-rate detection looks for it.
    writer.Chunk(3);
    writer.Record(kOpCreateTimer, 0, d);
    if (track) {
      d.assign(10, 0);
      base::StoreU16Le(d.data() + 2, track->Flags());
      base::StoreU16Le(d.data() + 4, static_cast<uint16_t>(sound->rate));
      base::StoreU32Le(d.data() + 6, track->BufferLength());
      writer.Record(kOpInitSound, 1, d);
    }
    d.assign(8, 0);
    base::StoreU16Le(d.data(), static_cast<uint16_t>(cells_w));
    base::StoreU16Le(d.data() + 2, static_cast<uint16_t>(cells_h));
    base::StoreU16Le(d.data() + 4, 1);
    writer.Record(kOpInitVideo, 2, d);
    if (track) {
      for (uint64_t r = 0; r < kSoundLead; ++r) {
        const uint8_t type = track->Record(r, &d);
        writer.Record(type, 0, d);
      }
    }
    writer.Record(kOpEndChunk, 0, {});
  }

  BlockCoder coder(cells_w, cells_h);
  const double base_lambda = LambdaForQuality(options.quality);
  const double fps = 1e6 / (double(options.timer_rate) * options.timer_subdivision);
  const double fill = options.bytes_per_second / fps;
  double bucket = options.bytes_per_second * 0.5;
  double multiplier = 1.0;
  double fit_lambda = 0;  // where the last search for room ended
  std::vector<uint8_t> nearest, sound_data;
  size_t scene = 0;
  std::unique_ptr<PaletteMapper> mapper;
  for (size_t i = 0; i < frames.count; ++i) {
    const bool scene_start = scene < scene_starts.size() && scene_starts[scene] == i;
    if (scene_start) {
      coder.SetPalette(palettes[scene]);
      mapper = std::make_unique<PaletteMapper>(palettes[scene]);
      ++scene;
    }
    const Palette& palette = palettes[scene - 1];
    if (!frames.read(i, &image, &error)) return Fail(result, frames.name(i), error);
    if (image.width != in_w || image.height != in_h) return Fail(result, frames.name(i), "changed size while encoding");
    if (result.padded) image = PadWithEdges(image, result.width, result.height);
    // The default and finer settings aim at each pixel's nearest entry
    // exactly (worth a tenth of a dB on smooth pictures); the coarser ones
    // settle for the quicker near one.
    mapper->Map(image, options.dither, options.quality >= EncoderOptions{}.quality, &nearest);

    writer.Chunk(2);
    if (track) {
      const uint8_t type = track->Record(i + kSoundLead, &sound_data);
      writer.Record(type, 0, sound_data);
    }
    // Each frame's sound comes before its sync, so the stream stays in step.
    writer.Record(kOpSyncFrame, 0, {});
    if (scene_start) {
      std::vector<uint8_t> d(4 + 768);
      base::StoreU16Le(d.data(), 0);
      base::StoreU16Le(d.data() + 2, 256);
      std::memcpy(d.data() + 4, palette.six.data(), 768);
      writer.Record(kOpSetPalette, 0, d);
    }
    // What the rest of the chunk takes besides the map and the block data:
    // the map's and video record's headers, opShowFrame and the closing record.
    const size_t fixed = writer.ChunkSize() + 4 + (4 + 14) + (4 + 6) + 4;
    const size_t chunk_room = MovieWriter::kChunkLimit - fixed;
    const double rate_room = options.bytes_per_second == 0 ? 1e18 : std::max(bucket, fill * 0.25);
    const size_t room = size_t(std::min(double(chunk_room), rate_room));
    double lambda = base_lambda * multiplier;
    CodedFrame coded = coder.Code(image, nearest, lambda, room);
    if (base_lambda <= kExhaustiveLambda) {
      // The finest settings search the lambda that fills the room, also for a
      // frame that fitted only by coarsening on the way. A scene's first frame
      // has no frame before to copy from: its lambda says nothing of the next
      // frame's, and the last frame's nothing of its.
      if (coded.Bytes() > room || coded.coarsened) {
        double scene_fit = 0;
        coded = FitToRoom(coder, image, nearest, lambda, room, chunk_room, std::move(coded),
                          scene_start ? &scene_fit : &fit_lambda);
      }
    } else {
      // The others take the first attempt that fits, coarser each time: quick.
      for (int attempt = 0;; ++attempt) {
        const size_t bytes = coded.Bytes();
        const bool fits_chunk = bytes <= chunk_room;
        const bool fits_rate = options.bytes_per_second == 0 || double(bytes) <= rate_room || attempt >= 4;
        if ((fits_chunk && fits_rate) || attempt >= 40) break;
        // A scene's first frame that would not fit is coded coarser; the
        // following frames refine it.
        lambda *= fits_chunk ? 1.6 : std::max(2.0, double(bytes) / double(chunk_room) * 1.5);
        coded = coder.Code(image, nearest, lambda, room);
      }
    }
    if (!coder.Commit(coded)) ++result.prediction_mismatches;
    if (options.bytes_per_second > 0) {
      bucket = std::min(bucket + fill - double(coded.Bytes()), double(options.bytes_per_second));
      if (bucket < options.bytes_per_second * 0.25) multiplier *= 1.25;
      if (bucket > options.bytes_per_second * 0.75) multiplier = std::max(1.0, multiplier / 1.25);
    }
    result.video_bytes += coded.Bytes();
    for (int t = 0; t < 16; ++t) result.type_counts[t] += coded.type_counts[t];

    writer.Record(kOpDecodingMap, 0, coded.map);
    std::vector<uint8_t> video(14);
    base::StoreU16Le(video.data() + 8, static_cast<uint16_t>(cells_w));
    base::StoreU16Le(video.data() + 10, static_cast<uint16_t>(cells_h));
    base::StoreU16Le(video.data() + 12, coded.exchange ? 1 : 0);
    video.insert(video.end(), coded.data.begin(), coded.data.end());
    writer.Record(kOpVideo17, 3, video);
    std::vector<uint8_t> show(6);
    // A new palette is shown with the scene's first frame.
    base::StoreU16Le(show.data() + 2, scene_start ? 256 : 0);
    writer.Record(kOpShowFrame, 1, show);
    writer.Record(i + 1 == frames.count ? kOpEndMovie : kOpEndChunk, 0, {});
    if (!writer.ok()) return Fail(result, "zfxenc", "cannot write the movie");
    if (hooks.frame_done) hooks.frame_done(i, coder.Front(), palette);
    if (hooks.progress) hooks.progress(2, i + 1, frames.count);
  }
  if (!writer.Finish()) return Fail(result, "zfxenc", "cannot write the movie");
  result.frames = frames.count;
  result.bytes = writer.bytes_written();
  result.ok = true;
  return result;
}

}  // namespace zfxenc

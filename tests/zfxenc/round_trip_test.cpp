// Round trips: what the project's own engine decodes from an encoded movie
// equals the encoder's own reconstruction byte for byte, and so do the BMPs
// the real player captures. Also the movie's layout: sound ahead of the
// video and before each sync, chunks within their limit, the palettes sent
// and shown, the timer where frame-rate detection finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>
#include <cmath>
#include <random>

#include "base/le_bytes.h"
#include "tests/player/e2e_checks.h"
#include "tests/player/reference.h"
#include "tests/player/run_cinerun.h"
#include "tests/zfxenc/zfxenc_fixtures.h"

namespace {

using zfxtest::EncodeFrames;
using zfxtest::Encoded;

// Every map type of the frames of a movie, walked as the decoder walks them.
std::bitset<16> MapTypes(const std::vector<uint8_t>& movie) {
  std::bitset<16> types;
  std::vector<uint8_t> map;
  cinetest::ForEachRecord(movie, [&](const cinetest::MovieRecord& r) {
    if (r.type == 15) map.assign(r.data, r.data + r.length);
    if (r.type != 17 || r.length < 14) return;
    const uint32_t pairs = base::LoadU16Le(r.data + 8) / 2u * base::LoadU16Le(r.data + 10);
    cinetest::WalkDecodingMap(map, pairs, &types);
  });
  return types;
}

void ExpectDecodesAsPredicted(const Encoded& e) {
  ASSERT_TRUE(e.result.ok) << e.result.subject << ": " << e.result.reason;
  EXPECT_EQ(e.result.prediction_mismatches, 0u);
  const cinetest::ReferencePlay play = cinetest::PlayReference(e.movie);
  EXPECT_EQ(play.last_result, -1);
  ASSERT_EQ(play.frames.size(), e.frames.size());
  for (size_t i = 0; i < e.frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(play.frames[i].width, e.result.width);
    ASSERT_TRUE(play.frames[i].pixels == e.frames[i]) << "the engine's frame differs from the encoder's";
    EXPECT_TRUE(std::equal(e.palettes[i].shown.begin(), e.palettes[i].shown.end(),
                           play.frames[i].restored_palette.begin()));
  }
}

TEST(ZfxencRoundTrip, EngineDecodesWhatTheEncoderPredicts) {
  struct Case {
    const char* name;
    std::vector<zfxenc::Image> pictures;
    zfxenc::EncoderOptions options;
  };
  zfxenc::EncoderOptions fine, coarse, dithered, thirty;
  fine.quality = 95;
  coarse.quality = 10;
  dithered.dither = true;
  thirty.timer_rate = 4170;
  std::vector<Case> cases = {
      {"synthetic, fine", zfxtest::SyntheticScenes(320, 200, 12, 8, 1), fine},
      {"synthetic, coarse", zfxtest::SyntheticScenes(320, 200, 10, 99, 2), coarse},
      {"synthetic, dithered, 30 per second", zfxtest::SyntheticScenes(160, 96, 6, 3, 3), dithered},
      {"odd size, padded", zfxtest::SyntheticScenes(100, 75, 5, 99, 4), thirty},
  };
  std::vector<zfxenc::Image> photo = zfxtest::PhotoPan(320, 240, 10);
  ASSERT_FALSE(photo.empty()) << "the photograph of mate-backgrounds cannot be read";
  cases.push_back({"photograph, default", photo, {}});
  std::bitset<16> all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded e = EncodeFrames(c.pictures, c.options);
    ExpectDecodesAsPredicted(e);
    const std::bitset<16> types = MapTypes(e.movie);
    // The encoder's own count agrees with the movie's map.
    for (int t = 0; t < 16; ++t) EXPECT_EQ(types[size_t(t)], e.result.type_counts[size_t(t)] > 0) << "type " << t;
    all |= types;
  }
  EXPECT_EQ(all.count(), 16u) << "block types emitted: " << all;
}

TEST(ZfxencRoundTrip, PlayerCapturesTheSameFramesAsBmp) {
  const Encoded e = EncodeFrames(zfxtest::SyntheticScenes(160, 96, 8, 5, 7), {});
  ASSERT_TRUE(e.result.ok);
  cinetest::TempDir dir;
  cinetest::WriteFileBytes(dir / "m.zfx", e.movie);
  const cinetest::RunResult run = cinetest::RunCinerun({.args = {"-bmp", "-nodirs", "m.zfx"}, .cwd = dir.path()});
  ASSERT_EQ(run.exit_code, 0) << run.standard_error;
  const cinetest::ReferencePlay play = cinetest::PlayReference(e.movie);
  ASSERT_EQ(play.frames.size(), e.frames.size());
  for (size_t i = 0; i < e.frames.size(); ++i) ASSERT_TRUE(play.frames[i].pixels == e.frames[i]) << i;
  std::vector<std::filesystem::path> images;
  for (const std::string& name : cinetest::FilesBelow(dir / "m.bmps")) images.push_back(dir / "m.bmps" / name);
  cinetest::ExpectImages(images, play.frames, cinetest::ImagePalettes(play.frames), false);
}

TEST(ZfxencLayout, SoundLeadsAndComesBeforeEachSync) {
  zfxenc::Sound sound;
  sound.rate = 22050;
  sound.channels = 2;
  sound.bits = 16;
  std::mt19937 rng(5);
  for (int i = 0; i < 22050 * 2; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(i * 0.01) + int(rng() % 200));
    sound.bytes.push_back(static_cast<uint8_t>(v));
    sound.bytes.push_back(static_cast<uint8_t>(v >> 8));
  }
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "PCM");
    zfxenc::EncoderOptions options;
    options.compress_sound = compressed;
    const Encoded e = EncodeFrames(zfxtest::SyntheticScenes(64, 48, 20, 99, 6), options, &sound);
    ExpectDecodesAsPredicted(e);
    // Per chunk, in order: the record types.
    std::vector<std::vector<uint8_t>> chunks;
    cinetest::ForEachRecord(e.movie, [&](const cinetest::MovieRecord& r) {
      if (r.first_in_chunk) chunks.emplace_back();
      chunks.back().push_back(r.type);
      if (r.type == 3) {
        EXPECT_EQ(base::LoadU16Le(r.data + 2), compressed ? 7 : 3);
      }
    });
    ASSERT_EQ(chunks.size(), 21u);
    EXPECT_EQ(chunks[0], (std::vector<uint8_t>{2, 3, 5, 8, 8, 1}));
    for (size_t i = 1; i < chunks.size(); ++i) {
      SCOPED_TRACE("chunk " + std::to_string(i));
      ASSERT_GE(chunks[i].size(), 2u);
      // The frame's sound (silence once the WAV has ended), then its sync.
      EXPECT_TRUE(chunks[i][0] == 8 || chunks[i][0] == 9) << int{chunks[i][0]};
      EXPECT_EQ(chunks[i][1], 4);
    }
    // What the sound records put into the buffer is the WAV's sound, from its start.
    const std::vector<uint8_t> played = cinetest::ReferenceSound(e.movie);
    ASSERT_GE(played.size(), 20u * 4 * 1400);
    const size_t n = std::min(played.size(), sound.bytes.size());
    if (!compressed) {
      EXPECT_TRUE(std::equal(played.begin(), played.begin() + long(n), sound.bytes.begin()));
    } else {
      double signal = 0, noise = 0;
      for (size_t i = 0; i + 1 < n; i += 2) {
        const double want = int16_t(base::LoadU16Le(&sound.bytes[i])), got = int16_t(base::LoadU16Le(&played[i]));
        signal += want * want;
        noise += (want - got) * (want - got);
      }
      EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 30.0);
    }
  }
}

TEST(ZfxencLayout, EveryFrameFitsItsChunkAndScenesGetTheirPalette) {
  // Noise at the best quality cannot fit a chunk: the first frame is coded
  // coarser, the next ones refine it.
  std::vector<zfxenc::Image> noise(3);
  std::mt19937 rng(9);
  for (auto& im : noise) {
    im.width = 640;
    im.height = 480;
    im.rgb.resize(640 * 480 * 3);
    for (auto& v : im.rgb) v = static_cast<uint8_t>(rng());
  }
  noise[1] = noise[0];
  noise[2] = noise[0];
  zfxenc::EncoderOptions best;
  best.quality = 100;
  const Encoded e = EncodeFrames(noise, best);
  ExpectDecodesAsPredicted(e);
  std::vector<size_t> video_sizes;
  size_t palettes = 0;
  cinetest::ForEachRecord(e.movie, [&](const cinetest::MovieRecord& r) {
    if (r.type == 17) video_sizes.push_back(r.length);
    if (r.type == 12) ++palettes;
    if (r.type == 7) {
      // The palette is shown with the first frame only.
      EXPECT_EQ(base::LoadU16Le(r.data + 2), video_sizes.size() == 1 ? 256 : 0);
    }
  });
  ASSERT_EQ(video_sizes.size(), 3u);
  EXPECT_EQ(palettes, 1u);
  EXPECT_LE(video_sizes[0], 65535u);
  EXPECT_GT(video_sizes[1], 0u);

  // A cut brings a new palette, shown with the cut's frame.
  const Encoded cut = EncodeFrames(zfxtest::SyntheticScenes(64, 48, 6, 3, 11), {});
  ExpectDecodesAsPredicted(cut);
  EXPECT_EQ(cut.result.scenes, 2u);
  std::vector<uint16_t> shown_counts;
  cinetest::ForEachRecord(cut.movie, [&](const cinetest::MovieRecord& r) {
    if (r.type == 7) shown_counts.push_back(base::LoadU16Le(r.data + 2));
  });
  EXPECT_EQ(shown_counts, (std::vector<uint16_t>{256, 0, 0, 256, 0, 0}));
}

TEST(ZfxencLayout, FramesTooLargeForTheirChunkFillIt) {
  // A camera move over a photograph at 640 x 480: at the best setting no
  // frame fits a chunk at its own lambda, so each is coded at the one that
  // fills it.
  const std::vector<zfxenc::Image> photo = zfxtest::PhotoPan(640, 480, 4);
  ASSERT_FALSE(photo.empty());
  zfxenc::EncoderOptions best;
  best.quality = 100;
  const Encoded e = EncodeFrames(photo, best);
  ExpectDecodesAsPredicted(e);
  std::vector<size_t> chunks;
  cinetest::ForEachRecord(e.movie, [&](const cinetest::MovieRecord& r) {
    if (r.first_in_chunk) chunks.push_back(0);
    chunks.back() += 4 + r.length;
  });
  ASSERT_EQ(chunks.size(), 5u);
  for (size_t i = 1; i < chunks.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i - 1));
    EXPECT_LE(chunks[i], 65535u);
    EXPECT_GE(chunks[i], 65535u * 9 / 10);
  }
}

TEST(ZfxencLayout, KeepsToTheDataRate) {
  const std::vector<zfxenc::Image> photo = zfxtest::PhotoPan(320, 240, 45);
  ASSERT_FALSE(photo.empty());
  zfxenc::EncoderOptions options;
  options.quality = 100;
  options.bytes_per_second = 60000;
  const Encoded e = EncodeFrames(photo, options);
  ExpectDecodesAsPredicted(e);
  std::vector<size_t> sizes;
  cinetest::ForEachRecord(e.movie, [&](const cinetest::MovieRecord& r) {
    if (r.type == 15 || r.type == 17) {
      if (r.type == 15) sizes.push_back(0);
      sizes.back() += r.length;
    }
  });
  ASSERT_EQ(sizes.size(), 45u);
  // Any second (15 frames) after the first stays within a tenth of the target.
  for (size_t start = 15; start + 15 <= sizes.size(); ++start) {
    size_t sum = 0;
    for (size_t i = start; i < start + 15; ++i) sum += sizes[i];
    EXPECT_LE(sum, 66000u) << "frames " << start << " to " << start + 14;
  }
  // Without the target the same pictures take more.
  options.bytes_per_second = 0;
  EXPECT_GT(EncodeFrames(photo, options).result.video_bytes, e.result.video_bytes * 3 / 2);
}

}  // namespace

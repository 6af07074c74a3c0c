// The built-in sample kestra.zfx as the build makes it with zfxenc: ten
// seconds of 640 x 480 at 14.98 frames per second that go dark and come back,
// and the spoken sentence as its sound. (The real player's conversion of it,
// every frame and its sound, is checked with the player's own tests.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/le_bytes.h"
#include "tests/player/reference.h"
#include "tests/player/run_cinerun.h"
#include "tools/zfxenc/wav.h"

namespace {

TEST(KestraSample, TenSecondsThatFadeToBlackAndBack) {
  const std::vector<uint8_t> movie = cinetest::ReadFileBytes(CINERUN_KESTRA_ZFX);
  const cinetest::ReferencePlay play = cinetest::PlayReference(movie);
  EXPECT_EQ(play.last_result, -1);
  ASSERT_EQ(play.frames.size(), 150u);
  EXPECT_NEAR(150 * 0.066728, 10.0, 0.1);
  std::vector<double> brightness;
  for (const cinetest::ShownFrame& f : play.frames) {
    ASSERT_EQ(f.width, 640u);
    ASSERT_EQ(f.height, 480u);
    const std::vector<uint8_t> rgb = cinetest::ToRgb(f.pixels, f.restored_palette);
    double sum = 0;
    for (uint8_t v : rgb) sum += v;
    brightness.push_back(sum / double(rgb.size()));
  }
  const auto darkest = std::min_element(brightness.begin(), brightness.end());
  EXPECT_LT(*darkest, 8.0) << "never goes dark";
  EXPECT_GT(brightness.front(), 40.0);
  EXPECT_GT(brightness.back(), 40.0) << "does not come back";
  // Not a still: consecutive frames differ.
  size_t moving = 0;
  for (size_t i = 1; i < play.frames.size(); ++i) moving += play.frames[i].pixels != play.frames[i - 1].pixels;
  EXPECT_GT(moving, 140u);
}

TEST(KestraSample, SoundIsTheSpokenSentence) {
  const std::vector<uint8_t> movie = cinetest::ReadFileBytes(CINERUN_KESTRA_ZFX);
  zfxenc::Sound speech;
  std::string error;
  ASSERT_TRUE(zfxenc::ReadWav(CINERUN_KESTRA_SPEECH, &speech, &error)) << error;
  ASSERT_EQ(speech.bits, 16);
  ASSERT_EQ(speech.channels, 1);
  ASSERT_GT(speech.Frames(), speech.rate);  // over a second of speech
  const std::vector<uint8_t> played = cinetest::ReferenceSound(movie);
  ASSERT_GE(played.size(), speech.bytes.size());
  double signal = 0, noise = 0;
  for (size_t i = 0; i + 1 < speech.bytes.size(); i += 2) {
    const double want = int16_t(base::LoadU16Le(&speech.bytes[i])), got = int16_t(base::LoadU16Le(&played[i]));
    signal += want * want;
    noise += (want - got) * (want - got);
  }
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 25.0);
  // After the sentence, silence.
  EXPECT_TRUE(std::all_of(played.begin() + long(speech.bytes.size()), played.end(), [](uint8_t v) { return v == 0; }));
}

}  // namespace

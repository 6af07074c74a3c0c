// The synthetic movie pattern.zfx as the build makes it: its timer record
// where frame-rate detection looks, its size and length, every block type,
// the fade to black and back, and its sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstring>

#include "tests/player/reference.h"
#include "tests/player/run_cinerun.h"
#include "tools/zfxsample/sample_movie.h"

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Little-endian, low half first. The high half is widened to 32 bits before the shift, because a
// uint16_t would promote to int and could be shifted into the sign bit.
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }

// Reads the movie once for the whole suite; the tests share the bytes read-only. A file that
// cannot be opened gives an empty vector, so the tests check sizes before relying on offsets.
class KestraTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bytes_ = new std::vector<uint8_t>(cinetest::ReadFileBytes(CINERUN_PATTERN_ZFX)); }
  static void TearDownTestSuite() {
    delete bytes_;
    bytes_ = nullptr;
  }
  static const std::vector<uint8_t>& bytes() { return *bytes_; }

 private:
  static std::vector<uint8_t>* bytes_;
};
std::vector<uint8_t>* KestraTest::bytes_ = nullptr;

TEST_F(KestraTest, IsWhatTheGeneratorMakes) {
  ASSERT_GT(bytes().size(), 30u);
  EXPECT_TRUE(bytes() == zfxsample::BuildSampleMovie(zfxsample::KestraOptions()));
}

TEST_F(KestraTest, OpensWithTheTimerWhereFrameRateDetectionFindsIt) {
  static constexpr uint8_t kPattern[] = {0x03, 0x00, 0x06, 0x00, 0x02, 0x00, 0x95, 0x20, 0x00, 0x00, 0x08, 0x00};
  // Keeps begin() + 64999 inside the vector. A match has to lie wholly within those first 64999
  // bytes.
  ASSERT_GE(bytes().size(), 64999u);
  const auto found = std::search(bytes().begin(), bytes().begin() + 64999, std::begin(kPattern), std::end(kPattern));
  ASSERT_NE(found, bytes().begin() + 64999);
  // The pattern is the chunk kind of the first chunk header and its first record.
  EXPECT_EQ(found - bytes().begin(), 28);
}

TEST_F(KestraTest, TenSecondsOf640x480WithEveryBlockType) {
  uint32_t frames = 0, video_records = 0;
  std::bitset<16> types;
  std::vector<uint8_t> map;
  bool init_video = false;
  cinetest::ForEachRecord(bytes(), [&](const cinetest::MovieRecord& r) {
    switch (r.type) {
      case 5:
        // A fatal assertion returns only from the lambda, so the walk goes on with the next
        // record; init_video then stays unset.
        ASSERT_GE(r.length, 4u);
        EXPECT_EQ(U16(r.data), 80);
        EXPECT_EQ(U16(r.data + 2), 60);
        init_video = true;
        break;
      case 7:
        ++frames;
        break;
      case 15:
        // Copied so that it outlasts this callback: the type 17 records that follow are walked
        // with the latest map.
        map.assign(r.data, r.data + r.length);
        break;
      case 17: {
        ++video_records;
        ASSERT_GE(r.length, 14u);
        // Two blocks make a pair, so 80 by 60 blocks give 80 / 2 * 60 = 2400 pairs. The walk has
        // to cover exactly that many; a map that ends early returns fewer. The types found add up
        // over the whole movie.
        const uint32_t pairs = U16(r.data + 8) / 2u * U16(r.data + 10);
        EXPECT_EQ(cinetest::WalkDecodingMap(map, pairs, &types), pairs);
        break;
      }
      default:
        break;
    }
  });
  EXPECT_TRUE(init_video);
  EXPECT_EQ(frames, 150u);
  EXPECT_EQ(video_records, 150u);
  // 150 * 0.066728 is about 10.009 seconds.
  EXPECT_NEAR(frames * 0.066728, 10.0, 0.1);
  EXPECT_EQ(types.count(), 16u) << types;
}

TEST_F(KestraTest, FadesToBlackAndBack) {
  // The brightness of every palette record, in tenths of the first one.
  std::vector<uint32_t> sums;
  cinetest::ForEachRecord(bytes(), [&](const cinetest::MovieRecord& r) {
    if (r.type != 12 || r.length < 4) return;
    EXPECT_EQ(U16(r.data), 0);
    EXPECT_EQ(U16(r.data + 2), 256);
    uint32_t sum = 0;
    for (size_t i = 4; i < r.length; ++i) sum += r.data[i];
    sums.push_back(sum);
  });
  ASSERT_GE(sums.size(), 3u);
  // A sum is zero only when every colour byte of the record is zero, so this finds the first fully
  // black palette.
  const auto black = std::find(sums.begin(), sums.end(), 0u);
  ASSERT_NE(black, sums.end()) << "no palette goes all black";
  // Equal neighbours are allowed in both directions. Sums of 100, 90, 40, 0, 50, 100 pass: 90, 40,
  // 0 is checked here and 0, 50, 100 below. The range ends at black + 1 so that the black palette
  // itself is included.
  EXPECT_TRUE(std::is_sorted(sums.begin() + 1, black + 1, std::greater<>())) << "fades down";
  EXPECT_TRUE(std::is_sorted(black, sums.end())) << "comes back up";
  EXPECT_EQ(sums.back(), sums.front());
}

TEST_F(KestraTest, HasTenSecondsOfCompressedStereoSound) {
  bool init_sound = false;
  cinetest::ForEachRecord(bytes(), [&](const cinetest::MovieRecord& r) {
    if (r.type != 3) return;
    ASSERT_GE(r.length, 10u);
    EXPECT_EQ(r.version, 1);
    EXPECT_EQ(U16(r.data + 2), 7);  // stereo, 16-bit, compressed
    EXPECT_EQ(U16(r.data + 4), 22050);
    EXPECT_GT(U32(r.data + 6), 0u);
    init_sound = true;
  });
  EXPECT_TRUE(init_sound);
  const std::vector<uint8_t> sound = cinetest::ReferenceSound(bytes());
  // Ten seconds at 22050 pairs a second, 4 bytes a pair (two channels of 16 bits), is 882000
  // bytes.
  EXPECT_GE(sound.size(), 10u * 22050u * 4u);
  // Not silence: the decoded samples move.
  size_t loud = 0;
  for (size_t i = 0; i + 1 < sound.size(); i += 2) {
    const auto sample = static_cast<int16_t>(U16(&sound[i]));
    if (sample > 1000 || sample < -1000) ++loud;
  }
  // There are size / 2 samples, so size / 20 is a tenth of them: for 882000 bytes, more than 44100
  // of the 441000 samples have to lie beyond 1000 either way.
  EXPECT_GT(loud, sound.size() / 20);
}

}  // namespace

// The SDL audio backend on a real SDL device: SDL's disk driver, which writes
// what the device played to a file. A movie of under two seconds plays
// through the engine with the real clock; the file must hold, after the
// silence the device played before the buffer started, the movie's decoded
// sound byte for byte in the movie's own format.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/movie.h"
#include "platform/core/backend_registry.h"
#include "tests/sound/sound_movie.h"
#include "tests/support/headless_test.h"

namespace enginesound {
namespace {

namespace ct = cinerun::testing;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  return bytes;
}

class SdlDiskDevice : public testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("cinerun_sound_device_" + std::to_string(getpid()) + ".raw"))
                .string();
    setenv("CINERUN_VIDEO", "none", 1);
    setenv("CINERUN_AUDIO", "sdl", 1);
    setenv("CINERUN_CLOCK", "real", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    ct::ResetPlatform();
  }
  void TearDown() override {
    for (const char* name : {"CINERUN_AUDIO", "CINERUN_CLOCK", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE"}) {
      unsetenv(name);
    }
    ct::ResetPlatform();
    std::remove(path_.c_str());
  }
  std::string path_;
};

TEST_F(SdlDiskDevice, PlaysTheMovieSoundInOrderAtItsFormat) {
  if (std::string(cinerun::platform::PlatformResolution().audio) != "sdl") {
    GTEST_SKIP() << "no SDL audio device opens here";
  }
  SoundMovieShape shape;
  shape.frames = 45;         // 1.8 s
  shape.lead_records = 10;   // 400 ms ahead: room for a busy machine
  shape.silent_tail = 14;
  const SoundMovie movie = BuildSoundMovie(shape);
  const ct::SoundTotals before = ct::SoundTotalsSoFar();
  ct::SoundTotals after;
  {
    MoviePlayer player;
    ASSERT_TRUE(player.ok());
    ASSERT_EQ(player.Prep(movie.file), kMovieContinue);
    int32_t result = kMovieContinue;
    for (uint32_t i = 0; i <= shape.frames && result == kMovieContinue; ++i) result = StepMovie();
    EXPECT_EQ(result, kMovieEnd);
    after = ct::SoundTotalsSoFar();
    StopMovie();
  }  // the buffer and its device are released, and the file closed
  EXPECT_EQ(after.underruns, before.underruns) << "the device played a byte not written";
  EXPECT_EQ(after.buffers_created, before.buffers_created + 1);

  const std::vector<uint8_t> played = ReadFile(path_);
  size_t start = 0;
  while (start < played.size() && played[start] == 0) ++start;
  ASSERT_LT(start, played.size()) << "the device played only silence";
  EXPECT_EQ(start % 2, 0u) << "the sound starts on a sample";
  // All sound records and the start of the silent tail have played by the
  // end of the movie; after the stop the device plays silence, like the tail.
  const size_t sound_bytes = movie.stream.size() - shape.silent_tail * movie.record_bytes;
  ASSERT_GE(played.size() - start, sound_bytes + movie.record_bytes);
  const size_t compared = std::min(played.size() - start, movie.stream.size());
  size_t first_difference = compared;
  for (size_t i = 0; i < compared; ++i) {
    if (played[start + i] != movie.stream[i]) {
      first_difference = i;
      break;
    }
  }
  EXPECT_EQ(first_difference, compared) << "of " << compared << " bytes compared";
  for (size_t i = start + compared; i < played.size(); ++i) {
    ASSERT_EQ(played[i], 0) << "after the movie's sound only silence, at byte " << i;
  }
}

}  // namespace
}  // namespace enginesound

// Movies the player's tests run, made with the sample generator, each with
// its reference play worked out once per test program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/zfxsample/hicolour_movie.h"
#include "tests/player/reference.h"
#include "tools/zfxsample/sample_movie.h"

namespace cinetest {

struct TestMovie {
  zfxsample::SampleMovieOptions options;
  std::vector<uint8_t> bytes;
  ReferencePlay play;
  std::vector<uint8_t> sound;  // the reference sound of stream 0
};

// 128 x 64 pixels, 60 frames at 14.98 per second, 22050 Hz stereo compressed
// sound, a fade to black and back from frame 6.
zfxsample::SampleMovieOptions SmallOptions();

// Built and played once per set of options, then reused.
const TestMovie& Movie(const zfxsample::SampleMovieOptions& options);

// 128 x 64 pixels (narrower than the screen: centred), 24 frames at 14.98 per
// second with 22050 Hz stereo compressed sound: every hi-colour block type,
// two opVideo6 frames and two opVideo16 frames that are never shown.
zfxsample::HiColourMovieOptions SmallHiColourOptions();
// As Movie(); `options` of the result is left at its defaults.
const TestMovie& HiColourMovie(const zfxsample::HiColourMovieOptions& options);

void WriteMovie(const std::filesystem::path& path, const TestMovie& movie);

}  // namespace cinetest

/*
 * Builds test movies on first request and keeps them, with their reference play and sound, in
 * lists that last as long as the program. A request with equal options returns the stored movie
 * instead of playing it again. The returned references stay valid because a std::list does not
 * move its elements when it grows.
 */
#include "tests/player/movies.h"

#include <list>

#include "tests/player/run_cinerun.h"

namespace cinetest {

zfxsample::SampleMovieOptions SmallOptions() {
  zfxsample::SampleMovieOptions options;
  options.width_blocks = 16;
  options.height_blocks = 8;
  options.frames = 60;
  options.fade_start = 6;
  return options;
}

const TestMovie& Movie(const zfxsample::SampleMovieOptions& options) {
  static std::list<TestMovie> movies;
  for (const TestMovie& m : movies) {
    if (m.options == options) return m;
  }
  TestMovie& m = movies.emplace_back();
  m.options = options;
  m.bytes = zfxsample::BuildSampleMovie(options);
  m.play = PlayReference(m.bytes);
  m.sound = ReferenceSound(m.bytes);
  return m;
}

zfxsample::HiColourMovieOptions SmallHiColourOptions() {
  zfxsample::HiColourMovieOptions options;
  options.width_blocks = 16;
  options.height_blocks = 8;
  options.frames = 24;
  return options;
}

const TestMovie& HiColourMovie(const zfxsample::HiColourMovieOptions& options) {
  static std::list<std::pair<zfxsample::HiColourMovieOptions, TestMovie>> movies;
  for (const auto& [o, m] : movies) {
    if (o == options) return m;
  }
  // The options are stored beside the movie as the search key, since TestMovie::options is of the
  // other movie type.
  TestMovie& m = movies.emplace_back(options, TestMovie{}).second;
  m.bytes = zfxsample::BuildHiColourMovie(options);
  m.play = PlayReference(m.bytes);
  m.sound = ReferenceSound(m.bytes);
  return m;
}

void WriteMovie(const std::filesystem::path& path, const TestMovie& movie) { WriteFileBytes(path, movie.bytes); }

}  // namespace cinetest

#include "movies.h"

#include <list>

#include "run_cinerun.h"

namespace cinetest {

zfxsample::SampleMovieSpec SmallSpec() {
  zfxsample::SampleMovieSpec spec;
  spec.width_blocks = 16;
  spec.height_blocks = 8;
  spec.frames = 60;
  spec.fade_start = 6;
  return spec;
}

const TestMovie& Movie(const zfxsample::SampleMovieSpec& spec) {
  static std::list<TestMovie> movies;
  for (const TestMovie& m : movies) {
    if (m.spec == spec) return m;
  }
  TestMovie& m = movies.emplace_back();
  m.spec = spec;
  m.bytes = zfxsample::BuildSampleMovie(spec);
  m.play = PlayReference(m.bytes);
  m.sound = ReferenceSound(m.bytes);
  return m;
}

void WriteMovie(const std::filesystem::path& path, const TestMovie& movie) { WriteFileBytes(path, movie.bytes); }

}  // namespace cinetest

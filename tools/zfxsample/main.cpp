// zfxsample OUTPUT: writes the synthetic movie with every block type.
#include <cstdio>
#include <vector>

#include "tools/zfxsample/sample_movie.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zfxsample output.zfx\n");
    return 2;
  }
  const std::vector<uint8_t> movie = zfxsample::BuildSampleMovie(zfxsample::KestraOptions());
  // An empty result is caught before the output is opened, so an existing file keeps its contents.
  if (movie.empty()) {
    std::fprintf(stderr, "zfxsample: the sample does not fit the movie format\n");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(movie.data(), 1, movie.size(), out) == movie.size();
  // fclose stands first in the test so that it runs even after a short write; it also reports data
  // that fails to flush. A partial file is removed.
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "zfxsample: cannot write %s\n", argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}

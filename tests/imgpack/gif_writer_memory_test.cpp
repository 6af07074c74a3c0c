#include "imgpack/gif_writer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace imgpack_test {
namespace {

// Fails the allocation numbered fail_at (from 1) and counts live blocks.
struct FailingHeap {
  static inline int fail_at = 0;
  static inline int calls = 0;
  static inline int live = 0;
  static void* Allocate(std::size_t size) noexcept {
    if (++calls == fail_at) return nullptr;
    ++live;
    return malloc(size);
  }
  static void Release(void* block) noexcept {
    if (block == nullptr) return;
    --live;
    free(block);
  }
};

std::uintmax_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

TEST(GifWriterMemory, OutOfMemoryWritesNothingOfTheImage) {
  // Allocations in order, all by the first image that gets that far: the
  // colour table (GIF_Create), then the string table's hash slots, hints and
  // paths, and the output buffer (GIF_CompressImage). The writer keeps them,
  // so a second image allocates only what the first could not get.
  using imgpack::Status;
  struct Image {
    Status create, compress;
    bool written;
  };
  struct Case {
    const char* name;
    int fail_at;
    Image first, second;
    int allocations;  // made in all, the failed one included
  };
  constexpr Image kWritten{Status::kOk, Status::kOk, true};
  constexpr Image kNoStorage{Status::kOk, Status::kOutOfMemory, false};
  const Case cases[] = {
      {"none fails", 0, kWritten, kWritten, 5},
      {"colour table", 1, {Status::kOutOfMemory, Status::kCannotOpen, false}, kWritten, 6},
      // The storage is all or none: a failure gives back what was obtained,
      // and the next image asks for all of it again.
      {"hash slots", 2, kNoStorage, kWritten, 9},
      {"hints", 3, kNoStorage, kWritten, 9},
      {"paths", 4, kNoStorage, kWritten, 9},
      {"output buffer", 5, kNoStorage, kWritten, 9},
  };
  const std::string path =
      (std::filesystem::temp_directory_path() / ("imgpack-memory-" + std::to_string(getpid()) + ".gif")).string();
  const std::vector<std::uint8_t> pixels(64 * 64, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingHeap::fail_at = c.fail_at;
    FailingHeap::calls = 0;
    FailingHeap::live = 0;
    {
      imgpack::GifWriter writer({FailingHeap::Allocate, FailingHeap::Release});
      for (const Image* image : {&c.first, &c.second}) {
        SCOPED_TRACE(image == &c.first ? "first image" : "second image");
        EXPECT_EQ(writer.Create(path.c_str(), 64, 64, 256, 8), image->create);
        writer.SetColor(3, 1, 2, 3);
        EXPECT_EQ(writer.CompressImage(0, 0, -1, -1, pixels.data()), image->compress);
        EXPECT_EQ(writer.Close(), Status::kOk);
        // Header and screen descriptor, then only the trailer when no image.
        if (image->written) {
          EXPECT_GT(FileSize(path), 13u + 768u + 10u + 1u + 1u);
        } else {
          EXPECT_EQ(FileSize(path), 13u + 1u);
        }
      }
      EXPECT_EQ(FailingHeap::calls, c.allocations);
      EXPECT_EQ(FailingHeap::live, 5);  // kept for the next image
      // Later images take nothing more.
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(writer.Create(path.c_str(), 64, 64, 256, 8), Status::kOk);
        ASSERT_EQ(writer.CompressImage(0, 0, -1, -1, pixels.data()), Status::kOk);
        ASSERT_EQ(writer.Close(), Status::kOk);
      }
      EXPECT_EQ(FailingHeap::calls, c.allocations);
    }
    EXPECT_EQ(FailingHeap::live, 0);  // given back by the writer's end
  }
  std::filesystem::remove(path);
}

// Images of every table size and with failures between them come out the
// same from a writer that has written others before as from a new one.
TEST(GifWriterMemory, KeptMemoryDoesNotChangeTheBytes) {
  struct Image {
    int width, height, colour_count;
  };
  const Image images[] = {{64, 48, 256}, {7, 5, 2}, {300, 200, 256}, {31, 17, 16}, {1, 1, 1}, {0, 0, 256},
                          {200, 100, 5}};
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string fresh = dir + "/imgpack-fresh-" + std::to_string(getpid()) + ".gif";
  const std::string kept = dir + "/imgpack-kept-" + std::to_string(getpid()) + ".gif";
  const auto read = [](const std::string& name) {
    std::vector<std::uint8_t> out(FileSize(name));
    std::FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return std::vector<std::uint8_t>{};
    const std::size_t got = std::fread(out.data(), 1, out.size(), file);
    std::fclose(file);
    out.resize(got);
    return out;
  };
  const auto write = [](imgpack::GifWriter& writer, const std::string& name, const Image& image,
                        std::uint32_t seed) {
    EXPECT_EQ(writer.Create(name.c_str(), image.width, image.height, image.colour_count, 8), imgpack::Status::kOk);
    for (int i = 0; i < image.colour_count; ++i) writer.SetColor(i, i, 255 - i, i * 3);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(image.width * image.height));
    std::uint32_t state = seed;
    for (auto& pixel : pixels) {
      state = state * 1664525u + 1013904223u;
      pixel = static_cast<std::uint8_t>((state >> 20) % static_cast<std::uint32_t>(image.colour_count));
    }
    EXPECT_EQ(writer.CompressImage(0, 0, -1, -1, pixels.data()), imgpack::Status::kOk);
    EXPECT_EQ(writer.Close(), imgpack::Status::kOk);
  };
  imgpack::GifWriter reused;
  std::uint32_t seed = 1;
  for (const Image& image : images) {
    SCOPED_TRACE(std::to_string(image.width) + "x" + std::to_string(image.height));
    // A file given up half way, and one without an image, between them.
    ASSERT_EQ(reused.Create(kept.c_str(), 9, 9, 256, 8), imgpack::Status::kOk);
    reused.SetColor(1, 9, 9, 9);
    ASSERT_EQ(reused.Create(kept.c_str(), 3, 3, 4, 8), imgpack::Status::kOk);
    ASSERT_EQ(reused.Close(), imgpack::Status::kOk);
    {
      imgpack::GifWriter writer;
      write(writer, fresh, image, seed);
    }
    write(reused, kept, image, seed);
    const std::vector<std::uint8_t> want = read(fresh);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(read(kept), want);
    ++seed;
  }
  std::filesystem::remove(fresh);
  std::filesystem::remove(kept);
}

TEST(GifWriterMemory, DestroyingTheWriterClosesItsFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("imgpack-destroy-" + std::to_string(getpid()) + ".gif")).string();
  FailingHeap::fail_at = 0;
  FailingHeap::live = 0;
  {
    imgpack::GifWriter writer({FailingHeap::Allocate, FailingHeap::Release});
    ASSERT_EQ(writer.Create(path.c_str(), 2, 2, 256, 8), imgpack::Status::kOk);
  }
  EXPECT_EQ(FailingHeap::live, 0);
  EXPECT_EQ(FileSize(path), 13u);  // the header written by the close, no trailer
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace imgpack_test

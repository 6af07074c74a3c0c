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
  // Allocations in order: the colour table (GIF_Create), then the string
  // table's hash slots, hints and paths, and the output buffer
  // (GIF_CompressImage).
  struct Case {
    const char* name;
    int fail_at;
    imgpack::Status create, compress;
    bool image_written;
  };
  using imgpack::Status;
  const Case cases[] = {
      {"none fails", 0, Status::kOk, Status::kOk, true},
      {"colour table", 1, Status::kOutOfMemory, Status::kCannotOpen, false},
      {"hash slots", 2, Status::kOk, Status::kOutOfMemory, false},
      {"hints", 3, Status::kOk, Status::kOutOfMemory, false},
      {"paths", 4, Status::kOk, Status::kOutOfMemory, false},
      {"output buffer", 5, Status::kOk, Status::kOutOfMemory, false},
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
      EXPECT_EQ(writer.Create(path.c_str(), 64, 64, 256, 8), c.create);
      writer.SetColor(3, 1, 2, 3);
      EXPECT_EQ(writer.CompressImage(0, 0, -1, -1, pixels.data()), c.compress);
      EXPECT_EQ(writer.Close(), Status::kOk);
      EXPECT_EQ(FailingHeap::live, 0);
    }
    // Header and screen descriptor, then only the trailer when no image.
    if (c.image_written) {
      EXPECT_GT(FileSize(path), 13u + 768u + 10u + 1u + 1u);
    } else {
      EXPECT_EQ(FileSize(path), 13u + 1u);
    }
  }
  std::filesystem::remove(path);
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
  EXPECT_EQ(FileSize(path), 13u);  // flushed by the close, no trailer
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace imgpack_test

// The writer's file with write-behind: writes land in call order whatever
// the ring does, a write the file cannot take fails in its own call when
// that can be known before, and a failure behind the caller (here a
// descriptor swapped for /dev/full) fails the next call.
#include "platform/avifile/output_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstring>
#include <random>

#include "tests/avifile/media_check.h"

namespace {

using avifile::OutputFile;
using media_check::ReadFile;
using media_check::TempDir;

std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((i * 131 + seed * 7919) >> 3);
  return out;
}

void Apply(std::vector<uint8_t>& model, uint64_t offset, const std::vector<uint8_t>& data) {
  if (model.size() < offset + data.size()) model.resize(offset + data.size());
  std::memcpy(model.data() + offset, data.data(), data.size());
}

TEST(OutputFile, WritesBehindLandInCallOrder) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  OutputFile file;
  ASSERT_TRUE(file.Create(path.c_str()));
  // A small ring, so that writes wrap it and wait for room.
  ASSERT_TRUE(file.StartWriteBehind(64 << 10));
  std::vector<uint8_t> model;
  std::mt19937 random(7);
  uint64_t end = 0;
  for (uint32_t i = 0; i < 600; ++i) {
    SCOPED_TRACE(i);
    if (i % 5 == 4 && end > 0) {
      // A rewrite of bytes written (or still queued) earlier, in two pieces.
      const std::vector<uint8_t> head = Bytes(1 + random() % 3000, i), tail = Bytes(random() % 3000, i + 1);
      const uint64_t at = random() % end;
      const iovec pieces[2] = {{const_cast<uint8_t*>(head.data()), head.size()},
                               {const_cast<uint8_t*>(tail.data()), tail.size()}};
      ASSERT_TRUE(file.WriteAt(at, pieces, 2));
      Apply(model, at, head);
      Apply(model, at + head.size(), tail);
    } else {
      const std::vector<uint8_t> data = Bytes(1 + random() % (60 << 10), i);
      ASSERT_TRUE(file.WriteAt(end, data.data(), data.size()));
      Apply(model, end, data);
    }
    end = model.size();
    if (i == 300) {
      // What was flushed is in the file for any reader.
      ASSERT_TRUE(file.Flush());
      EXPECT_TRUE(ReadFile(path) == model);
    }
  }
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(ReadFile(path) == model);
}

// The descriptor open on `path`, or -1.
int DescriptorOf(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == path) return std::stoi(entry.path().filename());
  }
  return -1;
}

// In a child, for the file size limit and its signal: 0 when every check
// held, else the number of the check that failed.
int LimitChild(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  OutputFile file;
  if (!file.Create(path.c_str()) || !file.StartWriteBehind(1 << 20)) return 1;
  const rlimit limit{150 << 10, RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  const std::vector<uint8_t> first = Bytes(100 << 10, 1), second = Bytes(100 << 10, 2);
  if (!file.WriteAt(0, first.data(), first.size())) return 3;
  errno = 0;
  // Known to cross the limit: written in step, refused in its own call.
  if (file.WriteAt(first.size(), second.data(), second.size()) || errno != EFBIG) return 4;
  if (!file.Flush() || !file.Close()) return 5;
  const std::vector<uint8_t> kept = ReadFile(path);
  if (kept.size() < first.size() || std::memcmp(kept.data(), first.data(), first.size()) != 0) return 6;
  return 0;
}

TEST(OutputFile, AWriteBeyondTheFileSizeLimitFailsInItsOwnCall) {
  TempDir dir;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(LimitChild(dir.File("limited.bin")));
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(OutputFile, AFailureBehindTheCallerFailsTheNextCall) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  OutputFile file;
  ASSERT_TRUE(file.Create(path.c_str()));
  ASSERT_TRUE(file.StartWriteBehind(1 << 20));
  const std::vector<uint8_t> data = Bytes(50 << 10, 4);
  ASSERT_TRUE(file.WriteAt(0, data.data(), data.size()));
  ASSERT_TRUE(file.Flush());
  // The device that refuses every write, behind the writer's back.
  const int fd = DescriptorOf(path);
  ASSERT_GE(fd, 0);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  ASSERT_EQ(dup2(full, fd), fd);
  close(full);
  EXPECT_TRUE(file.WriteAt(data.size(), data.data(), data.size())) << "queued";
  errno = 0;
  EXPECT_FALSE(file.Flush());
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(file.WriteAt(0, data.data(), data.size())) << "and every call after";
  EXPECT_FALSE(file.Close());
  EXPECT_TRUE(ReadFile(path) == data);
}

TEST(OutputFile, ADeviceIsWrittenInStep) {
  OutputFile file;
  ASSERT_TRUE(file.Create("/dev/full"));
  EXPECT_FALSE(file.StartWriteBehind(1 << 20));
  const std::vector<uint8_t> data = Bytes(1000, 3);
  errno = 0;
  EXPECT_FALSE(file.WriteAt(0, data.data(), data.size()));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(file.Close());
}

}  // namespace

#include "imgpack/file_output.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

namespace imgpack_test {
namespace {

std::atomic<int> g_interruptions{0};

void CountInterruption(int) { g_interruptions.fetch_add(1, std::memory_order_relaxed); }

// A pipe holds far less than is written, so the writer blocks in write while
// a slow reader signals it; without SA_RESTART each signal ends that write
// early (short) or with EINTR, and every byte must still arrive in order.
TEST(FileOutput, WritesEverythingThroughSignalsAndShortWrites) {
  struct sigaction action {};
  action.sa_handler = CountInterruption;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART
  struct sigaction saved {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &saved), 0);

  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  std::vector<std::uint8_t> bytes(1 << 20);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));

  g_interruptions = 0;
  const pthread_t writer = pthread_self();
  std::atomic<bool> writing{true};
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    std::uint8_t chunk[8192];
    for (;;) {
      // While the pipe is full, the first signal ends the write that has
      // moved bytes since the last read (a short write); the second finds
      // the writer in a new write that has moved nothing (EINTR).
      for (int i = 0; i < 2 && writing; ++i) {
        pthread_kill(writer, SIGUSR1);
        usleep(200);
      }
      const ssize_t got = read(ends[0], chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      received.insert(received.end(), chunk, chunk + got);
    }
  });
  const bool written = imgpack::WriteFully(ends[1], bytes.data(), bytes.size());
  writing = false;
  close(ends[1]);
  reader.join();
  close(ends[0]);
  sigaction(SIGUSR1, &saved, nullptr);

  EXPECT_TRUE(written);
  EXPECT_GT(g_interruptions.load(), 0);
  EXPECT_EQ(received, bytes);
}

TEST(FileOutput, FullDeviceFailsAndMissingDirectoryCannotOpen) {
  const int full = imgpack::OpenForWriting("/dev/full");
  ASSERT_GE(full, 0);
  const std::uint8_t byte = 1;
  EXPECT_FALSE(imgpack::WriteFully(full, &byte, 1));
  EXPECT_TRUE(imgpack::CloseFile(full));
  EXPECT_EQ(imgpack::OpenForWriting("/nonexistent-directory/a.gif"), -1);
}

}  // namespace
}  // namespace imgpack_test

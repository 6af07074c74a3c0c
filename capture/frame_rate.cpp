#include "capture/frame_rate.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "capture/General.h"
#include "capture/avi.h"

namespace {

// Chunk kind 3, record length 6, opCreateTimer version 0, rate (u32 LE),
// subdivision 8 (u16 LE).
constexpr uint8_t kPatternA[12] = {0x03, 0x00, 0x06, 0x00, 0x02, 0x00, 0x95, 0x20, 0x00, 0x00, 0x08, 0x00};
constexpr uint8_t kPatternB[12] = {0x03, 0x00, 0x06, 0x00, 0x02, 0x00, 0x4A, 0x10, 0x00, 0x00, 0x08, 0x00};

constexpr size_t kReadLimit = 64999;

bool Contains(const uint8_t* bytes, size_t size, const uint8_t (&pattern)[12]) {
  const uint8_t* end = bytes + size;
  return std::search(bytes, end, pattern, pattern + sizeof pattern) != end;
}

}  // namespace

TimerPattern FindTimerPattern(const uint8_t* bytes, size_t size) noexcept {
  if (bytes == nullptr) return TimerPattern::kNone;
  if (Contains(bytes, size, kPatternA)) return TimerPattern::kA;
  if (Contains(bytes, size, kPatternB)) return TimerPattern::kB;
  return TimerPattern::kNone;
}

void DetectFrameRate(const char* movie_name) noexcept {
  struct stat info {};
  if (movie_name == nullptr || stat(movie_name, &info) != 0) {
    LogLine("failed (file does not exist)");
    return;
  }
  // Static: no large frame on the loader's stack, nothing to free.
  static constinit uint8_t read_buffer[65000];
  // A file that exists but cannot be opened or read gives the same text.
  size_t size = 0;
  if (std::FILE* file = std::fopen(movie_name, "rb")) {
    size = std::fread(read_buffer, 1, kReadLimit, file);
    std::fclose(file);
  }
  if (size == 0) {
    LogLine("failed (file cannot be read)");
    return;
  }
  switch (FindTimerPattern(read_buffer, size)) {
    case TimerPattern::kA:
      LogText("14,98");
      LogLine(" frames per second");
      break;
    case TimerPattern::kB:
      LogText("29,97");
      ForceThirtyFps();
      LogLine(" frames per second");
      break;
    case TimerPattern::kNone:
      LogLine("failed (cannot locate/recognize 'set_delay' chunk)");
      break;
  }
}

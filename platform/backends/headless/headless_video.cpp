// The headless video backend: a window that is never shown, events only from
// the test interface, message boxes on standard error.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>

#include <winuser.h>

#include "platform/backends/headless/headless_backend.h"
#include "platform/core/screen.h"
#include "platform/core/test_control.h"
#include "platform/time/clock.h"
#include "platform/video/video_device.h"

namespace cinerun::platform {
namespace {

// Keeps a ring of injected events, the last presented palette and an optional progress stream in
// file-level state that the device shares with the free functions below. InjectHeadlessEvent fills
// the ring and PollEvent drains it in order; Present saves the palette for LastPresentedPalette,
// then refreshes the progress line if OpenWindow found a stream. No lock guards this state.
constexpr size_t kMaxPendingEvents = 64;
// Real time between two updates of the progress line.
constexpr uint64_t kProgressIntervalMicros = 200000;

struct PendingEvents {
  std::array<VideoEvent, kMaxPendingEvents> events{};
  size_t head = 0;
  size_t count = 0;
};

constinit PendingEvents g_pending;
constinit std::FILE* g_progress_override = nullptr;
constinit PALETTEENTRY g_last_palette[256]{};
constinit bool g_presented = false;

class HeadlessVideoDevice final : public VideoDevice {
 public:
  const char* Name() const noexcept override { return "none"; }

  bool OpenWindow(const char*) noexcept override {
    // The override is read only here, so a stream set later takes effect at the next OpenWindow.
    progress_ = g_progress_override;
    if (progress_ == nullptr && isatty(STDERR_FILENO) == 1) progress_ = stderr;
    start_clock_ = ClockNow();
    start_real_ = RealMicros();
    last_update_ = 0;
    shown_ = false;
    return true;
  }

  void ShowWindow() noexcept override {}

  void CloseWindow() noexcept override {
    if (progress_ == nullptr) return;
    // The last line skips the interval check, so the final counts are printed even when the latest
    // Present was held back.
    if (shown_) {
      WriteProgress();
      std::fputc('\n', progress_);
      std::fflush(progress_);
    }
    progress_ = nullptr;
  }

  void Present(const ScreenImage& image) noexcept override {
    // Copied before the early returns, so each present is recorded even with no progress line;
    // image.palette must hold 256 entries.
    std::memcpy(g_last_palette, image.palette, sizeof(g_last_palette));
    g_presented = true;
    if (progress_ == nullptr) return;
    const uint64_t now = RealMicros();
    if (shown_ && now - last_update_ < kProgressIntervalMicros) return;
    last_update_ = now;
    WriteProgress();
  }

  bool PollEvent(VideoEvent* event) noexcept override {
    if (g_pending.count == 0) return false;
    *event = g_pending.events[g_pending.head];
    g_pending.head = (g_pending.head + 1) % kMaxPendingEvents;
    --g_pending.count;
    return true;
  }

  int ShowMessageBox(const char* caption, const char* text, uint32_t, bool) noexcept override {
    // Ends the line being rewritten in place, so that the box text starts on its own line.
    if (shown_ && progress_ == stderr) std::fputc('\n', stderr);
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    // Makes the next Present write at once, whatever the interval.
    shown_ = false;
    return IDOK;
  }

 private:
  // "<frames> frames, <m>:<ss.s> movie time, <x>x real time", rewritten in place.
  void WriteProgress() {
    const uint64_t frames = TheScreen().primary_blits;
    const uint32_t movie_ms = ClockNow() - start_clock_;
    const uint64_t real_us = RealMicros() - start_real_;
    const double speed = real_us > 0 ? static_cast<double>(movie_ms) * 1000.0 / static_cast<double>(real_us) : 0.0;
    // 83500 ms prints as 1:23.5, and over 41750000 us of real time as 2.0x. The closing escape
    // erases what a longer earlier line left behind.
    std::fprintf(progress_, "\r%llu frames, %u:%04.1f movie time, %.1fx real time\x1b[K",
                 static_cast<unsigned long long>(frames), movie_ms / 60000u,
                 static_cast<double>(movie_ms % 60000u) / 1000.0, speed);
    std::fflush(progress_);
    shown_ = true;
  }

  std::FILE* progress_ = nullptr;
  uint32_t start_clock_ = 0;
  uint64_t start_real_ = 0;
  uint64_t last_update_ = 0;
  bool shown_ = false;
};

}  // namespace

std::unique_ptr<VideoDevice> CreateHeadlessVideoDevice(const VideoOptions&) {
  return std::make_unique<HeadlessVideoDevice>();
}

void InjectHeadlessEvent(const VideoEvent& event) noexcept {
  // A full ring drops the new event and keeps the older ones.
  if (g_pending.count == kMaxPendingEvents) return;
  // With head 62 and count 3 the event goes to slot 65 % 64 = 1.
  g_pending.events[(g_pending.head + g_pending.count) % kMaxPendingEvents] = event;
  ++g_pending.count;
}

void SetHeadlessProgressStream(std::FILE* stream) noexcept { g_progress_override = stream; }

bool LastPresentedPalette(PALETTEENTRY* entries256) noexcept {
  if (!g_presented) return false;
  std::memcpy(entries256, g_last_palette, sizeof(g_last_palette));
  return true;
}

// The palette bytes stay, but LastPresentedPalette returns false until the next Present.
void ResetHeadlessBackend() noexcept {
  g_pending = PendingEvents{};
  g_presented = false;
  g_progress_override = nullptr;
}

}  // namespace cinerun::platform

// The headless audio backend: no output and no thread. The cursor moves on
// the program's thread, by the time that passed on the platform clock since
// Start, rounded down to whole sample frames and never lost to rounding.
#include <new>

#include "platform/backends/headless/headless_backend.h"
#include "platform/time/clock.h"

namespace cinerun::platform {
namespace {

class HeadlessAudioDevice final : public AudioDevice {
 public:
  const char* Name() const noexcept override { return "none"; }

  bool Open(const PcmFormat& format, AudioSource* source) noexcept override {
    if (source == nullptr || format.sample_rate == 0) return false;
    source_ = source;
    sample_rate_ = format.sample_rate;
    frame_bytes_ = uint32_t{format.channels} * format.bits_per_sample / 8;
    return true;
  }

  void Start() noexcept override {
    playing_ = true;
    mark_ = ClockNow();
    played_ms_ = 0;
    played_frames_ = 0;
  }

  void Stop() noexcept override { playing_ = false; }

  void PlayUntil(uint32_t now) noexcept override {
    const int32_t elapsed = static_cast<int32_t>(now - mark_);
    if (elapsed <= 0) {
      if (elapsed < 0) mark_ = now;  // a test set the fast clock back: no time passed
      return;
    }
    mark_ = now;
    if (!playing_ || source_ == nullptr) return;
    played_ms_ += static_cast<uint32_t>(elapsed);
    const uint64_t frames = played_ms_ * sample_rate_ / 1000;
    const uint64_t bytes = (frames - played_frames_) * frame_bytes_;
    played_frames_ = frames;
    source_->Skip(bytes);
  }

 private:
  AudioSource* source_ = nullptr;
  uint64_t sample_rate_ = 0;
  uint32_t frame_bytes_ = 0;
  bool playing_ = false;
  uint32_t mark_ = 0;  // the time last played up to
  uint64_t played_ms_ = 0;  // milliseconds played since Start
  uint64_t played_frames_ = 0;  // sample frames those milliseconds have played
};

}  // namespace

std::unique_ptr<AudioDevice> CreateHeadlessAudioDevice() {
  return std::unique_ptr<AudioDevice>(new (std::nothrow) HeadlessAudioDevice);
}

}  // namespace cinerun::platform

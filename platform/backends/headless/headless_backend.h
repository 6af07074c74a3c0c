// The headless backend's factories: real, deterministic, ideal devices that
// follow the platform clock, the last entry of each of the registry's
// tables.
#pragma once

#include <memory>

#include "platform/audio/audio_device.h"
#include "platform/video/video_device.h"

namespace cinerun::platform {

// The window exists without being shown and nothing is drawn; when standard
// error is a terminal, a progress line (frames shown, movie time, speed
// against real time) is kept up to date in place. Message boxes print
// "<caption>: <text>" on standard error and return IDOK at once.
std::unique_ptr<VideoDevice> CreateHeadlessVideoDevice(const VideoOptions& options);

// Plays into nothing at the format's rate as the platform clock (real or
// fast) moves: the sound buffer's cursor is where an ideal output would be.
// Null only when memory runs out.
std::unique_ptr<AudioDevice> CreateHeadlessAudioDevice();

// Forgets the injected events, the last presented palette and the progress
// stream chosen by a test.
void ResetHeadlessBackend() noexcept;

}  // namespace cinerun::platform

// The one place that reads the platform settings and chooses the backends.
//
// Resolution happens once, at the first use of anything that depends on it
// (a message box, the window, DirectDrawCreate, DirectSoundCreate,
// timeGetTime and the frame wait), sets the clock's mode and lasts for the
// process; tests may reset it.
#pragma once

#include <memory>

#include "platform/audio/audio_device.h"
#include "platform/core/settings.h"
#include "platform/video/video_device.h"

namespace cinerun::platform {

CINESYS_API const Resolution& PlatformResolution() noexcept;

// The process's one video device: the chosen entry's, or the headless one
// (also standing in, for the window and message boxes, when an explicit
// backend could not be had: VideoFailed() then makes DirectDrawCreate fail).
VideoDevice& Video() noexcept;
CINESYS_API bool VideoFailed() noexcept;
CINESYS_API bool AudioFailed() noexcept;

// A device of the chosen audio backend for one sound buffer, opened for
// `format` and `source`. When that backend cannot play the format, one line
// on standard error says so and a headless device plays instead; null only
// when memory runs out.
CINESYS_API std::unique_ptr<AudioDevice> OpenAudioDevice(const PcmFormat& format, AudioSource* source) noexcept;

// Forgets the resolution and destroys the video device; the next use reads
// the environment again. Tests only, with no window open.
CINESYS_API void ResetBackends() noexcept;

}  // namespace cinerun::platform

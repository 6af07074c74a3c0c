// The one place that reads the platform settings and chooses the backends.
//
// Resolution happens once, at the first use of anything that depends on it
// (a message box, the window, DirectDrawCreate, DirectSoundCreate, the
// clock), and lasts for the process; tests may reset it.
#pragma once

#include <memory>

#include "platform/audio/audio_device.h"
#include "platform/core/settings.h"
#include "platform/video/video_device.h"

namespace cinerun::platform {

CINESYS_API const Resolution& PlatformResolution() noexcept;

// The process's one video device: the SDL one, or the headless one (also
// standing in, for the window and message boxes, when an explicit sdl could
// not be had: VideoFailed() then makes DirectDrawCreate fail).
VideoDevice& Video() noexcept;
CINESYS_API bool VideoFailed() noexcept;
CINESYS_API bool AudioFailed() noexcept;

// A new, unopened device for one sound buffer when the audio backend is
// sdl; null when it is none.
CINESYS_API std::unique_ptr<AudioDevice> CreateAudioDevice() noexcept;

// Forgets the resolution and destroys the video device; the next use reads
// the environment again. Tests only, with no window open.
CINESYS_API void ResetBackends() noexcept;

}  // namespace cinerun::platform

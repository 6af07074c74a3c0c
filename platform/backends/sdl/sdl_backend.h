// The SDL2 backend's factories, for the registry's tables. Each returns
// null, printing nothing, when SDL cannot work here.
//
// Video brings SDL's video subsystem up in its factory
// (SDL_InitSubSystem(SDL_INIT_VIDEO), with the hint
// SDL_HINT_NO_SIGNAL_HANDLERS "1" set before, so that SIGINT and SIGTERM
// reach the window layer's own handlers) and shuts it down in its
// destructor. The factory also makes and drops a hidden window with its
// renderer: a driver may start and still open none (KMSDRM on a console
// does), and the default must then go on to headless. Keys map to Windows virtual-key codes,
// SDL_WINDOWEVENT_FOCUS_GAINED/LOST to FocusGained/FocusLost, SDL_QUIT and a
// window close to Quit. ShowMessageBox uses SDL's message boxes, with the
// window as parent once it is open.
//
// Audio brings SDL's audio subsystem up in the factory
// (SDL_InitSubSystem(SDL_INIT_AUDIO); SDL_AUDIODRIVER is honoured, e.g.
// "disk" in CI) and down in the destructor, and opens one SDL_AudioDeviceID
// per Open with SDL_OpenAudioDevice and a callback that calls
// source->Pull. The registry calls the factory once to probe (and destroys
// that device) and then once per sound buffer.
#pragma once

#include <memory>

#include "platform/audio/audio_device.h"
#include "platform/video/video_device.h"

namespace cinerun::platform {

std::unique_ptr<VideoDevice> CreateSdlVideoDevice(const VideoOptions& options);
std::unique_ptr<AudioDevice> CreateSdlAudioDevice();

}  // namespace cinerun::platform

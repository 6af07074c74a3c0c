// The creation functions behind the library's exports. The system's own
// functions are passed in: the library finds them with dlsym, tests link them.
#pragma once

#include <ddraw.h>
#include <dsound.h>

using DirectDrawCreateFn = HRESULT (*)(GUID* device, LPDIRECTDRAW* direct_draw, IUnknown* outer);
using DirectSoundCreateFn = HRESULT (*)(GUID* device, LPDIRECTSOUND* direct_sound, IUnknown* outer);
using DirectSoundEnumerateFn = HRESULT (*)(LPDSENUMCALLBACKA callback, void* context);

// Log the request, call `system` (null counts as E_FAIL, for a platform that
// could not be loaded) and log its code; on success *out becomes a new
// wrapper around the system object, on failure null. Returns the system's code.
HRESULT CreateDrawWrapper(DirectDrawCreateFn system, GUID* device, LPDIRECTDRAW* out, IUnknown* outer) noexcept;
HRESULT CreateSoundWrapper(DirectSoundCreateFn system, GUID* device, LPDIRECTSOUND* out, IUnknown* outer) noexcept;
// Passed through without a log line.
HRESULT EnumerateSoundDevices(DirectSoundEnumerateFn system, LPDSENUMCALLBACKA callback, void* context) noexcept;

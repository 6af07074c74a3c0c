// libvcapture: the start-up at load, the summary at unload, and the three
// creation functions the player takes instead of the platform's.
//
// The platform's own functions have the same names, so they cannot be
// linked: libcinedx is opened privately (RTLD_LOCAL) from this library's own
// directory and its functions are looked up by name.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>

#include <ddraw.h>
#include <dsound.h>

#include "capture/creation.h"
#include "capture/output_guard.h"
#include "capture/startup.h"

namespace {

// The platform's functions; resolved at the first creation call.
struct PlatformDx {
  bool tried;
  void* handle;
  DirectDrawCreateFn direct_draw_create;
  DirectSoundCreateFn direct_sound_create;
  DirectSoundEnumerateFn direct_sound_enumerate;
};
constinit PlatformDx platformDx{};
// "<directory of libvcapture.so>/libcinedx.so", fixed at load, before the
// program could change its working directory.
constinit char platformPath[PATH_MAX + 16] = {};

void FindPlatformPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FindPlatformPath), &info) == 0 || info.dli_fname == nullptr) return;
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) return;
  char* slash = std::strrchr(resolved, '/');
  if (slash == nullptr) return;
  *slash = '\0';
  std::snprintf(platformPath, sizeof platformPath, "%s/libcinedx.so", resolved);
}

template <typename Function>
Function Lookup(const char* name) {
  return reinterpret_cast<Function>(dlsym(platformDx.handle, name));
}

// Failures are told once on stderr; the creation calls then fail.
void LoadPlatform() {
  if (platformDx.tried) return;
  platformDx.tried = true;
  if (platformPath[0] == '\0') {
    std::fprintf(stderr, "vcapture: cannot find its own directory\n");
    return;
  }
  platformDx.handle = dlopen(platformPath, RTLD_NOW | RTLD_LOCAL);
  if (platformDx.handle == nullptr) {
    std::fprintf(stderr, "vcapture: %s\n", dlerror());
    return;
  }
  platformDx.direct_draw_create = Lookup<DirectDrawCreateFn>("DirectDrawCreate");
  platformDx.direct_sound_create = Lookup<DirectSoundCreateFn>("DirectSoundCreate");
  platformDx.direct_sound_enumerate = Lookup<DirectSoundEnumerateFn>("DirectSoundEnumerateA");
  if (platformDx.direct_draw_create == nullptr || platformDx.direct_sound_create == nullptr ||
      platformDx.direct_sound_enumerate == nullptr) {
    std::fprintf(stderr, "vcapture: %s lacks a creation function\n", platformPath);
  }
}

// glibc passes the program's arguments to the constructors of shared objects.
__attribute__((constructor)) void LoadCaptureLibrary(int argc, char** argv, char** /*envp*/) {
  FindPlatformPath();
  LibraryStartup(argc, argv, IsMovieFile);
}

// Runs after a return from main or an exit(), not after _exit or a fatal signal.
__attribute__((destructor)) void UnloadCaptureLibrary() { LibraryShutdown(); }

}  // namespace

extern "C" HRESULT WINAPI DirectDrawCreate(GUID* device, LPDIRECTDRAW* direct_draw, IUnknown* outer) noexcept {
  LoadPlatform();
  return CreateDrawWrapper(platformDx.direct_draw_create, device, direct_draw, outer);
}

extern "C" HRESULT WINAPI DirectSoundCreate(GUID* device, LPDIRECTSOUND* direct_sound, IUnknown* outer) noexcept {
  LoadPlatform();
  return CreateSoundWrapper(platformDx.direct_sound_create, device, direct_sound, outer);
}

extern "C" HRESULT WINAPI DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context) noexcept {
  LoadPlatform();
  return EnumerateSoundDevices(platformDx.direct_sound_enumerate, callback, context);
}

/*
 * Calls the system's DirectDraw or DirectSound creation function, logs the request and its code,
 * and passes both to WrapCreated, which replaces the system object in the caller's pointer. Both
 * kinds share one template, while device enumeration is only forwarded.
 */
#include "capture/creation.h"

#include "capture/General.h"
#include "capture/MyDDraw.h"
#include "capture/MyDSound.h"
#include "capture/wrap_created.h"

namespace {

void LogResult(HRESULT result) {
  LogText(" result=");
  LogInt(result);
  // A success code other than 0, such as S_FALSE (1), also reads as an error here, matching the
  // exact test for wrapping.
  LogLine(result == 0 ? ": No error" : ": Error occured");
}

// Shared by both objects: Wrapper is MyIDirectDraw or MyIDirectSound. Only
// a code of exactly 0 wraps.
template <typename Wrapper, typename Interface, typename Create>
HRESULT CreateWrapped(Create system, const char* request_line, GUID* device, Interface** out,
                      IUnknown* outer, HRESULT out_of_memory) {
  LogLine(request_line);
  const HRESULT result = system != nullptr ? system(device, out, outer) : E_FAIL;
  // Logged before wrapping, so the line shows the system's code even if making the wrapper then
  // fails.
  LogResult(result);
  return WrapCreated<Wrapper>(result, result == 0, out, out_of_memory);
}

}  // namespace

HRESULT CreateDrawWrapper(DirectDrawCreateFn system, GUID* device, LPDIRECTDRAW* out, IUnknown* outer) noexcept {
  return CreateWrapped<MyIDirectDraw>(system, "User has requested the DirectDraw object", device, out, outer,
                                      DDERR_OUTOFMEMORY);
}

HRESULT CreateSoundWrapper(DirectSoundCreateFn system, GUID* device, LPDIRECTSOUND* out, IUnknown* outer) noexcept {
  return CreateWrapped<MyIDirectSound>(system, "User has requested the DirectSound object", device, out, outer,
                                       DSERR_OUTOFMEMORY);
}

HRESULT EnumerateSoundDevices(DirectSoundEnumerateFn system, LPDSENUMCALLBACKA callback, void* context) noexcept {
  // Without a system function the callback is never called.
  if (system == nullptr) return E_FAIL;
  return system(callback, context);
}

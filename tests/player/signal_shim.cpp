// LD_PRELOAD shim for the tests: a signal at a chosen moment of a run.
// CINERUN_TEST_SIGNAL (a number) is raised at the first call of the platform
// function CINERUN_TEST_SIGNAL_AT names, before the call (or, for
// AVIFileOpenA, after it: the output then exists), as if it came from
// outside at that very moment. CINERUN_TEST_WRITE_DELAY_MS slows every
// AVIStreamWrite down, so that a run lasts long enough to be interrupted.
#include <dlfcn.h>
#include <time.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <vfw.h>
#include <winuser.h>

namespace {

bool g_raised = false;

void RaiseAt(const char* function) {
  if (g_raised) return;
  const char* at = std::getenv("CINERUN_TEST_SIGNAL_AT");
  const char* number = std::getenv("CINERUN_TEST_SIGNAL");
  if (at == nullptr || number == nullptr || std::strcmp(at, function) != 0) return;
  g_raised = true;
  std::raise(std::atoi(number));
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define SHIM_EXPORT __attribute__((visibility("default")))

extern "C" {

SHIM_EXPORT void AVIFileInit(void) noexcept {
  static auto real = Real<void (*)()>("AVIFileInit");
  RaiseAt("AVIFileInit");
  real();
}

SHIM_EXPORT HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR name, UINT mode, const GUID* handler) noexcept {
  static auto real = Real<HRESULT (*)(PAVIFILE*, LPCSTR, UINT, const GUID*)>("AVIFileOpenA");
  const HRESULT result = real(file, name, mode, handler);
  RaiseAt("AVIFileOpenA");
  return result;
}

SHIM_EXPORT ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) noexcept {
  static auto real = Real<ATOM (*)(const WNDCLASSA*)>("RegisterClassA");
  RaiseAt("RegisterClassA");
  return real(window_class);
}

SHIM_EXPORT BOOL WINAPI ShowWindow(HWND window, int show) noexcept {
  static auto real = Real<BOOL (*)(HWND, int)>("ShowWindow");
  RaiseAt("ShowWindow");
  return real(window, show);
}

SHIM_EXPORT HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer, LONG bytes,
                                   DWORD flags, LONG* samples_written, LONG* bytes_written) noexcept {
  static auto real = Real<HRESULT (*)(PAVISTREAM, LONG, LONG, const void*, LONG, DWORD, LONG*, LONG*)>(
      "AVIStreamWrite");
  RaiseAt("AVIStreamWrite");
  if (const char* delay = std::getenv("CINERUN_TEST_WRITE_DELAY_MS")) {
    const long ms = std::atol(delay);
    const timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return real(stream, start, samples, buffer, bytes, flags, samples_written, bytes_written);
}

}  // extern "C"

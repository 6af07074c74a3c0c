// Contract between the window layer (platform/win32) and a video backend.
//
// A backend is one class derived from VideoDevice, kept inside its own .cpp
// under platform/backends/<name>/ and reached through its factory (given the
// VideoOptions), which returns null, printing nothing, when the backend
// cannot work here: when it could not show a window. The
// registry (platform/core/backend_registry.cpp) makes exactly one device per
// process, at the first use of anything video (a message box, the window,
// DirectDrawCreate), and keeps it until the process ends or a test resets the
// platform. Every method is called on the program's one thread; none may
// throw, and none may call back into the window layer.
//
// What the layer does with a device, in order:
//   ShowMessageBox   at any time, also before OpenWindow (the capture
//                    library's usage box comes before any window)
//   OpenWindow       at CreateWindowExA; false makes CreateWindowExA fail
//   ShowWindow       at the first ShowWindow; the layer then sends
//                    WM_ACTIVATEAPP(1) itself: never wait for a focus event
//   Present          when the program asks for messages and the screen
//                    changed since the last Present (at most once per ask)
//   PollEvent        each time the program asks for messages, until false
//   SetCursorVisible whenever the program sets the cursor
//   Idle / WaitForEvent  when there is nothing to deliver
//   CloseWindow      at DestroyWindow
// A window may be opened again after CloseWindow (tests do).
#pragma once

#include <cstdint>

#include <win_types.h>

namespace cinerun::platform {

// The display mode the program sets (SetDisplayMode(640, 480, 8), or 16 for
// a hi-colour movie): what GetSystemMetrics reports and what Present shows.
inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;

// How a desktop backend shows the screen in its window; the headless one
// shows nothing and ignores them.
enum class ScreenScale {
  kSharp,  // the largest whole multiple that fits, nearest-neighbour; scaled down when not even 1x fits
  kFit,  // as large as fits with the aspect kept, nearest-neighbour
};
struct VideoOptions {
  ScreenScale scale = ScreenScale::kSharp;
  bool fullscreen = true;  // false: an ordinary resizable window of the screen's size
};

enum class VideoEventKind {
  kKeyDown,  // virtual_key holds the Windows virtual-key code (VK_ESCAPE 27, VK_F12 123,
             // letters and digits their upper-case ASCII code); keys without a code are not reported
  kFocusGained,  // the program became the active application
  kFocusLost,
  kQuit,  // the user closed the window (or the desktop asked the program to end)
};

struct VideoEvent {
  VideoEventKind kind = VideoEventKind::kKeyDown;
  uint32_t virtual_key = 0;
};

// One frame, rows contiguous. With 8 bits per pixel: width x height bytes
// (pitch = width), each an index into the 256 palette entries, whose red,
// green and blue are full 8-bit values (peFlags is to be ignored). With 16:
// width x height little-endian words (pitch = 2 x width), each 5-5-5 with
// red in bits 10-14, green in 5-9, blue in 0-4 and bit 15 not part of the
// colour; the palette is then not used. Valid only during the Present call.
struct ScreenImage {
  const uint8_t* pixels = nullptr;
  int width = kScreenWidth;
  int height = kScreenHeight;
  int bits_per_pixel = 8;
  const PALETTEENTRY* palette = nullptr;
};

class VideoDevice {
 public:
  virtual ~VideoDevice() = default;

  // The backend's name in the registry's table, for messages.
  virtual const char* Name() const noexcept = 0;

  // Creates the program's window, not yet visible, titled `title`: full
  // screen on the desktop or an ordinary window, showing the kScreenWidth x
  // kScreenHeight screen centred on black as the factory's VideoOptions say.
  // False when it cannot be made.
  virtual bool OpenWindow(const char* title) noexcept = 0;
  // Makes the window visible and raises it.
  virtual void ShowWindow() noexcept = 0;
  // Destroys the window; also called when OpenWindow never succeeded.
  virtual void CloseWindow() noexcept = 0;

  // Shows `image` in the window (converting palette indices or 5-5-5 words
  // to the desktop's format). Called only while a window is open.
  virtual void Present(const ScreenImage& image) noexcept = 0;

  // Takes the next pending event without waiting; false when none is pending.
  virtual bool PollEvent(VideoEvent* event) noexcept = 0;

  // Shows a message box and returns when the user has dismissed it, with
  // IDOK (or IDCANCEL). `over_window` asks for it above the program's open
  // window (the box has an owner). `type` holds the MB_* flags (MB_OK,
  // MB_ICONERROR, MB_TASKMODAL); text may hold line breaks ("\r\n") and
  // tabs, shown as they are. Must work before OpenWindow and before any
  // other use of the backend.
  virtual int ShowMessageBox(const char* caption, const char* text, uint32_t type,
                             bool over_window) noexcept = 0;

  // Optional abilities.
  // Hides (false) or shows the mouse pointer over the window.
  virtual void SetCursorVisible(bool visible) noexcept { (void)visible; }
  // Called when the program asks for messages, none is waiting and the
  // program is not the active application: the program spins then, so a
  // desktop backend may sleep about 1 ms here. Never called while active.
  virtual void Idle() noexcept {}
  // GetMessageA with nothing to deliver: return after at most `timeout_ms`,
  // earlier when an event may have arrived. The layer checks signals
  // between waits, so keep the timeout.
  virtual void WaitForEvent(uint32_t timeout_ms) noexcept;
};

}  // namespace cinerun::platform

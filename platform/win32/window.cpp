// The window layer: one window, its class registry and message queue, over
// the selected video backend.
#include <strings.h>

#include <array>
#include <csignal>
#include <cstring>

#include <winuser.h>

#include "platform/core/backend_registry.h"
#include "platform/core/process_status.h"
#include "platform/core/screen.h"
#include "platform/core/test_control.h"
#include "platform/time/clock.h"
#include "platform/win32/window_internal.h"

namespace cinerun::platform {
namespace {

constexpr size_t kMaxClasses = 16;
// Counts the terminating zero, so the longest name accepted has 255 characters.
constexpr size_t kMaxClassName = 256;
constexpr size_t kQueueSize = 256;
// A class's atom is this plus its slot: slot 0 gives 0xC000, slot 15 gives 0xC00F. All stay below
// 0x10000, which is how FindClass tells an atom from a string pointer.
constexpr ATOM kFirstClassAtom = 0xC000;
// GetMessageA's longest sleep between looks at the backend and the signals.
constexpr uint32_t kWaitSliceMs = 10;
// WM_SETCURSOR's lParam: the pointer is over the client area (HTCLIENT 1),
// moved there (WM_MOUSEMOVE 0x200).
constexpr LPARAM kSetCursorClientMove = 1 | (0x200 << 16);

struct WindowClass {
  bool used;
  char name[kMaxClassName];
  WNDPROC procedure;
  HCURSOR cursor;
};

// Procedure and cursor are copied from the class at creation; the class table is not consulted
// again for this window.
struct Window {
  bool exists;
  bool shown;
  // Set while WM_DESTROY is being handled, so a nested DestroyWindow returns FALSE instead of
  // recursing.
  bool destroying;
  WNDPROC procedure;
  HCURSOR class_cursor;
};

// All zeros is the valid starting state, which lets ResetWindowLayer simply assign Layer{}.
struct Layer {
  std::array<WindowClass, kMaxClasses> classes;
  Window window;
  std::array<MSG, kQueueSize> queue;  // ring of posted messages
  // Slot of the oldest message. Removal closes the gap by shifting later messages down, so it
  // changes count and not head.
  size_t head;
  size_t count;
  bool quit_posted;
  int quit_code;
  bool active;  // as last told to the window procedure
  HCURSOR cursor;
  // Kept apart from cursor because cursor starts out null while the pointer must be visible until
  // SetCursor is called with null.
  bool cursor_hidden;
};

// Distinct addresses serve as the handles; nothing is behind them.
struct Token {
  char unused;
};
constinit Token g_window_token{};
constinit Token g_instance_token{};
constinit Token g_dc_token{};
constinit Token g_icon_token{};
constinit Token g_cursor_token{};

constinit Layer g_layer{};

// SIGINT and SIGTERM close the window as the desktop's close does. The
// handler only sets the flag; the queue is filled from it on the program's
// thread. A second signal before the first was taken ends the process the
// default way, so a program stuck outside its message loop can still be
// stopped.
volatile std::sig_atomic_t g_signal_pending = 0;
constinit bool g_handlers_installed = false;
// CatchQuitSignals: the handlers stay for the process, and a signal taken
// before the window existed waits for it.
constinit bool g_caught_for_process = false;
struct sigaction g_previous_int;
struct sigaction g_previous_term;

// Every window gets this same address, so a handle kept from a destroyed window matches the next
// one. That is why messages must not outlive their window.
HWND TheHandle() { return reinterpret_cast<HWND>(&g_window_token); }

bool IsOurWindow(HWND window) { return g_layer.window.exists && window == TheHandle(); }

// Both signals share one flag, so SIGTERM after an untaken SIGINT also counts as the second. The
// signal being handled is blocked here, so the raised one takes its default action once the
// handler returns.
extern "C" void OnQuitSignal(int signal_number) {
  if (g_signal_pending != 0) {
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    return;
  }
  g_signal_pending = 1;
}

void InstallSignalHandlers() {
  // A second installation would save OnQuitSignal itself as the previous handler, and the original
  // could not be restored.
  if (g_handlers_installed) return;
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &g_previous_int);
  sigaction(SIGTERM, &action, &g_previous_term);
  g_handlers_installed = true;
}

void RestoreSignalHandlers() {
  if (!g_handlers_installed || g_caught_for_process) return;
  sigaction(SIGINT, &g_previous_int, nullptr);
  sigaction(SIGTERM, &g_previous_term, nullptr);
  g_handlers_installed = false;
  // Cleared only after the old handlers are back, so a signal meant for this window cannot close a
  // later one.
  g_signal_pending = 0;
}

// Appends behind the newest message: with head 0 and count 3 it fills slot 3. The time stamp comes
// from ClockNow, so posting does not advance the fast clock.
void Post(UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_layer.count == kQueueSize) return;  // a full queue drops the newest, as a failed post would
  MSG& m = g_layer.queue[(g_layer.head + g_layer.count) % kQueueSize];
  m = MSG{};
  m.hwnd = TheHandle();
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = ClockNow();
  ++g_layer.count;
}

// Posts only on a change. ShowWindow has already set the state when it tells the procedure
// directly, so the backend's first focus report adds no second WM_ACTIVATEAPP.
void SetActive(bool active) {
  if (g_layer.active == active) return;
  g_layer.active = active;
  Post(WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

// Presents the screen and turns what happened since the last ask (backend
// events, signals) into messages.
void Pump() {
  VideoDevice& video = Video();
  if (g_layer.window.exists) {
    PresentScreenIfChanged(video);
    // Looked at only while a window exists; until then the signal stays pending. Clearing the flag
    // before posting makes any later signal count as a first one again.
    if (g_signal_pending != 0) {
      g_signal_pending = 0;
      Post(WM_CLOSE, 0, 0);
    }
  }
  VideoEvent event;
  // The room check comes first: with a full queue, events stay in the backend for a later ask
  // instead of being taken and dropped.
  while (g_layer.count < kQueueSize && video.PollEvent(&event)) {
    // Without a window there is no one to tell, so the event is consumed and discarded.
    if (!g_layer.window.exists) continue;
    switch (event.kind) {
      case VideoEventKind::kKeyDown:
        Post(WM_KEYDOWN, event.virtual_key, 1);  // repeat count 1
        break;
      case VideoEventKind::kFocusGained:
        SetActive(true);
        break;
      case VideoEventKind::kFocusLost:
        SetActive(false);
        break;
      case VideoEventKind::kQuit:
        Post(WM_CLOSE, 0, 0);
        break;
    }
  }
}

// The filter range is inclusive at both ends, and only two zeros switch it off: a minimum of
// WM_KEYDOWN with a maximum of 0 matches nothing.
bool Matches(const MSG& m, HWND window, UINT filter_min, UINT filter_max) {
  if (window != nullptr && m.hwnd != window) return false;
  if (filter_min == 0 && filter_max == 0) return true;
  return m.message >= filter_min && m.message <= filter_max;
}

// The index counts from the oldest message, not from slot 0. Removing index 1 of 4 moves messages
// 2 and 3 down to 1 and 2, so the order is kept.
void RemoveAt(size_t index) {
  for (size_t i = index; i + 1 < g_layer.count; ++i) {
    g_layer.queue[(g_layer.head + i) % kQueueSize] = g_layer.queue[(g_layer.head + i + 1) % kQueueSize];
  }
  --g_layer.count;
}

void DropWindowMessages() {
  size_t i = 0;
  while (i < g_layer.count) {
    if (g_layer.queue[(g_layer.head + i) % kQueueSize].hwnd == TheHandle()) {
      // The next message has slid into position i, so i must not advance here.
      RemoveAt(i);
    } else {
      ++i;
    }
  }
}

// Accepts an atom or a name, as callers may pass either; names compare without regard to case.
// Null when nothing matches.
WindowClass* FindClass(LPCSTR name) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(name);
  if (value == 0) return nullptr;
  if (value < 0x10000) {  // an atom from RegisterClassA
    // 0xC002 selects slot 2; 0xC010 would be slot 16 and is refused.
    if (value < kFirstClassAtom || value - kFirstClassAtom >= kMaxClasses) return nullptr;
    WindowClass& c = g_layer.classes[value - kFirstClassAtom];
    return c.used ? &c : nullptr;
  }
  for (WindowClass& c : g_layer.classes) {
    if (c.used && strcasecmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

}  // namespace

void CatchQuitSignals() noexcept {
  InstallSignalHandlers();
  g_caught_for_process = true;
}

// Closes the backend's window without sending WM_DESTROY. The process-wide flag must be cleared
// first, or RestoreSignalHandlers would return early and leave the handlers installed.
void ResetWindowLayer() noexcept {
  if (g_layer.window.exists) Video().CloseWindow();
  g_caught_for_process = false;
  RestoreSignalHandlers();
  g_layer = Layer{};
}

}  // namespace cinerun::platform

using namespace cinerun::platform;

extern "C" {

HMODULE GetModuleHandleA(LPCSTR) noexcept { return reinterpret_cast<HMODULE>(&g_instance_token); }

ATOM RegisterClassA(const WNDCLASSA* window_class) noexcept {
  if (window_class == nullptr || window_class->lpfnWndProc == nullptr) return 0;
  const char* name = window_class->lpszClassName;
  // Catches null and atom values before strlen would read through them.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) return 0;
  const size_t length = std::strlen(name);
  // The length limit guarantees that the copy below fits with its terminator. Names differing only
  // in case count as duplicates.
  if (length == 0 || length >= kMaxClassName || FindClass(name) != nullptr) return 0;
  for (size_t i = 0; i < kMaxClasses; ++i) {
    WindowClass& c = g_layer.classes[i];
    if (c.used) continue;
    c.used = true;
    std::memcpy(c.name, name, length + 1);
    c.procedure = window_class->lpfnWndProc;
    c.cursor = window_class->hCursor;
    return static_cast<ATOM>(kFirstClassAtom + i);
  }
  // All slots are taken; a class is never unregistered except by ResetWindowLayer.
  return 0;
}

HWND CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR window_name, DWORD style, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID) noexcept {
  if (InjectedFault(FaultPoint::kCreateWindow) != 0) return nullptr;
  const WindowClass* window_class = FindClass(class_name);
  if (window_class == nullptr || g_layer.window.exists) return nullptr;
  VideoDevice& video = Video();
  if (!video.OpenWindow(window_name != nullptr ? window_name : "")) {
    // The device contract allows closing after a failed open.
    video.CloseWindow();
    return nullptr;
  }
  g_layer.window = Window{true, false, false, window_class->procedure, window_class->cursor};
  g_layer.active = false;
  // A signal already taken is not cleared: Pump turns it into WM_CLOSE now.
  InstallSignalHandlers();
  // Applies a cursor choice made before the window existed, when SetCursor could only record it.
  video.SetCursorVisible(!g_layer.cursor_hidden);
  // Must follow the setup above, since ShowWindow checks the handle and calls the window
  // procedure.
  if ((style & WS_VISIBLE) != 0) ShowWindow(TheHandle(), SW_SHOW);
  return TheHandle();
}

BOOL ShowWindow(HWND window, int show) noexcept {
  if (!IsOurWindow(window)) return FALSE;
  const bool was_shown = g_layer.window.shown;
  if (show == SW_HIDE || was_shown) return was_shown ? TRUE : FALSE;
  // Set before the procedure is called, so a ShowWindow from inside it returns early and the
  // activation is not sent twice.
  g_layer.window.shown = true;
  Video().ShowWindow();
  // The program becomes active now, told synchronously as the desktop
  // would; a later focus report that agrees changes nothing.
  if (!g_layer.active) {
    g_layer.active = true;
    g_layer.window.procedure(window, WM_ACTIVATEAPP, 1, 0);
  }
  // The pointer is over the full-screen window from the start.
  if (g_layer.window.exists) g_layer.window.procedure(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), kSetCursorClientMove);
  return FALSE;
}

BOOL UpdateWindow(HWND window) noexcept { return IsOurWindow(window) ? TRUE : FALSE; }

// The procedure runs first, while the handle is still valid and the backend's window still open;
// only then is the state cleared. A WM_QUIT requested during WM_DESTROY survives, because it is a
// flag outside the queue that is emptied here.
BOOL DestroyWindow(HWND window) noexcept {
  if (!IsOurWindow(window) || g_layer.window.destroying) return FALSE;
  g_layer.window.destroying = true;
  g_layer.window.procedure(window, WM_DESTROY, 0, 0);
  Video().CloseWindow();
  g_layer.window = Window{};
  g_layer.active = false;
  DropWindowMessages();
  RestoreSignalHandlers();
  return TRUE;
}

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove) noexcept {
  if (msg == nullptr) return FALSE;
  Pump();
  // Takes the oldest match; messages that do not match stay queued in their order.
  for (size_t i = 0; i < g_layer.count; ++i) {
    const MSG& m = g_layer.queue[(g_layer.head + i) % kQueueSize];
    if (!Matches(m, window, filter_min, filter_max)) continue;
    *msg = m;
    if ((remove & PM_REMOVE) != 0) RemoveAt(i);
    return TRUE;
  }
  // Only the message range can hold WM_QUIT back; the window argument is not considered, as the
  // quit belongs to no window.
  const bool quit_wanted = (filter_min == 0 && filter_max == 0) || (filter_min <= WM_QUIT && WM_QUIT <= filter_max);
  if (g_layer.quit_posted && quit_wanted) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    // Widened through a signed type, so an exit code of -1 reads back as -1 from wParam.
    msg->wParam = static_cast<WPARAM>(static_cast<intptr_t>(g_layer.quit_code));
    msg->time = ClockNow();
    if ((remove & PM_REMOVE) != 0) g_layer.quit_posted = false;
    return TRUE;
  }
  if (g_layer.window.exists && !g_layer.active) Video().Idle();
  return FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT filter_min, UINT filter_max) noexcept {
  if (msg == nullptr) return FALSE;
  while (PeekMessageA(msg, window, filter_min, filter_max, PM_REMOVE) == FALSE) {
    // The short slice bounds how long a signal waits: each round goes through Pump again, which
    // turns the flag into WM_CLOSE.
    Video().WaitForEvent(kWaitSliceMs);
  }
  return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) noexcept { return FALSE; }

// A message copied out before its window was destroyed, or WM_QUIT with its null window, gives 0
// without a call.
LRESULT DispatchMessageA(const MSG* msg) noexcept {
  if (msg == nullptr || !IsOurWindow(msg->hwnd)) return 0;
  return g_layer.window.procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Calling again before WM_QUIT is taken replaces the exit code; only one WM_QUIT is delivered.
void PostQuitMessage(int exit_code) noexcept {
  g_layer.quit_posted = true;
  g_layer.quit_code = exit_code;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) noexcept {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETCURSOR:
      // A class registered with a null cursor therefore hides the pointer here.
      if (IsOurWindow(window)) SetCursor(g_layer.window.class_cursor);
      return FALSE;
    default:
      return 0;
  }
}

// The choice is recorded even without a window, and CreateWindowExA applies it later.
HCURSOR SetCursor(HCURSOR cursor) noexcept {
  const HCURSOR previous = g_layer.cursor;
  g_layer.cursor = cursor;
  g_layer.cursor_hidden = cursor == nullptr;
  if (g_layer.window.exists) Video().SetCursorVisible(!g_layer.cursor_hidden);
  return previous;
}

HICON LoadIconA(HINSTANCE, LPCSTR) noexcept { return reinterpret_cast<HICON>(&g_icon_token); }

HCURSOR LoadCursorA(HINSTANCE, LPCSTR) noexcept { return reinterpret_cast<HCURSOR>(&g_cursor_token); }

int GetSystemMetrics(int index) noexcept {
  switch (index) {
    case SM_CXSCREEN:
      return kScreenWidth;
    case SM_CYSCREEN:
      return kScreenHeight;
    default:
      return 0;
  }
}

HDC GetDC(HWND) noexcept { return reinterpret_cast<HDC>(&g_dc_token); }

int ReleaseDC(HWND, HDC dc) noexcept { return dc == reinterpret_cast<HDC>(&g_dc_token) ? 1 : 0; }

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, LPPALETTEENTRY entries) noexcept {
  if (dc != reinterpret_cast<HDC>(&g_dc_token)) return 0;
  if (entries == nullptr) return 256;
  if (start >= 256) return 0;
  // Written as a subtraction so that a huge count cannot overflow a sum: start 250 with count 10
  // fills 6 entries.
  if (count > 256 - start) count = 256 - start;
  std::memset(entries, 0, count * sizeof(PALETTEENTRY));
  return count;
}

BOOL ClientToScreen(HWND, LPPOINT point) noexcept { return point != nullptr ? TRUE : FALSE; }

BOOL OffsetRect(LPRECT rect, int dx, int dy) noexcept {
  if (rect == nullptr) return FALSE;
  // Wrapping, as 32-bit hardware arithmetic would; never undefined.
  auto add = [](LONG v, int d) { return static_cast<LONG>(static_cast<uint32_t>(v) + static_cast<uint32_t>(d)); };
  rect->left = add(rect->left, dx);
  rect->right = add(rect->right, dx);
  rect->top = add(rect->top, dy);
  rect->bottom = add(rect->bottom, dy);
  return TRUE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) noexcept {
  if (text == nullptr) text = "";
  if (caption == nullptr) caption = "Error";
  // An owner that is not the current window still gets its box, only not placed above the window.
  const bool over_window = owner != nullptr && IsOurWindow(owner);
  RecordMessageBox(caption, text, type, owner != nullptr);
  const int result = Video().ShowMessageBox(caption, text, type, over_window);
  // A backend result of 0 is reported as IDOK, so the caller never sees 0.
  return result != 0 ? result : IDOK;
}

}  // extern "C"

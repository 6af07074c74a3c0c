// The window layer: one top-level window, its message queue, the cursor,
// message boxes and the GDI palette query.
//
// There is one window per process; it covers the 640x480 screen at (0, 0),
// so client and screen coordinates coincide. Messages come from the selected
// video backend (keys, focus, window closed) and from SIGINT / SIGTERM, which
// close the window the same way the backend's close does (WM_CLOSE, whose
// default processing destroys the window). Whenever the program asks for
// messages (PeekMessageA, GetMessageA) the screen is presented first, if
// anything on it changed since the last present.
#pragma once

#include "win_types.h"

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

struct WNDCLASSA {
  UINT style;  // CS_*
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;  // copied
};
using LPWNDCLASSA = WNDCLASSA*;

extern "C" {

// The program's instance handle (the name is ignored).
CINESYS_API HMODULE WINAPI GetModuleHandleA(LPCSTR module_name) noexcept;

// 0 when the class name is null or already registered.
CINESYS_API ATOM WINAPI RegisterClassA(const WNDCLASSA* window_class) noexcept;

// Null when the class is unknown, a window already exists or the backend
// cannot open its window. No creation messages are sent, and the window is
// not shown until ShowWindow (or WS_VISIBLE).
CINESYS_API HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                                        int x, int y, int width, int height, HWND parent, HMENU menu,
                                        HINSTANCE instance, LPVOID param) noexcept;

// The first call that shows the window sends WM_ACTIVATEAPP(wParam 1) and
// then WM_SETCURSOR (the pointer is over the window) to the window procedure
// before it returns: the program is active from then on without waiting for
// the desktop to report focus. Returns whether the window was visible before.
CINESYS_API BOOL WINAPI ShowWindow(HWND window, int show) noexcept;
CINESYS_API BOOL WINAPI UpdateWindow(HWND window) noexcept;

// Sends WM_DESTROY to the window procedure, closes the backend's window and
// drops the window's queued messages. FALSE for an unknown handle.
CINESYS_API BOOL WINAPI DestroyWindow(HWND window) noexcept;

// TRUE and *msg when a message is waiting; with PM_REMOVE it is taken off
// the queue. WM_QUIT comes once the queue is otherwise empty after
// PostQuitMessage. window null and both filters 0 accept every message.
CINESYS_API BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filter_min, UINT filter_max,
                                     UINT remove) noexcept;
// Waits for a message and removes it. Returns 0 for WM_QUIT, non-zero for
// any other message; never -1.
CINESYS_API BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filter_min, UINT filter_max) noexcept;
// Generates no character messages; returns FALSE.
CINESYS_API BOOL WINAPI TranslateMessage(const MSG* msg) noexcept;
// Calls the window procedure of msg->hwnd and returns its result; 0 for
// messages without a window.
CINESYS_API LRESULT WINAPI DispatchMessageA(const MSG* msg) noexcept;
CINESYS_API void WINAPI PostQuitMessage(int exit_code) noexcept;
// WM_CLOSE destroys the window; everything else is ignored and gives 0.
CINESYS_API LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

// A null cursor hides the mouse pointer over the window, any other shows
// it. Returns the previous cursor.
CINESYS_API HCURSOR WINAPI SetCursor(HCURSOR cursor) noexcept;
CINESYS_API HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name) noexcept;
CINESYS_API HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name) noexcept;

// SM_CXSCREEN 640, SM_CYSCREEN 480 (the display mode's size); 0 otherwise.
CINESYS_API int WINAPI GetSystemMetrics(int index) noexcept;

CINESYS_API HDC WINAPI GetDC(HWND window) noexcept;
CINESYS_API int WINAPI ReleaseDC(HWND window, HDC dc) noexcept;
// There is no system palette: entries [start, start + count) within 0..255
// are black with flags 0. Returns the number filled (256 when entries is null).
CINESYS_API UINT WINAPI GetSystemPaletteEntries(HDC dc, UINT start, UINT count, LPPALETTEENTRY entries) noexcept;

// Identity: the window's client area is the screen.
CINESYS_API BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) noexcept;
CINESYS_API BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy) noexcept;

// Shown by the selected video backend: an SDL box above the window, or,
// headless, "<caption>: <text>" and a line break on standard error. Text is
// written as given (line breaks kept). Returns IDOK.
CINESYS_API int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) noexcept;

}  // extern "C"

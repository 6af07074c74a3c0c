// The window layer: classes, the window, the message rules, desktop events
// and signals turned into messages, presenting the screen, GDI stand-ins.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ddraw.h>
#include <winuser.h>

#include "tests/support/headless_test.h"

namespace {

using cinerun::testing::HeadlessPlatform;

// One call of the window procedure, reduced to what the tests compare.
struct Seen {
  UINT message;
  WPARAM wparam;
};

// Global because a window procedure is a plain function pointer and has no fixture to write to. It
// outlives each test, so SetUp clears it.
std::vector<Seen> g_seen;

// Handles messages as the player does: Escape and F12 destroy the window,
// WM_DESTROY posts the quit, the rest goes to the default procedure.
LRESULT PlayerLikeProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Recorded before handling: DestroyWindow below calls this procedure again for WM_DESTROY, and
  // the log must still read WM_KEYDOWN, WM_DESTROY.
  g_seen.push_back(Seen{message, wparam});
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      // TRUE ends the cursor question here; the default procedure would go on to choose a cursor
      // itself.
      return TRUE;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE || wparam == VK_F12) {
        DestroyWindow(window);
        // The window no longer exists at this point, so the key is not passed on to the default
        // procedure.
        return 0;
      }
      break;
    default:
      break;
  }
  // WM_CLOSE also ends up here, and the default procedure answers it by destroying the window,
  // which is why a close shows up as WM_CLOSE, WM_DESTROY.
  return DefWindowProcA(window, message, wparam, lparam);
}

class WindowTest : public ::testing::Test {
 protected:
  // Registers the class but creates no window, so a test can check the time before there is one.
  void SetUp() override {
    g_seen.clear();
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = PlayerLikeProcedure;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszMenuName = "cinewin";
    wc.lpszClassName = "cinewin";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }

  // Leaves the window hidden; the first messages arrive when the caller shows it. Returns null
  // while another window exists.
  HWND Create() {
    return CreateWindowExA(WS_EX_TOPMOST, "cinewin", "Win95 Vantorine ZFX File Player", WS_POPUP, 0, 0,
                           GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
  }

  // The player's loop without an engine: `steps` counts the turns that would
  // have stepped the movie (no message waiting, program active).
  int RunLoop(int* steps, bool* active) {
    MSG msg{};
    // The limit turns a loop that gets no WM_QUIT into a test failure instead of a hang.
    for (int turn = 0; turn < 1000; ++turn) {
      // Looks without removing, so GetMessageA is called only when something is waiting; on an
      // empty queue it would block. The empty turns are the ones left for steps.
      if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // GetMessageA returns zero only for WM_QUIT, whose wParam carries the exit code given to
        // PostQuitMessage.
        if (!GetMessageA(&msg, nullptr, 0, 0)) return static_cast<int>(msg.wParam);
        // Only queued activation changes are seen here. The one from ShowWindow goes straight to
        // the procedure, so the caller has to pass in the right starting value.
        if (msg.message == WM_ACTIVATEAPP) *active = msg.wParam != 0;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      } else if (*active) {
        ++*steps;
      }
    }
    ADD_FAILURE() << "the loop did not end";
    return -1;
  }

  HeadlessPlatform platform_;
};

// Drops the parameters, so a whole message sequence can be compared in one step.
std::vector<UINT> Messages() {
  std::vector<UINT> m;
  for (const Seen& s : g_seen) m.push_back(s.message);
  return m;
}

struct ClassCase {
  const char* name;
  const char* class_name;
  bool procedure;
  bool want;
};

TEST_F(WindowTest, RegisterClassRules) {
  // SetUp has already registered "cinewin", which makes rows two and three duplicates. Each of the
  // other refused rows lacks one thing, the procedure or a usable name.
  const ClassCase kCases[] = {
      {"new class", "other", true, true},
      {"same name again", "cinewin", true, false},
      {"names ignore case", "CINEWIN", true, false},
      {"no procedure", "third", false, false},
      {"empty name", "", true, false},
      {"no name", nullptr, true, false},
  };
  for (const ClassCase& c : kCases) {
    SCOPED_TRACE(c.name);
    WNDCLASSA wc{};
    wc.lpfnWndProc = c.procedure ? DefWindowProcA : nullptr;
    wc.lpszClassName = c.class_name;
    EXPECT_EQ(RegisterClassA(&wc) != 0, c.want);
  }
  EXPECT_EQ(CreateWindowExA(0, "nosuchclass", "", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr),
            nullptr);
}

TEST_F(WindowTest, OneWindowShownActiveAtOnce) {
  HWND window = Create();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(Create(), nullptr) << "one window per process";
  EXPECT_TRUE(g_seen.empty()) << "nothing is sent before the window is shown";
  // ShowWindow returns whether the window was visible before, not whether the call worked: FALSE
  // the first time, TRUE the second.
  EXPECT_FALSE(ShowWindow(window, SW_SHOWNORMAL));
  // Shown: active at once, told before ShowWindow returns, then the cursor question.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, WM_ACTIVATEAPP);
  EXPECT_EQ(g_seen[0].wparam, 1u);
  EXPECT_EQ(g_seen[1].message, WM_SETCURSOR);
  EXPECT_TRUE(ShowWindow(window, SW_SHOWNORMAL));
  // Showing a visible window sends nothing more.
  EXPECT_EQ(g_seen.size(), 2u);
  EXPECT_TRUE(UpdateWindow(window));
  // A focus report that agrees changes nothing.
  cinerun::testing::GainFocus();
  MSG msg{};
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_TRUE(DestroyWindow(window));
  // The handle is dead after the first call, so the second is refused and sends no further
  // WM_DESTROY.
  EXPECT_FALSE(DestroyWindow(window));
  EXPECT_EQ(g_seen.back().message, WM_DESTROY);
}

TEST_F(WindowTest, FailedCreationGivesNull) {
  // The fault hits only the next creation. The second Create succeeding shows that the failed one
  // did not use up the single window allowed.
  cinerun::testing::FailCalls(cinerun::testing::FaultPoint::kCreateWindow);
  EXPECT_EQ(Create(), nullptr);
  HWND window = Create();
  EXPECT_NE(window, nullptr);
  DestroyWindow(window);
}

// The events are a plain function pointer, which a lambda without captures converts to.
struct LoopCase {
  const char* name;
  void (*events)();
  std::vector<UINT> want_messages;  // after the two of ShowWindow
  bool want_steps;
};

TEST_F(WindowTest, DesktopEventsEndOrPauseTheLoop) {
  // All events are raised before the loop starts, so each turn finds a message until the quit and
  // no step is due in any row. The second loss of focus changes nothing and adds no second
  // WM_ACTIVATEAPP.
  const LoopCase kCases[] = {
      {"escape", [] { cinerun::testing::PressKey(VK_ESCAPE); }, {WM_KEYDOWN, WM_DESTROY}, false},
      {"F12", [] { cinerun::testing::PressKey(VK_F12); }, {WM_KEYDOWN, WM_DESTROY}, false},
      {"other keys first",
       [] {
         cinerun::testing::PressKey('A');
         cinerun::testing::PressKey(VK_SPACE);
         cinerun::testing::PressKey(VK_ESCAPE);
       },
       {WM_KEYDOWN, WM_KEYDOWN, WM_KEYDOWN, WM_DESTROY},
       false},
      {"window closed", [] { cinerun::testing::CloseWindowByUser(); }, {WM_CLOSE, WM_DESTROY}, false},
      {"focus lost twice, then closed",
       [] {
         cinerun::testing::LoseFocus();
         cinerun::testing::LoseFocus();
         cinerun::testing::CloseWindowByUser();
       },
       {WM_ACTIVATEAPP, WM_CLOSE, WM_DESTROY},
       false},
  };
  for (const LoopCase& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND window = Create();
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    // Drops the two messages of ShowWindow, so the expected lists begin with the events.
    g_seen.clear();
    bool active = true;
    int steps = 0;
    c.events();
    EXPECT_EQ(RunLoop(&steps, &active), 0);
    EXPECT_EQ(Messages(), c.want_messages);
    EXPECT_EQ(steps > 0, c.want_steps);
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT comes once";
  }
}

TEST_F(WindowTest, NoStepWhileInactive) {
  HWND window = Create();
  ShowWindow(window, SW_SHOWNORMAL);
  bool active = true;
  int steps = 0;
  MSG msg{};
  // Active: the empty queue leaves room for steps.
  for (int i = 0; i < 5; ++i) {
    // Spells out one turn of the loop by hand, which makes the number of steps exact: five turns,
    // five steps.
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && active) ++steps;
  }
  EXPECT_EQ(steps, 5);
  cinerun::testing::LoseFocus();
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_ACTIVATEAPP);
  EXPECT_EQ(msg.wParam, 0u);
  // As in the player's loop, the activation message itself carries the new state: 0 for lost, 1
  // for gained.
  active = msg.wParam != 0;
  DispatchMessageA(&msg);
  for (int i = 0; i < 5; ++i) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && active) ++steps;
  }
  EXPECT_EQ(steps, 5) << "nothing is stepped while inactive";
  cinerun::testing::GainFocus();
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, WM_ACTIVATEAPP);
  EXPECT_EQ(msg.wParam, 1u);
  DestroyWindow(window);
}

// The quit is held back until the queue is empty, so messages posted earlier still get delivered.
TEST_F(WindowTest, QuitComesAfterTheQueueAndOnlyGetMessageReturnsZeroForIt) {
  HWND window = Create();
  ShowWindow(window, SW_SHOWNORMAL);
  cinerun::testing::PressKey('Q');
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));  // the key is now queued
  // The key is waiting already, so the next peek must still show WM_KEYDOWN and the quit code 3
  // arrives only after it.
  PostQuitMessage(3);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_KEYDOWN) << "PM_NOREMOVE leaves it";
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_KEYDOWN);
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>('Q'));
  EXPECT_EQ(msg.hwnd, window);
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  // Delivering WM_QUIT uses it up; it does not repeat.
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // Messages for a window that is gone are dropped with it.
  cinerun::testing::PressKey('R');
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  DestroyWindow(window);
  // msg still names the destroyed window. Dispatching it must return 0 without reaching the
  // procedure, and the queued original is gone as well.
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT) << "only the quit of WM_DESTROY is left";
}

TEST_F(WindowTest, FiltersSelectMessages) {
  HWND window = Create();
  ShowWindow(window, SW_SHOWNORMAL);
  cinerun::testing::CloseWindowByUser();  // WM_CLOSE
  cinerun::testing::PressKey('K');  // WM_KEYDOWN
  MSG msg{};
  // WM_CLOSE is ahead in the queue, so the filter has to pass over it without removing it; the
  // unfiltered peek below still finds it.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_KEYDOWN);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  int other = 0;
  // The address of a local serves as a handle that cannot equal the real window's.
  EXPECT_FALSE(PeekMessageA(&msg, reinterpret_cast<HWND>(&other), 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_CLOSE);
  DestroyWindow(window);
}

struct SignalCase {
  const char* name;
  int signal_number;
};

TEST_F(WindowTest, SignalsCloseTheWindowTheOrderlyWay) {
  const SignalCase kCases[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
  for (const SignalCase& c : kCases) {
    SCOPED_TRACE(c.name);
    HWND window = Create();
    ShowWindow(window, SW_SHOWNORMAL);
    g_seen.clear();
    // raise returns only after the handler has run, so the close request is pending before the
    // loop starts.
    std::raise(c.signal_number);
    bool active = true;
    int steps = 0;
    EXPECT_EQ(RunLoop(&steps, &active), 0);
    EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
    // Once the window is gone the previous handling is back.
    struct sigaction now {};
    // A null new action only reads the current one. The second row shows that the handling is
    // installed again with a new window.
    sigaction(c.signal_number, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
  }
}

TEST_F(WindowTest, ASecondSignalBeforeTheFirstIsTakenEndsTheProcess) {
  // The threadsafe style runs the test binary anew for the child instead of carrying on in a bare
  // fork, which matters if threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first signal only leaves a request that nobody takes, as no message is read. The second
  // must kill the child; if it did not, exit(0) would end it normally and the expectation would
  // fail.
  EXPECT_EXIT(
      {
        HWND window = Create();
        ShowWindow(window, SW_SHOWNORMAL);
        std::raise(SIGTERM);
        std::raise(SIGTERM);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST_F(WindowTest, SystemStandIns) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
  EXPECT_EQ(GetSystemMetrics(99), 0);

  HWND window = Create();
  HDC dc = GetDC(window);
  ASSERT_NE(dc, nullptr);
  PALETTEENTRY entries[256];
  // The filler 0x77 shows which entries a call wrote and which it left alone.
  std::memset(entries, 0x77, sizeof(entries));
  EXPECT_EQ(GetSystemPaletteEntries(dc, 0, 256, entries), 256u);
  for (const PALETTEENTRY& e : entries) {
    ASSERT_EQ(e.peRed | e.peGreen | e.peBlue | e.peFlags, 0);
  }
  std::memset(entries, 0x77, sizeof(entries));
  // From entry 250 only 256 - 250 = 6 entries exist, so 100 is cut to 6 and entries[6] keeps its
  // filler. A start beyond the table, 300, copies nothing.
  EXPECT_EQ(GetSystemPaletteEntries(dc, 250, 100, entries), 6u);
  EXPECT_EQ(entries[5].peRed, 0);
  EXPECT_EQ(entries[6].peRed, 0x77) << "nothing past entry 255";
  EXPECT_EQ(GetSystemPaletteEntries(dc, 300, 1, entries), 0u);
  EXPECT_EQ(ReleaseDC(window, dc), 1);

  // The client area is the screen: a show-frame destination is unchanged
  // by ClientToScreen and moved by OffsetRect.
  POINT corner{168, 156};
  ASSERT_TRUE(ClientToScreen(window, &corner));
  EXPECT_EQ(corner.x, 168);
  EXPECT_EQ(corner.y, 156);
  RECT r{0, 0, 64, 32};
  // The rectangle moves without changing size: right is 64 + 168 = 232 and bottom is 32 + 156 =
  // 188.
  ASSERT_TRUE(OffsetRect(&r, corner.x, corner.y));
  EXPECT_EQ(r.left, 168);
  EXPECT_EQ(r.top, 156);
  EXPECT_EQ(r.right, 232);
  EXPECT_EQ(r.bottom, 188);
  // 0x7FFFFFF0 + 0x20 is 0x80000010, which reads as -2147483632 in 32 bits. Signed overflow is
  // undefined in C++, so the addition has to be done on unsigned values.
  RECT edge{0x7FFFFFF0, 0, 0x7FFFFFFF, 1};
  ASSERT_TRUE(OffsetRect(&edge, 0x20, 0)) << "wraps, never undefined";
  EXPECT_LT(edge.left, 0);
  EXPECT_FALSE(OffsetRect(nullptr, 1, 1));

  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  SetCursor(arrow);
  // SetCursor returns the cursor it replaces: first the arrow, then the null set by this very
  // call.
  EXPECT_EQ(SetCursor(nullptr), arrow);
  EXPECT_EQ(SetCursor(nullptr), nullptr);
  DestroyWindow(window);
}

TEST_F(WindowTest, HeadlessMessageBoxesPrintAndReturnOk) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxA(nullptr, "Usage: cinerun.exe movie.zfx\r\n\t-log", "Clipnab version 2.3", MB_OK | MB_TASKMODAL),
            IDOK);
  // A null caption prints as "Error", as on Windows, and a null text prints as nothing.
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, MB_ICONERROR), IDOK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Clipnab version 2.3: Usage: cinerun.exe movie.zfx\r\n\t-log\nError: \n");
  const std::vector<cinerun::testing::MessageBoxRecord> boxes = cinerun::testing::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Clipnab version 2.3");
  EXPECT_EQ(boxes[0].type, MB_OK | MB_TASKMODAL);
  EXPECT_FALSE(boxes[0].had_owner);
}

// A step of the engine: the blanking palette call, the blit, the restoring call.
class PresentTest : public WindowTest {
 protected:
  void SetUp() override {
    // Hiding the base SetUp means it has to be called explicitly; without it no class is
    // registered and Create gives null.
    WindowTest::SetUp();
    window_ = Create();
    ShowWindow(window_, SW_SHOWNORMAL);
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
    ASSERT_EQ(dd_->SetDisplayMode(640, 480, 8), DD_OK);
    DDSURFACEDESC desc{};
    desc.dwSize = kDdSurfaceDescSize;
    // A primary surface takes its size from the display mode, so only the caps are marked valid.
    // The same structure is reused below with width and height marked as well.
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ASSERT_EQ(dd_->CreateSurface(&desc, &primary_, nullptr), DD_OK);
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = 64;
    desc.dwHeight = 64;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    ASSERT_EQ(dd_->CreateSurface(&desc, &buffer_, nullptr), DD_OK);
    // The red value equals the index, which makes all 256 entries distinct, so a shifted or partly
    // copied palette cannot compare equal.
    for (int i = 0; i < 256; ++i) colours_[i] = PALETTEENTRY{static_cast<BYTE>(i), 10, 20, 0};
    ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours_, &palette_, nullptr), DD_OK);
    ASSERT_EQ(primary_->SetPalette(palette_), DD_OK);
    MSG msg;
    // Asking for messages is also what presents a changed screen. Draining the queue here gets the
    // set-up's own changes out before the count is taken.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    presents_ = cinerun::testing::Presents();
  }
  // The objects go before the DirectDraw object that created them, and the window goes last.
  void TearDown() override {
    buffer_->Release();
    primary_->Release();
    palette_->Release();
    dd_->Release();
    DestroyWindow(window_);
  }

  // Blanking and restoring both use a count of 255, covering entries 0 to 254, so entry 255 keeps
  // its colour throughout. Source and destination are both 64 by 64, so the blit does not stretch.
  void Step(bool blank_around_blit) {
    PALETTEENTRY black[256] = {};
    if (blank_around_blit) palette_->SetEntries(0, 0, 255, black);
    RECT r{0, 0, 64, 64};
    RECT d{100, 100, 164, 164};
    ASSERT_EQ(primary_->Blt(&d, buffer_, &r, 0, nullptr), DD_OK);
    if (blank_around_blit) palette_->SetEntries(0, 0, 255, colours_);
  }

  // Counts from the end of SetUp, so tests can start from 0.
  uint64_t NewPresents() { return cinerun::testing::Presents() - presents_; }

  HWND window_ = nullptr;
  IDirectDraw* dd_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawSurface* buffer_ = nullptr;
  IDirectDrawPalette* palette_ = nullptr;
  PALETTEENTRY colours_[256];
  uint64_t presents_ = 0;
};

TEST_F(PresentTest, PresentedOnceWhenAskedForMessagesAndOnlyAfterAChange) {
  MSG msg;
  Step(true);
  EXPECT_EQ(NewPresents(), 0u) << "nothing is presented inside a step";
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(NewPresents(), 1u);
  std::array<PALETTEENTRY, 256> shown;
  ASSERT_TRUE(cinerun::testing::LastPresentedPalette(&shown));
  // A byte comparison works because a PALETTEENTRY is four single bytes without padding.
  EXPECT_EQ(std::memcmp(shown.data(), colours_, sizeof(colours_)), 0) << "the blanked palette is never presented";
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(NewPresents(), 1u) << "an unchanged screen is not presented again";

  // Setting the colours the screen already has changes nothing.
  palette_->SetEntries(0, 0, 256, colours_);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(NewPresents(), 1u);

  Step(false);
  Step(false);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(NewPresents(), 2u) << "two blits, one present";
  // This total runs one ahead of NewPresents, whose baseline was taken after the set-up had
  // drained the queue.
  EXPECT_EQ(cinerun::testing::FramesShown(), 3u);
}

TEST_F(PresentTest, ProgressLineWhenAsked) {
  // The window of SetUp has shown frames already; a new one, created with the stream in place,
  // starts the line at its own first frame.
  DestroyWindow(window_);
  char* data = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  cinerun::testing::SetProgressStream(stream);
  window_ = Create();
  ShowWindow(window_, SW_SHOWNORMAL);
  // 2500 ms on the clock become the "0:02.5" expected below.
  cinerun::testing::SetClock(cinerun::testing::ClockTime() + 2500);
  Step(false);
  MSG msg;
  // This peek presents the frame of Step; without it the line would have no frame to count.
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
  DestroyWindow(window_);
  // Detached before the stream is closed, so the window made for TearDown cannot write to a closed
  // FILE.
  cinerun::testing::SetProgressStream(nullptr);
  window_ = Create();  // for TearDown
  std::fflush(stream);
  const std::string text(data, size);
  std::fclose(stream);
  std::free(data);
  // The leading carriage return lets each update overwrite the last one on a terminal. The
  // real-time factor depends on the machine, so only the text around it is checked.
  EXPECT_NE(text.find("\r1 frames, 0:02.5 movie time, "), std::string::npos) << text;
  EXPECT_NE(text.find("x real time"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n') << "the line is ended when the window goes";
}

}  // namespace

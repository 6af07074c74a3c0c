// The movie player: plays movieFileName full-screen on a 640 x 480 screen,
// 8-bit or, for a hi-colour movie, 16-bit, through the DirectDraw and
// DirectSound objects it creates.
#pragma once

#include <winuser.h>

// Process exit codes. 0: the movie ended, or the user or a signal ended it.
// 1: the movie could not be opened, the window or a device could not be set
// up, or the movie failed (PrepMovie or StepMovie gave -2 or below).
inline constexpr int kPlayerExitOk = 0;
inline constexpr int kPlayerExitFailure = 1;

// The program's entry: the previous instance and the command line are not
// used (the command line belongs to the capture library). Returns the exit code.
int PlayerWinMain(HINSTANCE instance, HINSTANCE previous, char* command_line,
                  int show_command) noexcept;

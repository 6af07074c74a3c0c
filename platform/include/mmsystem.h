// The multimedia timer.
#pragma once

#include "win_types.h"

// Milliseconds of the platform clock, wrapping at 2^32. With the real clock
// (CINERUN_CLOCK=real) the monotonic system time; with the fast clock a
// virtual count that every observation of time advances by one, so a spin
// on this call moves time forward as fast as the CPU spins.
extern "C" CINESYS_API DWORD WINAPI timeGetTime(void) noexcept;

// Not a Windows call: returns once timeGetTime() has reached `target`
// (signed 32-bit difference >= 0) and returns the time then observed, as a
// spin on timeGetTime would. With the real clock it sleeps to an absolute
// time just before the target and spins only the rest, a margin of 0.05 to
// 0.5 ms that follows how late its sleeps wake; with the fast clock it sleeps
// never and moves the virtual time straight to the target. A target already
// passed costs one observation.
extern "C" CINESYS_API DWORD TimeWaitUntil(DWORD target) noexcept;

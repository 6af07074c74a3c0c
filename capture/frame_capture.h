// Frame capture: what the primary surface's Blt does after forwarding. It
// counts the frame, keeps the engine from dropping the next one while saving,
// and writes the source surface with the primary surface's palette into the
// AVI video stream (palette changes start with a black frame carrying the new
// colours; with -split each change starts a new AVI part) or as one image.
// With -fades (and without -split) every shown frame goes into the AVI at its
// own position, each new palette as a palette change just before it, and no
// black frame is made.
//
// A blit that comes between the engine's blanking palette call and its
// restoring call (the same first and count, zeros then colours, around one
// blit) is a frame shown with black colours: in AVI mode it counts as a
// black-palette frame, so a partial palette change behaves as a full one; in
// image mode and with -fades it is written at the restoring call, with the
// restored colours.
//
// Frames are 8-bit, or 16-bit 5-5-5 for a hi-colour movie (the start-up reads
// which): those have no palette, so every one is written, at consecutive
// positions, with no black frames and no format changes; -split then opens
// its first part at the first frame. Each frame is bounded by its own locked
// surface. Once a video part's stream exists (its size is that of its first
// write), frames of another size are not written ("Cannot write frame
// data"); with -split they start a new part.
#pragma once

#include <ddraw.h>

#include <cstdint>

// The AVI frame, bottom-up, biSizeImage bytes; malloc'd on first need and
// reused (its capacity is captureState.frame_buffer_capacity).
extern uint8_t* frameBuffer;
// The colours (blue, green, red, 0) of the last AVI frame processed.
extern uint8_t previousPalette[1024];

// From the constructor of each off-screen surface wrapper.
void SetUpFrameSize(int32_t width, int32_t height) noexcept;
// After the blit to the primary surface was forwarded with result R. primary
// and source are the system surfaces. Returns Blt's result: R, or
// DDERR_SURFACELOST after a failed AVI frame write.
HRESULT CaptureFrame(IDirectDrawSurface* primary, IDirectDrawSurface* source, HRESULT blit_result) noexcept;
// When the primary surface's wrapper is destroyed: frees frameBuffer (and the
// buffer of images waiting for their colours).
void FreeFrameBuffer() noexcept;
// Waits for the images written behind the capture; a failure found then is
// reported as any refused write (also called by FreeFrameBuffer).
void FinishImageOutput() noexcept;

// The restoring palette call of the pair has come (palette_blank.h): an
// image waiting for its colours reads them from `palette`, the system
// palette now carrying them, and is written.
void ColourPendingFrame(IDirectDrawPalette* palette) noexcept;
// Writes a frame still waiting for its restoring palette call, with the
// colours it was shown with.
void FinishPendingFrame() noexcept;

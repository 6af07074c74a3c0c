// The movie engine's public interface: configuration calls, movie calls, the
// frame-by-frame reader and the variables shared with the capture library.
// One movie plays at a time per process; state lives for the process.
#pragma once

#include <stdint.h>

#include <ddraw.h>
#include <dsound.h>

// Engine calls throw nothing; C++ callers see that in their types.
#ifdef __cplusplus
#define MOVIE_NOEXCEPT noexcept
extern "C" {
#else
#define MOVIE_NOEXCEPT
#endif

// Result codes: fixed signed 32-bit values. Positive values come only from a
// host's idle callback or record handler.
enum {
  kMovieContinue = 0,
  kMovieEnd = -1,
  kMovieIoError = -2,
  kMovieTimerError = -3,
  kMovieSoundError = -4,
  kMovieVideoBufferError = -5,
  kMovieScreenTooSmall = -6,
  kMovieModeError = -7,
  kMovieInvalid = -8,
  kMovieColourModeError = -9,
  kMovieNotPrepared = -10,
  kMovieNoDirectDraw = -11,
  kMovieSurfaceLost = -12,
};

typedef void* (*AllocFn)(uint32_t size);
typedef void (*FreeFn)(void* block);
// Non-zero when all `size` bytes were read.
typedef int32_t (*ReadFn)(void* file, void* buffer, uint32_t size);
// surface, row bytes, buffer height, source x, source y, width, height,
// screen x and y of the buffer's top-left corner. x and width are bytes. The
// area is the last video record's, unclipped: it may reach past the screen,
// so the host clips. Not called while there are no video buffers. Frames
// meant for the software blitter come here too when the screen description
// has no window base.
typedef void (*ShowFrameFn)(IDirectDrawSurface* surface, uint32_t row_bytes,
                            uint32_t buffer_height, uint32_t source_x,
                            uint32_t source_y, uint32_t width, uint32_t height,
                            int32_t x, int32_t y);
// palette: 256 x 3 bytes of 6-bit red, green, blue (a movie may hold values
// above 63); entries first to first + count - 1 are to be applied, always
// within 0..255 (a range the movie names from entry 256 on arrives as 0, 0).
typedef void (*PaletteFn)(const uint8_t* palette, uint32_t first, uint32_t count);
// 0 = next frame, -1 = keep waiting, other = end playback with it. Never
// set: the play calls go straight on to the next frame.
typedef int32_t (*IdleFn)(void);
typedef void (*BankSwitchFn)(uint32_t start_bank, uint32_t bank);
// Record handler of the frame reader, for the records it does not handle
// itself. data: the record's data, which lies wholly inside the chunk the
// reader holds and stays valid until the reader's next call; its length is
// not passed. 0 goes on; any other value ends NextMovieFrame with it, so
// return positive values to tell them apart from the reader's own codes. The
// engine's own state is in place while it runs: it may play a step or use
// another reader, but calls on its own reader are refused.
typedef int32_t (*OpcodeFn)(uint32_t type, uint32_t version, const uint8_t* data);

typedef struct MovieFrameReader MovieFrameReader;

// Configuration: each call stores its arguments (see the notes for the few
// that do more). Everything survives StopMovie and ReleaseMovie.
void SetMovieMemory(AllocFn alloc, FreeFn free_fn) MOVIE_NOEXCEPT;
void SetMovieRead(ReadFn read) MOVIE_NOEXCEPT;
// Ignored while a movie is prepared: the resume position points into the
// current I/O buffer.
void SetMovieBuffer(void* buffer, uint32_t size) MOVIE_NOEXCEPT;
void SetMovieSound(IDirectSound* sound) MOVIE_NOEXCEPT;
void SetMovieDraw(IDirectDraw* draw) MOVIE_NOEXCEPT;
// Row bytes are stored doubled when bit 2 of the display-mode word is set at
// the time of this call, so set the display mode first. Clears mode switching.
// A window base makes the screen directly addressed: frames whose
// presentation flags are non-zero are then drawn into it, never outside
// height rows of row_bytes bytes nor past width pixels of a row. Linear
// without a bank-switch function; otherwise the window shows window_size
// bytes from bank * granularity on, and a granularity of 0 or above the
// window size draws nothing. The bank switch gets the low 8 bits of the start
// bank and the bank to show.
void SetMovieScreen(uint32_t width, uint32_t height, uint32_t row_bytes,
                    uint32_t start_bank, uint8_t* window_base, uint32_t window_size,
                    uint32_t granularity, BankSwitchFn bank_switch, int32_t hi_colour) MOVIE_NOEXCEPT;
void SetMovieShowFrame(ShowFrameFn show_frame) MOVIE_NOEXCEPT;
void SetMoviePalette(PaletteFn palette) MOVIE_NOEXCEPT;
void SetMovieIdle(IdleFn idle) MOVIE_NOEXCEPT;
uint32_t SetMovieDisplayMode(uint32_t display_mode) MOVIE_NOEXCEPT;
void SetMovieScale(int32_t scale) MOVIE_NOEXCEPT;
void EnableMovieModeSwitch(void) MOVIE_NOEXCEPT;
void GetMovieStats(uint32_t* played, uint32_t* dropped) MOVIE_NOEXCEPT;
int32_t GetMovieClock(void) MOVIE_NOEXCEPT;

// Movie calls.
// Stops a movie still prepared first. 0, -2, -8 (also with no ReadFn, or with
// neither an AllocFn nor a large enough host buffer) or -11.
int32_t PrepMovie(void* file, int32_t x, int32_t y, uint32_t track) MOVIE_NOEXCEPT;
int32_t StepMovie(void) MOVIE_NOEXCEPT;
int32_t PlayMovie(void* file, int32_t x, int32_t y, uint32_t track) MOVIE_NOEXCEPT;
int32_t PlayMovieNoStop(void* file, int32_t x, int32_t y, uint32_t track) MOVIE_NOEXCEPT;
// Every call holds the clock back one frame duration, also while paused, so
// a host that pauses per idle call keeps the clock where it stood only if its
// idle call takes about one frame.
int32_t PauseMovie(void) MOVIE_NOEXCEPT;
void StopMovie(void) MOVIE_NOEXCEPT;
void ReleaseMovie(void) MOVIE_NOEXCEPT;
const char* MovieErrorText(int32_t code) MOVIE_NOEXCEPT;

// Frame-by-frame reader of 8-bit movies, independent of the playing movie:
// its file, I/O buffer, video buffers and changed rectangle are its own. It
// uses the configured AllocFn, FreeFn and IDirectDraw object.
// Null without an IDirectDraw object or AllocFn, when the allocation fails or
// the header is invalid. The host keeps the file and closes it after
// CloseMovieFrames.
MovieFrameReader* OpenMovieFrames(ReadFn read, void* file, OpcodeFn handler) MOVIE_NOEXCEPT;
// Runs records up to the next opShowFrame: 0 with the outputs set (null
// outputs are skipped); the surface is the reader's, valid until its next
// opInitVideo or CloseMovieFrames. Otherwise the outputs are untouched and:
// -1 the end, -2 a chunk could not be read (or a null reader), -5 buffers
// that are hi-colour, have interleaved rows or cannot be created, or a frame
// shown before any, -8 a frame for the software blitter, a broken record or
// video record, -12 lock failure, or the handler's value. The end, a broken
// record and a failed read are final: every later call returns them again;
// after any other result the next call goes on after the record that gave it.
int32_t NextMovieFrame(MovieFrameReader* reader, IDirectDrawSurface** surface,
                       uint32_t* row_bytes, uint32_t* buffer_height) MOVIE_NOEXCEPT;
// Releases the reader's buffers and frees it through FreeFn (when one is set).
// Null does nothing; so does a call from the reader's own record handler.
void CloseMovieFrames(MovieFrameReader* reader) MOVIE_NOEXCEPT;

// Variables shared with the capture library. Defined once, in the player (or
// in the definitions object of programs without it); constant-initialised.
extern char movieFileName[256];
extern int32_t frameDroppedFlag;       // 1: the next frame must not be dropped
extern const void* currentSoundData;   // payload of the sound being written; null for silence
extern uint32_t framesPlayed;
extern uint32_t framesDropped;

#ifdef __cplusplus
}
#endif

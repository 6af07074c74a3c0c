// The AVIFile calls: AVI and WAVE files written stream by stream.
//
// A file is opened by name for writing; a name ending in ".wav" (ASCII, any
// case) gives a RIFF WAVE file with one sound stream, any other name an AVI
// file with up to two streams, numbered in creation order. The layer is used
// from one thread; handles are not shared between threads.
//
// Positions are time, in the stream's own samples (frames for a stream with
// dwSampleSize 0, blocks of dwSampleSize bytes otherwise):
//  - A frame written past the end leaves a gap of empty frames (zero-length
//    chunks), so later frames keep their time. A sampled stream's gap is
//    filled with silence.
//  - A frame written at a position already written replaces it: last write
//    wins. The index points at the newest data.
//  - Sound written at a position before its end is appended at the end:
//    sound is never rewritten, and a position cut by integer division loses
//    nothing.
//  - A write at a negative position is dropped and reported as done.
//  - The first format set, at any position and even after the other stream's
//    data, is the stream's format, and so is a format set at a negative
//    position. A later video format that differs only in its colours becomes
//    a palette change at its position, taking effect at the end of what is
//    written when that position is already written; a later format that is
//    the same as the current one changes nothing; any other later format is
//    refused with AVIERR_UNSUPPORTED.
//  - A stream that never received a format is described by a default derived
//    from its stream description (8-bit frames of rcFrame with a black
//    palette; PCM of dwSampleSize-byte blocks at dwRate / dwScale).
//
// Crash safety: every write call reaches the file before it returns, and
// the headers and sizes are brought up to date once per second of any
// stream, so a process killed before the release loses at most the last
// second. AVI files grow past 1 GiB as OpenDML files (RIFF AVIX parts with
// super and standard indexes); a write that would overflow a size field is
// refused with AVIERR_FILEWRITE and the file stays valid.
#pragma once

#include "win_types.h"

constexpr DWORD mmioFOURCC(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) |
         (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}

inline constexpr DWORD streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');
inline constexpr DWORD streamtypeAUDIO = mmioFOURCC('a', 'u', 'd', 's');

// Copied by AVIFileCreateStreamA; the layer keeps its own copy.
struct AVISTREAMINFOA {
  DWORD fccType;  // streamtypeVIDEO or streamtypeAUDIO
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwCaps;
  WORD wPriority;
  WORD wLanguage;
  DWORD dwScale;  // dwRate / dwScale samples per second
  DWORD dwRate;
  DWORD dwStart;
  DWORD dwLength;  // ignored: the layer counts what is written
  DWORD dwInitialFrames;
  DWORD dwSuggestedBufferSize;  // ignored: the layer uses the largest chunk
  DWORD dwQuality;
  DWORD dwSampleSize;  // 0: one chunk per frame; else bytes per sample
  RECT rcFrame;
  DWORD dwEditCount;
  DWORD dwFormatChangeCount;
  char szName[64];
};

// Opaque handles. A stream keeps its file alive: the file is finished (index,
// headers, sizes) and closed when its handle and every stream are released.
struct AviFileObject;
struct AviStreamObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;

extern "C" {

// Counted; files work whether or not the library was started.
CINESYS_API void AVIFileInit(void) noexcept;
CINESYS_API void AVIFileExit(void) noexcept;

// Creates or empties the file. handler is ignored. On failure *file is null
// and nothing stays open: AVIERR_FILEOPEN (cannot be created),
// AVIERR_FILEWRITE (its first header cannot be written), AVIERR_BADFLAGS
// (mode is not OF_CREATE | OF_WRITE), AVIERR_BADPARAM, AVIERR_MEMORY.
CINESYS_API HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR name, UINT mode, const GUID* handler) noexcept;

// AVIERR_UNSUPPORTED for a third stream of an AVI file, or for anything but
// one "auds" stream of a WAVE file. *stream is null on failure.
CINESYS_API HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream,
                                         const AVISTREAMINFOA* info) noexcept;

// format: the stream format as the file stores it, little-endian
// (BITMAPINFOHEADER and its colour table; WAVEFORMAT), at most 2048 bytes.
CINESYS_API HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format,
                                       LONG size) noexcept;

// One chunk: a frame (samples 1) or `samples` blocks of sound of size bytes.
// samples_written and bytes_written may be null; they get 0 on failure.
CINESYS_API HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer,
                                   LONG size, DWORD flags, LONG* samples_written,
                                   LONG* bytes_written) noexcept;

// Both return the references left (0: the handle is gone).
CINESYS_API ULONG AVIStreamRelease(PAVISTREAM stream) noexcept;
CINESYS_API ULONG AVIFileRelease(PAVIFILE file) noexcept;

}  // extern "C"

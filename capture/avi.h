// The AVI and WAV writers of the capture: the output files, their streams,
// and the stream descriptions and formats they are created with.
//
// At most one video file (AVI) and one sound file (the same AVI, or a WAV
// file) are open. Streams are created on first need, in the order the
// writes come, and keep the description current at that moment. Failures
// set lastErrorText (General.h); format and write failures are also logged;
// files that cannot be created are left to the caller to show (ShowError).
// Every call runs on the player's thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vfw.h>

#include "capture/formats.h"

inline constexpr AVISTREAMINFOA kDefaultVideoStreamInfo = [] {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeVIDEO;
  info.dwFlags = AVISTREAMINFO_FORMATCHANGES;
  info.dwScale = 66728;
  info.dwRate = 1000000;
  info.dwQuality = 10000;
  return info;
}();
inline constexpr AVISTREAMINFOA kDefaultAudioStreamInfo = [] {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeAUDIO;
  info.dwScale = 4;
  info.dwRate = 22050 * 4;
  info.dwQuality = 10000;
  info.dwSampleSize = 4;
  return info;
}();
inline constexpr int32_t kDefaultSampleRate = 22050;
inline constexpr int32_t kDefaultBlockAlign = 4;

// dwScale is the frame duration in microseconds (66728, or 33360 after
// ForceThirtyFps) against a dwRate of 1000000; rcFrame is set when the
// stream is created.
extern AVISTREAMINFOA videoStreamInfo;
// Filled from sampleRate and blockAlign when the sound stream is created.
extern AVISTREAMINFOA audioStreamInfo;
extern FrameFormat frameFormat;
extern int32_t sampleRate;  // kDefaultSampleRate until a sound buffer says otherwise
extern int32_t blockAlign;  // kDefaultBlockAlign likewise
extern WaveFormat waveFormat;

// Frame duration 33360 us from now on (for streams created afterwards).
void ForceThirtyFps() noexcept;

// Opens `name` as the video file unless one is open, and makes it the sound
// file too; in split mode the video file is then forgotten, so the first
// split opens the first video part. On failure lastErrorText is
// "Cannot create output file:\r\n" and the name. Returns the AVIFile code.
[[nodiscard]] HRESULT OpenSoundFile(const char* name) noexcept;

// Finishes the current video part (its stream, then its file, unless that
// is also the sound file) and opens `name` as the next. Failure as above.
[[nodiscard]] HRESULT OpenVideoFile(const char* name) noexcept;

// Finishes and forgets every file. A video stream that never got a format
// is given frameFormat (and an AVI video file without a stream gets one),
// and a WAV file without a stream gets one with waveFormat, so every file is
// valid. Later writes find no file and return 0.
void CloseOutputFiles() noexcept;

// Whether any output file is still open.
bool OutputFilesOpen() noexcept;

// The frame size the current video stream was created with (its rcFrame);
// false while there is none (no video file, or nothing written to it yet).
// Frames of another size do not fit the stream.
[[nodiscard]] bool VideoStreamSize(int32_t* width, int32_t* height) noexcept;

// Creates the video stream if needed (from format's size), then, when
// palette_changed, sets format at frameCounter - 1 (logged), then, when
// pixels is not null, writes them (size bytes, bottom-up) at frameCounter - 1
// as a key frame. 0 without a video file. Returns the write's code, or the
// format's when no pixels were given.
HRESULT WriteVideoFrame(const FrameFormat& format, const uint8_t* pixels, uint32_t size,
                        bool palette_changed) noexcept;

// Creates the sound stream if needed (format waveFormat), then writes count
// bytes at the position soundBytes / blockAlign. soundBytes grows by count
// even when the write fails, so later sound keeps its time (the gap is
// silence). 0 without a sound file or without data.
HRESULT WriteSound(const void* data, uint32_t count) noexcept;

// The file form of a format: kFrameFormatBytes bytes.
void SerializeFrameFormat(const FrameFormat& format, uint8_t* out) noexcept;

// The capture library's own mutable state, in one value with one reset
// (ResetCaptureLibrary). The variables the design names (captureSettings,
// captureCounters, lastErrorText, frameFormat, frameBuffer, previousPalette,
// videoStreamInfo, audioStreamInfo, sampleRate, blockAlign, waveFormat) stay
// beside it, each with the file of its subject. The wrappers' live lists are
// not here: they follow the wrappers' lifetimes, which no reset ends.
//
// Used from the player's one thread, from the library's load-time
// constructor and from its unload-time destructor: trivially destructible
// and constant-initialised, so the order of C++ statics does not matter.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <vfw.h>

#include "capture/formats.h"

// The output files and their streams (avi.cpp).
struct AviOutputs {
  bool library_started;  // AVIFileInit called, AVIFileExit not yet
  PAVIFILE video_file;
  PAVIFILE sound_file;  // may be the same file as video_file
  PAVISTREAM video_stream;
  PAVISTREAM sound_stream;
  bool video_format_set;
  // Bytes offered to the sound stream (as soundBytes, without its 32-bit
  // limit): positions are time, so sound after a failed write keeps its
  // place and the stream fills the gap with silence.
  uint64_t sound_position_bytes;
};

// The engine's blank-then-restore pair on the primary surface's palette
// (palette_blank.cpp). The palette is the wrapper the player holds; it is
// compared, never called.
struct PaletteBlank {
  const void* primary_palette;
  bool armed;  // the last call blanked [first, first + count)
  uint32_t first;
  uint32_t count;
  int32_t blits;  // primary blits since the blanking call
};

// An image-mode frame shown between the pair, waiting for its colours
// (frame_capture.cpp).
struct PendingImage {
  bool pending;
  int32_t frame;
  int32_t width;
  int32_t height;
  uint8_t* pixels;  // top-down, width x height; malloc'd, reused
  size_t capacity;
  PALETTEENTRY colors[256];  // as read: red, green, blue, flags
};

// The sound track takes the format current at its first recorded write
// (sound_capture.cpp).
struct SoundTrack {
  bool fixed;
  SoundTrackFormat format;
};

// The movie's file as found at start-up, so that no output is created over
// it; unknown when it did not exist (General.cpp).
struct InputIdentity {
  bool known;
  dev_t device;
  ino_t inode;
};

struct CaptureState {
  bool startup_done;
  bool shutdown_done;
  InputIdentity input;
  std::FILE* log_file;  // null: log writes are discarded
  AviOutputs outputs;
  size_t frame_buffer_capacity;  // of frameBuffer
  PaletteBlank blank;
  PendingImage pending_image;
  SoundTrack sound_track;
};

extern CaptureState captureState;

// The capture library's shared helpers: its settings and counters, the log,
// the error texts and boxes, and the guard that keeps outputs off the movie.
// Every other file of the library may use them; they use none of it.
//
// The records are trivially destructible and constant-initialised, so they
// can be used from the library's load-time constructor and unload-time
// destructor, whatever order C++ statics are built and torn down in.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for every name the capture forms, with its NUL: the longest path the
// system takes. A name that does not fit is one that cannot be created.
inline constexpr size_t kNameCapacity = 4096;

// Filled once by the start-up; only outputName changes later (at each split).
struct CaptureSettings {
  bool saveEnabled = true;
  bool aviOutput = true;
  bool bmpImages = false;  // off: images are GIF
  bool splitOnPaletteChange = false;
  bool makeSubdirs = true;
  bool hexNumbering = true;
  bool logEnabled = false;
  bool inputIsDefault = true;
  char inputName[kNameCapacity] = "kestra.zfx";
  char outputName[kNameCapacity] = "";
  // In image mode the image directory, ending in "/".
  char outputBase[kNameCapacity] = "";
  char soundFileName[kNameCapacity] = "";
};

struct CaptureCounters {
  int32_t frameCounter = 0;  // primary blits; frame numbers and AVI positions
  int32_t soundBytes = 0;    // offered to the sound stream; stops at INT32_MAX
  int32_t wrapperSerial = 0;
  int32_t splitPart = 0;
  bool libraryReady = false;
};

extern CaptureSettings captureSettings;
extern CaptureCounters captureCounters;

// The last output error: at most 255 characters, cut (never overrun) when
// the composed text is longer.
inline constexpr size_t kErrorTextCapacity = 256;
extern char lastErrorText[kErrorTextCapacity];

// Followed by the name, for a file that cannot be created.
inline constexpr char kCannotCreateText[] = "Cannot create output file:\r\n";

// Sets lastErrorText to `text` followed by `detail` (may be null).
void SetErrorText(const char* text, const char* detail = nullptr) noexcept;

// With a text, it replaces lastErrorText; then lastErrorText is shown in a
// message box captioned "Error" (headless: "Error: <text>" on stderr).
void ShowError(const char* text) noexcept;

// The "Cannot create output file:" box for `name` (also kept in lastErrorText).
void ShowCannotCreate(const char* name) noexcept;

// Notes the movie's file (device and inode) when it exists.
void RememberInputIdentity(const char* name) noexcept;

// Whether `name` is the movie being played, so an output of that name must
// not be created over it.
bool SameFileAsInput(const char* name) noexcept;

// The log. With logging on it is "clipnab.log" in the current directory,
// created or emptied ("wb"); otherwise, and before it is opened, every write
// is discarded. Lines end in CR LF, integers are signed decimal, and every
// write is flushed at once. When the file cannot be created, or a write to
// it fails, one line goes to stderr and the log discards from then on.
enum class LogStatus { kOk, kCannotCreate };
[[nodiscard]] LogStatus OpenLog(bool to_file) noexcept;
void CloseLog() noexcept;
void LogText(const char* text) noexcept;
void LogInt(int32_t value) noexcept;
void LogEndLine() noexcept;
void LogLine(const char* text) noexcept;

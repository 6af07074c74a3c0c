#include "capture/startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <winuser.h>

#include "base/movie_colour_mode.h"
#include "base/program_words.h"
#include "capture/General.h"
#include "capture/avi.h"
#include "capture/capture_state.h"
#include "capture/frame_capture.h"
#include "capture/frame_rate.h"
#include "capture/image_files.h"
#include "capture/output_guard.h"
#include "engine/movie.h"
#include "engine/movie_header.h"
#include "platform/core/process_status.h"

const char kUsageText[] =
    "Clipnab package, version 2.3\r\n"
    "\r\n"
    "Usage: cinerun.exe [options] input_file.zfx [output_file.avi]\r\n"
    "Available options:\r\n"
    "\r\n"
    " -nosave\tdo not capture anything, just play movie\r\n"
    " -log\tsave debug messages into clipnab.log file\r\n"
    "\r\n"
    " -split\tstart new AVI file, when palette changes\r\n"
    " -30\tforce 30 frames per second AVI (default is autodetection)\r\n"
    "\r\n"
    " -bmp\tsave frames into BMP files\r\n"
    " -gif\tsave frames into GIF images\r\n"
    " -nodirs\tdo not create subdirectories when saving to BMPs or GIFs\r\n"
    " -dec\tmake decimal enumeration of frames (default is hexadecimal)";

namespace {

constexpr char kDefaultMovie[] = "kestra.zfx";

// The names as typed on the command line; null when not given.
struct TypedNames {
  const char* input;
  const char* output;
};

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whole-word comparison without regard to ASCII case ("C" locale).
bool IsOption(const char* argument, const char* word) {
  for (; *argument != '\0' && *word != '\0'; ++argument, ++word) {
    if (AsciiUpper(*argument) != AsciiUpper(*word)) return false;
  }
  return *argument == '\0' && *word == '\0';
}

TypedNames ParseArguments(int argc, const char* const* argv) {
  CaptureSettings& s = captureSettings;
  TypedNames names{};
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument == nullptr) continue;
    if (argument[0] == '-') {
      if (IsOption(argument, "-bmp")) {
        s.bmpImages = true;
        s.pngImages = false;
        s.aviOutput = false;
      } else if (IsOption(argument, "-gif")) {
        s.bmpImages = false;
        s.pngImages = false;
        s.aviOutput = false;
      } else if (IsOption(argument, "-png")) {
        s.bmpImages = false;
        s.pngImages = true;
        s.aviOutput = false;
      } else if (IsOption(argument, "-fades")) {
        s.keepFades = true;
      } else if (IsOption(argument, "-nodirs")) {
        s.makeSubdirs = false;
      } else if (IsOption(argument, "-dec")) {
        s.hexNumbering = false;
      } else if (IsOption(argument, "-split")) {
        s.splitOnPaletteChange = true;
      } else if (IsOption(argument, "-log")) {
        s.logEnabled = !s.logEnabled;
      } else if (IsOption(argument, "-nosave")) {
        s.saveEnabled = false;
      } else if (IsOption(argument, "-30")) {
        ForceThirtyFps();
      }
      // Any other option is ignored.
      continue;
    }
    if (s.inputIsDefault) {
      names.input = argument;
      s.inputIsDefault = false;
    } else {
      names.output = argument;
    }
  }
  return names;
}

// False (nothing copied) when the name is longer than an argument may be.
bool TakeName(char* target, const char* name) {
  const size_t length = std::strlen(name);
  if (length > kMaxArgumentName) return false;
  std::memcpy(target, name, length + 1);
  return true;
}

// The part after the last "/".
const char* FilePart(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash != nullptr ? slash + 1 : name;
}

// Length of `name` without its extension: the part from the last "." that
// follows the last "/".
size_t LengthWithoutExtension(const char* name) {
  const char* file = FilePart(name);
  const char* dot = std::strrchr(file, '.');
  return dot != nullptr ? static_cast<size_t>(dot - name) : std::strlen(name);
}

// Every name is formed whole into its buffer; false when one does not fit.
bool DeriveNames() {
  CaptureSettings& s = captureSettings;
  constexpr int kCapacity = static_cast<int>(kNameCapacity);
  int n = 0;
  if (s.outputName[0] == '\0') {
    const char* file = FilePart(s.inputName);
    n = std::snprintf(s.outputName, kNameCapacity, "%.*s.avi", static_cast<int>(LengthWithoutExtension(file)),
                      file);
    if (n < 0 || n >= kCapacity) return false;
  }
  n = std::snprintf(s.outputBase, kNameCapacity, "%.*s", static_cast<int>(LengthWithoutExtension(s.outputName)),
                    s.outputName);
  if (n < 0 || n >= kCapacity) return false;
  if (s.aviOutput && !s.splitOnPaletteChange) {
    n = std::snprintf(s.soundFileName, kNameCapacity, "%s", s.outputName);
  } else {
    n = std::snprintf(s.soundFileName, kNameCapacity, "%s.wav", s.outputBase);
  }
  if (n < 0 || n >= kCapacity) return false;
  if (s.saveEnabled && !s.aviOutput) {
    const size_t length = std::strlen(s.outputBase);
    const char* directory = s.bmpImages ? ".bmps/" : s.pngImages ? ".pngs/" : ".gifs/";
    n = std::snprintf(s.outputBase + length, kNameCapacity - length, "%s", directory);
    if (n < 0 || static_cast<size_t>(n) >= kNameCapacity - length) return false;
  }
  return true;
}

void CopyMovieName(const char* name) {
  const size_t length = std::strlen(name);
  if (length >= sizeof movieFileName) return;
  std::memcpy(movieFileName, name, length + 1);
}

void WriteStartupLines(const char* input_as_typed) {
  const CaptureSettings& s = captureSettings;
  LogLine("Clipnab package, version 2.3");
  LogLine("Log started");
  LogLine("Parsing parameters:");
  if (s.inputIsDefault) {
    LogLine("\tdefault input file (kestra.zfx)");
  } else {
    LogText("\tinput file: ");
    LogLine(input_as_typed);
  }
  if (!s.saveEnabled) {
    LogLine("\tjust show, do not save");
  } else {
    LogText("\tsaving ");
    if (s.aviOutput) {
      LogText("to AVI file ");
      LogLine(s.outputBase);
      if (s.splitOnPaletteChange) {
        LogLine("\tspliting on palette change");
        LogText("\tsaving audio-track to ");
        LogLine(s.soundFileName);
      } else if (s.keepFades) {
        LogLine("\tkeeping fades, every shown frame is saved");
      }
      LogText("\tFPS autodetection: ");
      DetectFrameRate(input_as_typed);
    } else {
      LogText(s.bmpImages ? "to BitMaPs" : s.pngImages ? "to PNGs" : "to GIFs");
      LogText(", frame numeration: ");
      LogText(s.hexNumbering ? "hex" : "decimal");
      if (!s.makeSubdirs) LogText(", subdirs are not created");
      LogEndLine();
    }
  }
  LogLine("Library is ready");
}

// The first name this run derives that names a movie, a directory or the
// input, with the reason; null when there is none. Split parts are looked
// at up to the last two-digit number.
// An image file below `dir` (itself and one level of subdirectories) that
// is a movie or the input, into `path`; false when there is none.
bool RefusedImageBelow(const char* dir, int depth, char* path, size_t capacity, const char** reason) {
  DIR* listing = opendir(dir);
  if (listing == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = readdir(listing);
    if (entry == nullptr) break;
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const int n = std::snprintf(path, capacity, "%s%s%s", dir, dir[std::strlen(dir) - 1] == '/' ? "" : "/",
                                entry->d_name);
    if (n < 0 || static_cast<size_t>(n) >= capacity) continue;
    struct stat info {};
    if (lstat(path, &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth > 0) {
        char inner[kNameCapacity];
        std::snprintf(inner, sizeof inner, "%s", path);
        found = RefusedImageBelow(inner, depth - 1, path, capacity, reason);
      }
      continue;
    }
    const char* dot = std::strrchr(entry->d_name, '.');
    const bool image = dot != nullptr && (strcasecmp(dot, ".bmp") == 0 || strcasecmp(dot, ".gif") == 0 ||
                                          strcasecmp(dot, ".png") == 0);
    if (image && S_ISREG(info.st_mode)) found = (*reason = OutputRefusal(path)) != nullptr;
  }
  closedir(listing);
  return found;
}

const char* RefusedDerivedName(char* part_name, size_t capacity, const char** reason) {
  const CaptureSettings& s = captureSettings;
  if ((*reason = OutputRefusal(s.soundFileName)) != nullptr) return s.soundFileName;
  if (s.aviOutput && s.splitOnPaletteChange) {
    for (int part = 1; part <= 99; ++part) {
      const int n = std::snprintf(part_name, capacity, "%s_%.2d.avi", s.outputBase, part);
      if (n < 0 || static_cast<size_t>(n) >= capacity) break;
      if ((*reason = OutputRefusal(part_name)) != nullptr) return part_name;
    }
  }
  if (!s.aviOutput) {
    // The image directory is a directory by design; a movie in its place is not.
    std::snprintf(part_name, capacity, "%.*s", static_cast<int>(std::strlen(s.outputBase) - 1), s.outputBase);
    *reason = OutputRefusal(part_name);
    if (*reason != nullptr && std::strcmp(*reason, "it is a directory") != 0) return part_name;
    // Images over which a run would write.
    if (RefusedImageBelow(s.outputBase, 1, part_name, capacity, reason)) return part_name;
  }
  *reason = nullptr;
  return nullptr;
}

// Any name but ".avi" still gets an AVI file (".wav" a WAVE file); say so.
void WarnAboutExtension(const char* typed_output) {
  const CaptureSettings& s = captureSettings;
  if (typed_output == nullptr || !s.aviOutput || s.splitOnPaletteChange) return;
  const char* dot = std::strrchr(FilePart(s.outputName), '.');
  if (dot != nullptr && (strcasecmp(dot, ".avi") == 0 || strcasecmp(dot, ".wav") == 0)) return;
  std::fprintf(stderr, "cinerun: %s: the name does not end in .avi; an AVI file is written all the same\n",
               s.outputName);
}

// A GIF holds 256 colours from a palette, and a hi-colour movie has none:
// the capture is refused before any output exists, as a refused output
// name is (the movie plays, the exit code is 1), with one line on stderr
// and in the log.
void RefuseHiColourGifs(const char* input_as_typed) {
  constexpr const char* kReason = ": a hi-colour movie cannot be saved as GIF images (a GIF needs a palette)";
  LogText(input_as_typed);
  LogLine(kReason);
  std::fprintf(stderr, "cinerun: %s%s\n", input_as_typed, kReason);
  std::fflush(stderr);
  cinerun::platform::ReportRunFailure();
  captureSettings.saveEnabled = false;
}

// refused: a name that cannot be used, or null.
void OpenOutputs(const char* refused, const char* typed_input, const char* typed_output, InputProbe input_probe) {
  CaptureSettings& s = captureSettings;
  if (!s.saveEnabled) {
    captureCounters.libraryReady = true;
    return;
  }
  if (refused != nullptr) {
    // Nothing is captured in this run. An input refused is the player's to
    // report: it has no movie to open.
    if (refused == typed_input) {
      ShowCannotCreate(refused);
    } else {
      RefuseOutput(refused, std::strerror(ENAMETOOLONG));
    }
    s.saveEnabled = false;
    return;
  }
  if (input_probe != nullptr && !input_probe(s.inputName)) {
    s.saveEnabled = false;
    captureCounters.libraryReady = true;
    return;
  }
  // The frames' kind decides the formats before the first surface exists.
  captureState.hi_colour = base::DetectMovieColourMode(s.inputName) == base::MovieColourMode::kHiColour;
  if (captureState.hi_colour && !s.aviOutput && !s.bmpImages && !s.pngImages) {
    RefuseHiColourGifs(typed_input != nullptr ? typed_input : s.inputName);
    return;
  }
  char part_name[kNameCapacity];
  const char* reason = nullptr;
  if (const char* name = RefusedDerivedName(part_name, sizeof part_name, &reason)) {
    RefuseOutput(name, reason);
    s.saveEnabled = false;
    return;
  }
  // Only another run's lock refuses here; a name that cannot be created
  // fails below as it always did, and the capture goes on trying.
  bool created = false;
  if (!LockOutput(s.soundFileName, &created) && errno == EWOULDBLOCK) {
    RefuseOutput(s.soundFileName, "another cinerun is writing it");
    s.saveEnabled = false;
    return;
  }
  WarnAboutExtension(typed_output);
  if (!s.aviOutput) MakeDirectory(s.outputBase);
  errno = 0;
  if (OpenSoundFile(s.soundFileName) != AVIERR_OK) {
    ReportCannotCreate(s.soundFileName, errno, created);
    return;
  }
  captureCounters.libraryReady = true;
}

}  // namespace

void LibraryStartup(int argc, const char* const* argv, InputProbe input_probe) noexcept {
  if (captureState.startup_done) return;
  captureState.startup_done = true;
  // --help, --batch and the like are the program's own: nothing is opened here.
  if (base::HasProgramWord(argc, argv)) return;
  // Before any output exists, so that a signal at any later moment ends the
  // run the orderly way, with every file finished.
  cinerun::platform::CatchQuitSignals();
  // Files are opened read-only ("rb") wherever they are read; nothing to set.
  if (argc <= 1 || argv == nullptr) {
    ShowUsage();
    CopyMovieName(kDefaultMovie);
    return;
  }
  CaptureSettings& s = captureSettings;
  const TypedNames typed = ParseArguments(argc, argv);
  // A name too long is refused whole: a cut one would open or empty some
  // other file.
  const char* refused = nullptr;
  bool input_taken = true;
  if (typed.input != nullptr && !TakeName(s.inputName, typed.input)) {
    refused = typed.input;
    input_taken = false;
  }
  if (typed.output != nullptr && !TakeName(s.outputName, typed.output) && refused == nullptr) {
    refused = typed.output;
  }
  // A refused input leaves movieFileName empty: the player cannot open it.
  if (input_taken) CopyMovieName(s.inputName);
  (void)OpenLog(s.logEnabled);
  if (refused == nullptr && !DeriveNames()) refused = s.outputName;
  if (input_taken) RememberInputIdentity(s.inputName);
  WriteStartupLines(typed.input != nullptr ? typed.input : s.inputName);
  if (s.keepFades && s.saveEnabled && s.aviOutput && s.splitOnPaletteChange) {
    std::fprintf(stderr, "cinerun: -fades: changes nothing with -split\n");
  }
  OpenOutputs(refused, typed.input, typed.output, input_probe);
}

void LibraryShutdown() noexcept {
  if (captureState.shutdown_done) return;
  captureState.shutdown_done = true;
  FinishPendingFrame();
  // The player may have ended before it made or released its primary surface.
  FinishImageOutput();
  if (OutputFilesOpen()) CloseOutputFiles();
  WriteSummary();
}

void WriteSummary() noexcept {
  if (captureCounters.libraryReady) {
    // The player's counters are unsigned; the log writes signed decimal.
    LogText("Frame played: ");
    LogInt(static_cast<int32_t>(framesPlayed));
    LogText(" frames dropped: ");
    LogInt(static_cast<int32_t>(framesDropped));
    LogEndLine();
    LogText("Dump Files or Frames created: ");
    LogInt(captureCounters.frameCounter);
    LogEndLine();
    LogText("Sound length: ");
    LogInt(captureCounters.soundBytes);
    LogLine(" bytes");
    LogInt(captureCounters.wrapperSerial);
    LogLine(" objects were created");
    LogLine("Library Unloaded");
  }
  CloseLog();
}

void ShowUsage() noexcept { MessageBoxA(nullptr, kUsageText, "Clipnab version 2.3", MB_OK | MB_TASKMODAL); }

void ResetCaptureLibrary() noexcept {
  // The writers close with the settings of the run that opened them.
  CloseOutputFiles();
  captureState.pending_frame.pending = false;
  FreeFrameBuffer();
  std::free(captureState.pending_frame.pixels);
  CloseLog();
  ResetOutputGuard();
  captureState = CaptureState{};
  captureSettings = CaptureSettings{};
  captureCounters = CaptureCounters{};
  lastErrorText[0] = '\0';
  videoStreamInfo = kDefaultVideoStreamInfo;
  audioStreamInfo = kDefaultAudioStreamInfo;
  frameFormat = FrameFormat{};
  sampleRate = kDefaultSampleRate;
  blockAlign = kDefaultBlockAlign;
  waveFormat = WaveFormat{};
  std::memset(previousPalette, 0, sizeof previousPalette);
  std::memset(movieFileName, 0, sizeof movieFileName);
  frameDroppedFlag = 0;
}

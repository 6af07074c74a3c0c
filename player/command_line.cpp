/*
 * Holds the program's fixed texts and turns its argument line into a ProgramCommand.
 * ParseProgramCommand first sorts the arguments into program words, options and movies and only
 * then decides on the action, so the words may stand in any order. A value word with a missing or
 * unusable value ends the parse at once through Fail. The checks after the loop run in a fixed
 * order: help, version, words that clash, then --info and --batch. With none of these it returns a
 * plain run.
 */
#include "player/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/program_words.h"

// CINERUN_VERSION must be a string literal, because the compiler joins it to the texts on both
// sides.
const char kVersionText[] = "cinerun " CINERUN_VERSION "\n";

const char kHelpText[] =
    "Usage: cinerun [options] movie.zfx [output.avi]\n"
    "       cinerun --info movie.zfx...\n"
    "       cinerun --batch [--jobs N] [--output-dir DIR] [options] movie.zfx...\n"
    "\n"
    "Plays a ZFX movie full-screen with its sound and records what is shown and\n"
    "heard. Without a display it runs headless, as fast as the processor allows.\n"
    "\n"
    "Options (whole words, any case; unknown ones are ignored):\n"
    "  -nosave    play only, write nothing\n"
    "  -log       write a log of the run to clipnab.log (given twice, no log)\n"
    "  -split     start a new AVI file at each palette change; sound to a WAV file\n"
    "  -30        write the AVI at 29.97 frames per second\n"
    "  -fades     write every frame as shown, fades included (AVI without -split)\n"
    "  -bmp       one BMP image per frame instead of an AVI file\n"
    "  -gif       one GIF image per frame instead of an AVI file\n"
    "  -png       one PNG image per frame instead of an AVI file\n"
    "  -nodirs    with -bmp, -gif or -png, every image in one directory\n"
    "  -dec       number the images in decimal instead of hexadecimal\n"
    "\n"
    "Program words:\n"
    "  -h, --help         show this text and exit\n"
    "  --version          show the program's version and exit\n"
    "  --info             print each movie's properties as JSON, without playing it\n"
    "  --batch            convert every movie given, headless, each in its own process\n"
    "  --jobs N           with --batch, N movies at a time (default: one per processor)\n"
    "  --output-dir DIR   with --batch, write the outputs into DIR\n"
    "\n"
    "Outputs (in the current directory unless the output name has a directory):\n"
    "  movie.avi                     video and sound (the default)\n"
    "  movie_01.avi, ... movie.wav   with -split\n"
    "  movie.bmps/ (.gifs/, .pngs/)  images, and the sound in movie.wav\n"
    "An output that names a movie, a directory or the input is refused.\n"
    "\n"
    "Environment:\n"
    "  CINERUN_VIDEO       sdl (a desktop window) or none (headless)\n"
    "  CINERUN_AUDIO       sdl (the sound device) or none\n"
    "  CINERUN_CLOCK       real or fast (the default when both devices are none)\n"
    "  CINERUN_SCALE       sharp (whole multiples, the default) or fit (fill the window)\n"
    "  CINERUN_FULLSCREEN  1 (the default) or 0 (an ordinary window)\n"
    "\n"
    "Exit status: 0 when the movie ended or was ended by the user or a signal,\n"
    "1 on any failure (a line \"cinerun: ...\" on standard error says why).\n"
    "\n"
    "Example:\n"
    "  cinerun -gif -dec intro.zfx     writes intro.gifs/ and intro.wav\n";

namespace {

// ParseCount applies this limit to --jobs and to the report descriptor alike. The error text for
// --jobs spells out 1024, so the two must change together.
constexpr unsigned kMaxJobs = 1024;

ProgramCommand Fail(std::string text) {
  ProgramCommand command;
  command.action = ProgramAction::UsageError;
  command.error = std::move(text);
  return command;
}

bool ParseCount(const char* text, unsigned* out) {
  // strtoul alone would skip leading spaces and accept a sign, so the first character must be a
  // digit; this also refuses an empty text.
  if (text == nullptr || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // Refuses a number too large for strtoul, trailing characters, 0 and values above the limit:
  // "12x" and "1025" fail, "010" is 10. On failure *out keeps its old value.
  if (errno != 0 || *end != '\0' || value == 0 || value > kMaxJobs) return false;
  *out = static_cast<unsigned>(value);
  return true;
}

}  // namespace

ProgramCommand ParseProgramCommand(int argc, const char* const* argv) {
  bool help = false, version = false, info = false, batch = false;
  // Separate flags, because --batch may come after these words and the check has to wait for the
  // end of the line.
  bool jobs_given = false, output_dir_given = false;
  ProgramCommand command;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument == nullptr) continue;
    if (const char* word = base::ProgramValueWord(argument)) {
      const size_t n = std::strlen(word);
      // "--jobs=4" has its equals sign at index 6, so the value starts at 7. For "--jobs 4" the
      // next argument is taken whatever it looks like, and `i` moves past it so that it is not
      // read as a movie too.
      const char* value = argument[n] == '=' ? argument + n + 1 : (i + 1 < argc ? argv[++i] : nullptr);
      if (value == nullptr) return Fail(std::string(word) + ": a value must follow");
      // Any other value word is handled as --output-dir, so a word added to base::ProgramValueWord
      // needs a branch of its own here.
      if (std::strcmp(word, "--jobs") == 0) {
        if (!ParseCount(value, &command.jobs)) {
          return Fail(std::string("--jobs: \"") + value + "\" is not a number from 1 to 1024");
        }
        jobs_given = true;
      } else {
        if (*value == '\0') return Fail("--output-dir: the directory name is empty");
        command.output_dir = value;
        output_dir_given = true;
      }
    } else if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      help = true;
    } else if (std::strcmp(argument, "--version") == 0) {
      version = true;
    } else if (std::strcmp(argument, "--info") == 0) {
      info = true;
    } else if (std::strcmp(argument, "--batch") == 0) {
      batch = true;
    } else if (std::strncmp(argument, kReportFdWord, sizeof kReportFdWord - 1) == 0) {
      // A descriptor that cannot be used is ignored without an error.
      unsigned fd = 0;
      // Descriptors 0 to 2 are the standard streams, never a report.
      if (ParseCount(argument + sizeof kReportFdWord - 1, &fd) && fd > 2) command.report_fd = static_cast<int>(fd);
    } else if (argument[0] == '-') {
      // Kept unchecked and in order; RunBatch hands them to every run. A misspelt word with two
      // dashes lands here too.
      command.options.emplace_back(argument);
    } else {
      command.movies.emplace_back(argument);
    }
  }
  // The first two answer whatever else the line holds, as GNU tools do.
  if (help) {
    command.action = ProgramAction::Help;
    return command;
  }
  if (version) {
    command.action = ProgramAction::Version;
    return command;
  }
  if (info && batch) return Fail("--info and --batch cannot be used together");
  if (!batch && jobs_given) return Fail("--jobs applies only with --batch");
  if (!batch && output_dir_given) return Fail("--output-dir applies only with --batch");
  if (info) {
    if (command.movies.empty()) return Fail("--info: no movie given");
    command.action = ProgramAction::Info;
    return command;
  }
  if (batch) {
    if (command.movies.empty()) return Fail("--batch: no movie given");
    command.action = ProgramAction::Batch;
    return command;
  }
  // A plain run: the capture library has read the line already.
  command.options.clear();
  // report_fd stays set, since a run started by RunBatch comes through here with its descriptor.
  command.movies.clear();
  return command;
}

// zfxenc: makes a ZFX movie from pictures and, optionally, a WAV file.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/zfxenc/encoder.h"

namespace fs = std::filesystem;

namespace {

constexpr char kVersion[] = "zfxenc 1.0";

// The defaults named in this text, such as quality 70, are set in EncoderOptions; a change there
// needs one here.
constexpr char kUsage[] =
    "usage: zfxenc [options] PICTURES... -o OUTPUT.zfx\n"
    "\n"
    "Makes a ZFX movie from pictures (PNG or BMP, all of one size, at most\n"
    "640x480), one frame each, in the order given. PICTURES is a list of files\n"
    "or one printf-style pattern such as frames/%04d.png, numbered from 0 or 1\n"
    "(or --start N) up to the first number missing.\n"
    "\n"
    "  -o, --output FILE     the movie, which must not exist yet; without it,\n"
    "                        NAME.zfx after the pictures' folder\n"
    "  -r, --fps RATE        15 (default) or 30 as the player's frame-rate\n"
    "                        detection knows them, or any other rate\n"
    "  -q, --quality N       1 (smallest) to 100 (best), default 70\n"
    "  -b, --bytes-per-second N\n"
    "                        keep to this data rate over a second or so\n"
    "  -s, --sound FILE.wav  PCM sound, 8 or 16 bits, mono or stereo; cut at the\n"
    "                        movie's end\n"
    "      --pcm             store the sound as PCM (default: the movie format's\n"
    "                        compressed 16-bit form)\n"
    "      --dither          dither the pictures to the palette\n"
    "      --start N         first number of a pattern\n"
    "  -h, --help            this text\n"
    "      --version         the version\n";

// The temporary file being written, removed if a signal ends the run.
char g_temp_path[4096] = {};

// The signal is blocked while its own handler runs, so the raised one arrives on return. With the
// default action restored it then ends the process, and the parent sees a death by signal, not a
// normal exit.
void RemoveTempAndDie(int signal_number) {
  if (g_temp_path[0] != '\0') unlink(g_temp_path);
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Returns the exit status, so that main can report and leave in one statement.
int Fail(const std::string& subject, const std::string& reason) {
  std::fprintf(stderr, "zfxenc: %s: %s\n", subject.c_str(), reason.c_str());
  return 1;
}

// Accepts a whole decimal number only: "12x" stops before the end and is refused, as is an empty
// text. errno is cleared first because strtol sets it on overflow but does not reset it. *out
// keeps its value on failure.
bool ParseNumber(const char* text, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// A pattern holds one integer conversion such as %d, %4d or %04d, and "%%" for a percent sign.
bool IsPattern(const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 1 < s.size() && s[i + 1] == '%') {
      // Skips both signs of the pair, so that the "%d" inside "%%d" is not taken for a conversion.
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    return j < s.size() && s[j] == 'd';
  }
  return false;
}

// "frames/%04d.png" with 7 gives "frames/0007.png", and "%%" comes out as a single percent sign.
std::string Expand(const std::string& pattern, long n) {
  std::vector<char> buf(pattern.size() + 32);
  // The pattern is checked by IsPattern to hold exactly the one conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::snprintf(buf.data(), buf.size(), pattern.c_str(), static_cast<int>(n));
#pragma GCC diagnostic pop
  return buf.data();
}

}  // namespace

int main(int argc, char** argv) {
  zfxenc::EncoderOptions options;
  std::vector<std::string> inputs;
  std::string output, sound_path;
  // -1 means that --start was not given; the option itself accepts 0 and up.
  long start = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "zfxenc: %s: needs a value\n", name);
        std::exit(1);
      }
      // Steps over the value, so the loop does not read it as an option: in "-o -q" the output is
      // named "-q".
      return argv[++i];
    };
    long n = 0;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("%s\n", kVersion);
      return 0;
    } else if (a == "-o" || a == "--output") {
      output = value("--output");
    } else if (a == "-r" || a == "--fps") {
      const char* v = value("--fps");
      char* end = nullptr;
      const double fps = std::strtod(v, &end);
      // The range test is written as a negation so that "nan", which strtod accepts, is refused
      // too.
      if (end == v || *end != '\0' || !(fps >= 0.5 && fps <= 1000)) return Fail(v, "not a frame rate (0.5 to 1000)");
      // The text is compared, not the number: "15" gives 8341 x 8 = 66728 microseconds a frame,
      // while "15.0" takes the last branch and gives 66667 x 1.
      if (std::string(v) == "15") {
        options.timer_rate = 8341;
        options.timer_subdivision = 8;
      } else if (std::string(v) == "30") {
        options.timer_rate = 4170;
        options.timer_subdivision = 8;
      } else {
        // One tick a frame, rounded to whole microseconds: 24 frames per second give 41667.
        options.timer_rate = static_cast<uint32_t>(std::lround(1e6 / fps));
        options.timer_subdivision = 1;
      }
    } else if (a == "-q" || a == "--quality") {
      const char* v = value("--quality");
      if (!ParseNumber(v, 1, 100, &n)) return Fail(v, "not a quality (1 to 100)");
      options.quality = static_cast<int>(n);
    } else if (a == "-b" || a == "--bytes-per-second") {
      const char* v = value("--bytes-per-second");
      if (!ParseNumber(v, 1000, 100000000, &n)) return Fail(v, "not a data rate (1000 to 100000000 bytes a second)");
      options.bytes_per_second = static_cast<uint32_t>(n);
    } else if (a == "-s" || a == "--sound") {
      sound_path = value("--sound");
    } else if (a == "--pcm") {
      options.compress_sound = false;
    } else if (a == "--dither") {
      options.dither = true;
    } else if (a == "--start") {
      const char* v = value("--start");
      if (!ParseNumber(v, 0, 100000000, &start)) return Fail(v, "not a start number");
    } else if (a.size() > 1 && a[0] == '-') {
      return Fail(a, "unknown option (see zfxenc --help)");
    } else {
      // A lone "-" also lands here and is taken as a picture's name.
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) return Fail("zfxenc", "no pictures given (see zfxenc --help)");

  // The list of pictures.
  std::vector<std::string> files;
  // Only a single argument is tried as a pattern; in a list of several, percent signs are plain
  // characters of the file names.
  if (inputs.size() == 1 && IsPattern(inputs[0])) {
    long n = start;
    // Without --start the numbering begins at 0 if that picture exists, otherwise at 1.
    if (n < 0) n = fs::exists(Expand(inputs[0], 0)) ? 0 : 1;
    // The first gap ends the list: with pictures 1, 2 and 4 only the first two are used.
    for (; fs::exists(Expand(inputs[0], n)); ++n) files.push_back(Expand(inputs[0], n));
    if (files.empty()) return Fail(Expand(inputs[0], n), "no such file");
  } else {
    files = inputs;
  }

  zfxenc::Sound sound;
  std::string error;
  if (!sound_path.empty() && !zfxenc::ReadWav(sound_path, &sound, &error)) return Fail(sound_path, error);

  if (output.empty()) {
    fs::path dir = fs::path(files[0]).parent_path();
    // "frames/0001.png" gives "frames.zfx" and a bare "a.png" gives "a.zfx", both in the current
    // folder. Pictures directly under "/" have no folder name, hence the fallback below.
    std::string base = dir.empty() ? fs::path(files[0]).stem().string() : fs::absolute(dir).filename().string();
    if (base.empty()) base = "movie";
    output = base + ".zfx";
  }
  // Nothing the user has is replaced: not an input, not a movie, no file at
  // all (the rename at the end refuses one that appears meanwhile).
  std::error_code ec;
  std::vector<std::string> all_inputs = files;
  if (!sound_path.empty()) all_inputs.push_back(sound_path);
  for (const std::string& in : all_inputs) {
    // Compares the files themselves, not their names, so another spelling of the path or a link is
    // caught. It comes before the general test for an existing file to give the more exact
    // message.
    if (fs::exists(output, ec) && fs::equivalent(output, in, ec)) return Fail(output, "is one of the inputs");
  }
  if (fs::is_directory(output, ec)) return Fail(output, "is a directory");
  // symlink_status does not follow links, so a link that points nowhere also counts as an existing
  // file.
  if (fs::symlink_status(output, ec).type() != fs::file_type::not_found) {
    return Fail(output, "exists; zfxenc never replaces a file");
  }

  // Written beside the output under a temporary name, renamed when complete.
  const fs::path out_path(output);
  // The temporary file must share the output's folder because a rename cannot cross file systems.
  // "movies/a.zfx" is written as "movies/.a.zfx." plus six characters chosen by mkstemp.
  const fs::path dir = out_path.has_parent_path() ? out_path.parent_path() : fs::path(".");
  const std::string temp = (dir / ("." + out_path.filename().string() + ".XXXXXX")).string();
  if (temp.size() >= sizeof g_temp_path) return Fail(output, "name too long");
  // The name is stored before the handlers are installed, as they read it. The length test above
  // leaves room for the final null.
  std::strcpy(g_temp_path, temp.c_str());
  struct sigaction action {};
  action.sa_handler = RemoveTempAndDie;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // mkstemp fills in the last six characters in place, so the signal handler sees the real name
  // without another copy.
  const int fd = mkstemp(g_temp_path);
  if (fd < 0) return Fail(output, std::string("cannot be written (") + std::strerror(errno) + ")");
  // mkstemp makes the file private; a movie gets the usual permissions.
  const mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, 0666 & ~mask);
  std::FILE* out = fdopen(fd, "wb");
  if (out == nullptr) {
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it; only on this path
    // is it closed by hand.
    close(fd);
    unlink(g_temp_path);
    return Fail(output, "cannot be written");
  }

  zfxenc::FrameSource source;
  source.count = files.size();
  // Both callbacks hold `files` by reference, so the list must stay alive and unchanged until
  // Encode returns.
  source.read = [&](size_t i, zfxenc::Image* image, std::string* err) { return zfxenc::ReadImage(files[i], image, err); };
  source.name = [&](size_t i) { return files[i]; };
  const bool terminal = isatty(2) != 0;
  zfxenc::EncoderHooks hooks;
  hooks.padded = [&](uint32_t w, uint32_t h, uint32_t to_w, uint32_t to_h) {
    std::fprintf(stderr, "%szfxenc: %s: %ux%u is padded to %ux%u with its edge pixels\n", terminal ? "\r\033[K" : "",
                 files[0].c_str(), w, h, to_w, to_h);
  };
  if (terminal) {
    hooks.progress = [&](int pass, size_t done, size_t total) {
      std::fprintf(stderr, "\r\033[Kzfxenc: %s %zu/%zu", pass == 1 ? "reading" : "encoding", done, total);
    };
  }
  const zfxenc::EncodeResult r =
      zfxenc::Encode(source, sound_path.empty() ? nullptr : &sound, options, out, hooks);
  if (terminal) std::fputs("\r\033[K", stderr);
  // The data is forced to disk before the rename, so that a full disk or a write error shows up
  // while the output name is still unused.
  bool written = std::fflush(out) == 0 && fsync(fileno(out)) == 0;
  // fclose stands first so that it runs even when the flush has failed.
  written = std::fclose(out) == 0 && written;
  if (!r.ok || !written) {
    unlink(g_temp_path);
    return r.ok ? Fail(output, "cannot be written") : Fail(r.subject, r.reason);
  }
  // The check for an existing file and the rename are one step here, so a file created since the
  // earlier test is refused with EEXIST and not overwritten.
  int renamed = renameat2(AT_FDCWD, g_temp_path, AT_FDCWD, output.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
    // A file system without the no-replace rename: a hard link refuses an
    // existing name just as well.
    renamed = link(g_temp_path, output.c_str());
    // After the link both names refer to the same file, so removing the temporary one leaves the
    // movie in place.
    if (renamed == 0) unlink(g_temp_path);
  }
  if (renamed != 0) {
    // Saved first, because unlink may change errno.
    const int e = errno;
    unlink(g_temp_path);
    if (e == EEXIST) return Fail(output, "exists; zfxenc never replaces a file");
    return Fail(output, std::string("cannot be written (") + std::strerror(e) + ")");
  }
  // The movie now has its final name, so a later signal has nothing to remove.
  g_temp_path[0] = '\0';
  return 0;
}

/*
 * Builds a JSON description of each named movie and hands the whole text to WriteOut once, after
 * the last movie. RunInfo opens a movie, checks its header and lets engine::WalkMovie fill a
 * MovieWalk; ProblemText then turns that result into a sentence and Describe turns it into an
 * object. A movie that fails still gets its object, so the output stays valid JSON with one entry
 * per name.
 */
#include "player/info.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/movie.h"
#include "engine/movie_header.h"
#include "engine/movie_walk.h"
#include "engine/record_types.h"
#include "player/standard_streams.h"

namespace {

// Indexed by record type, so the order matters: entry 6 is opVideo6 and entry 17 is opVideo17.
// Types past the end are printed by number.
constexpr const char* kRecordNames[] = {
    "opEndMovie",     "opEndChunk",    "opCreateTimer",     "opInitSound",         "opSyncFrame",
    "opInitVideo",    "opVideo6",      "opShowFrame",       "opSoundData",         "opSoundSilence",
    "opSetMode",      "opPaletteGradient", "opSetPalette",  "opPaletteCompressed", "opAuxData",
    "opDecodingMap",  "opVideo16",     "opVideo17",
};

void* Alloc(uint32_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }
// All or nothing: a short read returns 0 just as an error does, and a read of zero bytes succeeds.
int32_t Read(void* file, void* buffer, uint32_t size) {
  return std::fread(buffer, 1, size, static_cast<std::FILE*>(file)) == size ? 1 : 0;
}

// A JSON string: quotes, backslashes and control characters escaped; other
// bytes as they are (names are the system's bytes).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  // Unsigned, because a byte of 0x80 or more would be negative as a signed char and pass the
  // control character test below.
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string Number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The structural problem as one sentence; empty when there is none.
std::string ProblemText(const engine::MovieWalk& walk) {
  // A bad header hides whatever else the walk holds. The sentence has no file name; RunInfo puts
  // that in front.
  if (walk.header_problem != nullptr) return std::string("is not a movie: ") + walk.header_problem;
  char text[160];
  if (walk.problem == kMovieIoError) {
    std::snprintf(text, sizeof text, "the file ends inside chunk %u", walk.problem_chunk);
  } else if (walk.problem == kMovieInvalid && walk.problem_at_chunk_end) {
    std::snprintf(text, sizeof text, "chunk %u ends without opEndChunk or opEndMovie", walk.problem_chunk);
  } else if (walk.problem == kMovieInvalid) {
    std::snprintf(text, sizeof text, "chunk %u: the record at offset %u reaches past the chunk or lacks its fields",
                  walk.problem_chunk, walk.problem_offset);
  } else {
    // Other results count as no problem, and the empty string keeps the exit code at 0.
    return {};
  }
  return text;
}

// walked: the file was opened and walked (else only its name and problem).
std::string Describe(const std::string& name, uint64_t file_bytes, bool walked, const engine::MovieWalk& walk,
                     const std::string& problem, const char* indent) {
  const std::string in = std::string(indent) + "  ";
  std::string j = std::string(indent) + "{\n";
  // The value must already be JSON text, so strings go through Quoted first. Only the final field
  // passes last, which leaves out the comma that JSON forbids there.
  auto field = [&](const char* key, const std::string& value, bool last = false) {
    j += in + "\"" + key + "\": " + value + (last ? "\n" : ",\n");
  };
  field("file", Quoted(name));
  field("file_bytes", std::to_string(file_bytes));
  // False for an unopened file and for a bad header alike; video, timer and sound fields then
  // become null, while the keys stay the same for every movie.
  const bool movie = walked && walk.header_problem == nullptr;
  if (movie && walk.has_video) {
    field("width", std::to_string(walk.width_blocks * 8u));
    field("height", std::to_string(walk.height_blocks * 8u));
    field("width_blocks", std::to_string(walk.width_blocks));
    field("height_blocks", std::to_string(walk.height_blocks));
    field("row_multiplier", std::to_string(walk.row_multiplier));
    field("colour_mode", walk.hi_colour ? "\"hi-colour\"" : "\"8-bit\"");
  } else {
    for (const char* key : {"width", "height", "width_blocks", "height_blocks", "row_multiplier", "colour_mode"}) {
      field(key, "null");
    }
  }
  // The engine paces frames in whole milliseconds: (rate x subdivision + 500) / 1000.
  uint32_t frame_ms = 0;
  if (movie && walk.has_timer) {
    const uint64_t micros = uint64_t{walk.timer_rate} * walk.timer_subdivision;
    // Length uses this rounded value, but the frame rate uses the exact microseconds. With rate
    // 8341 and subdivision 8, micros is 66728 and frame_ms is (66728 + 500) / 1000 = 67; the rate
    // prints as 14.986, and 150 frames last 10.050 seconds.
    frame_ms = static_cast<uint32_t>(walk.timer_rate * walk.timer_subdivision + 500u) / 1000u;
    field("timer", "{\"rate_us\": " + std::to_string(walk.timer_rate) +
                       ", \"subdivision\": " + std::to_string(walk.timer_subdivision) + "}");
    field("frame_duration_us", std::to_string(micros));
    // A zero duration has no rate, and dividing by it would print "inf", which is not JSON.
    field("frames_per_second", micros != 0 ? Number(1e6 / static_cast<double>(micros), 3) : "null");
  } else {
    field("timer", "null");
    field("frame_duration_us", "null");
    field("frames_per_second", "null");
  }
  field("frames", std::to_string(walk.frames));
  field("length_seconds", movie && walk.has_timer ? Number(walk.frames * static_cast<double>(frame_ms) / 1000.0, 3)
                                                  : "null");
  if (movie && walk.has_sound) {
    const uint32_t channels = walk.stereo ? 2 : 1;
    const uint32_t bits = walk.sixteen_bit ? 16 : 8;
    // For example, 22050 Hz in 16-bit stereo gives 22050 * 2 * 2 = 88200 bytes per second, so
    // 441000 bytes last 5.000 seconds. A sample rate of 0 makes the length null.
    const double bytes_per_second = static_cast<double>(walk.sample_rate) * channels * (bits / 8);
    field("sound", "{\"sample_rate\": " + std::to_string(walk.sample_rate) +
                       ", \"channels\": " + std::to_string(channels) + ", \"bits\": " + std::to_string(bits) +
                       ", \"compressed\": " + (walk.compressed ? "true" : "false") +
                       ", \"bytes\": " + std::to_string(walk.sound_bytes) + ", \"length_seconds\": " +
                       (bytes_per_second > 0 ? Number(static_cast<double>(walk.sound_bytes) / bytes_per_second, 3)
                                             : "null") +
                       "}");
  } else {
    field("sound", "null");
  }
  std::string palettes = "[";
  for (size_t i = 0; i < walk.palette_frames.size(); ++i) {
    palettes += (i == 0 ? "" : ", ") + std::to_string(walk.palette_frames[i]);
  }
  field("palette_changes", palettes + "]");
  field("chunks", std::to_string(walk.chunks));
  field("records", std::to_string(walk.records));
  std::string kinds = "{";
  bool first = true;
  for (size_t type = 0; type < 256; ++type) {
    // Only types that occur are listed, in ascending type order.
    if (walk.record_counts[type] == 0) continue;
    const std::string kind = type < std::size(kRecordNames) ? kRecordNames[type] : "type " + std::to_string(type);
    kinds += (first ? "" : ", ") + Quoted(kind) + ": " + std::to_string(walk.record_counts[type]);
    first = false;
  }
  field("record_kinds", kinds + "}");
  field("problems", problem.empty() ? "[]" : "[" + Quoted(problem) + "]", true);
  return j + indent + "}";
}

}  // namespace

int RunInfo(const std::vector<std::string>& movies) noexcept {
  SetMovieMemory(Alloc, Free);
  const bool several = movies.size() > 1;
  std::string out = several ? "[\n" : "";
  int code = 0;
  for (size_t i = 0; i < movies.size(); ++i) {
    const std::string& name = movies[i];
    engine::MovieWalk walk;
    std::string problem;
    uint64_t file_bytes = 0;
    bool walked = false;
    std::FILE* file = std::fopen(name.c_str(), "rb");
    // Zeroed, so that file_bytes is 0 if fstat fails.
    struct stat info {};
    if (file == nullptr) {
      problem = std::strerror(errno);
    } else if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
      // fopen can open a directory for reading, so it is turned away here with the system's own
      // text.
      problem = std::strerror(EISDIR);
    } else {
      file_bytes = static_cast<uint64_t>(info.st_size);
      // The header first, from what there is of it: the walk reads it whole
      // or not at all, which cannot tell an empty file from a short one.
      uint8_t header[kMovieHeaderBytes];
      const size_t got = std::fread(header, 1, sizeof header, file);
      if (const char* header_problem = MovieHeaderProblem(header, got)) {
        walk.header_problem = header_problem;
        // Counts as walked although WalkMovie never ran, so that ProblemText below words the
        // header's fault.
        walked = true;
      } else if (std::fseek(file, 0, SEEK_SET) != 0) {
        problem = std::strerror(errno);
      } else {
        walked = engine::WalkMovie(Read, file, &walk);
        // A false return is reported as lack of memory; faults in the movie itself come back
        // inside walk.
        if (!walked) problem = std::strerror(ENOMEM);
      }
      if (walked) problem = ProblemText(walk);
    }
    if (file != nullptr) std::fclose(file);
    // One bad movie sets the exit code but does not stop the loop.
    if (!problem.empty()) {
      PrintError("cinerun: %s: %s\n", name.c_str(), problem.c_str());
      code = 1;
    }
    out += Describe(name, file_bytes, walked, walk, problem, several ? "  " : "");
    out += several && i + 1 < movies.size() ? ",\n" : "\n";
  }
  if (several) out += "]\n";
  // The result can be ignored here: WriteOut remembers a failure, and CinerunMain checks for it
  // through StandardOutputFailed.
  WriteOut(out.data(), out.size());
  return code;
}

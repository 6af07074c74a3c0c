/*
 * Runs ffprobe and ffmpeg on media files, walks RIFF chunk trees, and generates predictable
 * pictures and sound to compare against. The probing and decoding helpers all go through one
 * process runner and turn its captured standard output into maps, numbers or raw bytes. Chunk
 * parsing works on a file already loaded into memory and uses bounds-checked little-endian
 * readers. The generators depend only on their arguments, so expected bytes can be recomputed
 * instead of stored.
 */
#include "tests/avifile/media_check.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace media_check {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/cinerun-XXXXXX";
  // mkdtemp overwrites the X characters in place, so it needs a writable, null-terminated copy. If
  // it fails, path_ stays empty and the destructor has nothing to remove.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload reports failure without throwing a filesystem error out of the
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

// Captures standard output and standard error separately. exit_code is assigned only after a
// normal exit; a pipe failure, a failed spawn or death by signal leaves its initial value.
CommandResult Run(const std::vector<std::string>& argv) {
  CommandResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0) return result;
  if (pipe(err_pipe) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  // With /dev/null as input, a tool that reads standard input sees end of file instead of waiting
  // on the terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, because a read reports end of file only once every copy
  // of the write end is closed.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned == 0) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
      // Both pipes are drained together: reading one to its end first could deadlock once the
      // child fills the other and blocks.
      if (poll(fds, 2, -1) < 0) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<size_t>(n));
        } else {
          // poll ignores negative descriptors, so this retires the finished pipe while the other
          // continues. out_pipe and err_pipe still hold the real descriptors for the closes below.
          fds[i].fd = -1;
          --open_count;
        }
      }
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  return result;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds one map per [STREAM] block, in ffprobe's order. Lines before the first block are dropped,
// and a repeated key keeps its last value.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path) {
  CommandResult probe = Run({"ffprobe", "-v", "error", "-show_streams", path});
  std::vector<std::map<std::string, std::string>> streams;
  std::istringstream lines(probe.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "[STREAM]") {
      streams.emplace_back();
    } else if (!streams.empty() && line != "[/STREAM]") {
      size_t eq = line.find('=');
      // Splitting at the first equals sign keeps any later ones in the value.
      if (eq != std::string::npos) streams.back()[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return streams;
}

// Returns all frames back to back, three bytes per pixel. Passthrough timing stops ffmpeg from
// duplicating or dropping frames to even out the rate, so frame counts stay comparable.
std::vector<uint8_t> DecodeVideoRgb(const std::string& path, int index) {
  CommandResult decoded = Run({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:" + std::to_string(index),
                               "-f", "rawvideo", "-pix_fmt", "rgb24", "-fps_mode", "passthrough", "-"});
  return std::vector<uint8_t>(decoded.out.begin(), decoded.out.end());
}

// Times are in the stream's time base units, not seconds, and follow packet order. Packets without
// a timestamp are skipped, so the result can be shorter than the packet count.
std::vector<int64_t> VideoPacketTimes(const std::string& path) {
  CommandResult probe = Run({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "packet=pts", "-of", "default=noprint_wrappers=1:nokey=1", path});
  std::vector<int64_t> times;
  std::istringstream lines(probe.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line != "N/A") times.push_back(std::stoll(line));
  }
  return times;
}

// Stream copy returns the stored packet payloads joined together, without decoding.
std::vector<uint8_t> AudioBytes(const std::string& path) {
  CommandResult copied = Run({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-c", "copy", "-f", "data", "-"});
  return std::vector<uint8_t>(copied.out.begin(), copied.out.end());
}

// Yields 0 when fewer than four bytes remain, so callers cannot tell a short read from a stored
// zero.
uint32_t U32At(const std::vector<uint8_t>& b, uint64_t at) {
  if (at + 4 > b.size()) return 0;
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t U16At(const std::vector<uint8_t>& b, uint64_t at) {
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint64_t U64At(const std::vector<uint8_t>& b, uint64_t at) {
  return U32At(b, at) | (static_cast<uint64_t>(U32At(b, at + 4)) << 32);
}

namespace {

// Parses sibling chunks in [begin, end) and recurses into lists. Fewer than 8 leftover bytes end
// the loop without an error. On failure, siblings already parsed stay in out, but the failing
// chunk is not added.
bool ParseRange(const std::vector<uint8_t>& file, uint64_t begin, uint64_t end, std::vector<RiffChunk>* out) {
  uint64_t at = begin;
  while (at + 8 <= end) {
    RiffChunk chunk;
    chunk.id.assign(reinterpret_cast<const char*>(&file[at]), 4);
    chunk.offset = at;
    chunk.size = U32At(file, at + 4);
    uint64_t data_end = at + 8 + chunk.size;
    if (data_end > end) return false;
    if (chunk.id == "RIFF" || chunk.id == "LIST") {
      // The four-byte list type counts towards the size, so children start at offset 12 and a
      // smaller size cannot be a list.
      if (chunk.size < 4) return false;
      chunk.list_type.assign(reinterpret_cast<const char*>(&file[at + 8]), 4);
      if (!ParseRange(file, at + 12, data_end, &chunk.children)) return false;
    }
    // Odd-sized data is followed by a pad byte that size excludes: a chunk at 12 with size 5 ends
    // at 25, and the next starts at 26.
    uint32_t pad = chunk.size & 1;
    out->push_back(std::move(chunk));
    at = data_end + pad;
  }
  return true;
}

void Collect(const std::vector<RiffChunk>& chunks, const std::string& id, std::vector<const RiffChunk*>* out) {
  for (const RiffChunk& c : chunks) {
    if (c.id == id || c.list_type == id) out->push_back(&c);
    Collect(c.children, id, out);
  }
}

}  // namespace

bool ParseRiff(const std::vector<uint8_t>& file, std::vector<RiffChunk>* top) {
  top->clear();
  return ParseRange(file, 0, file.size(), top);
}

// Splits a file into consecutive top-level RIFF chunks, each parsed strictly within its own
// declared size. The first malformed or truncated part ends the scan, and the parts before it are
// still returned.
std::vector<RiffChunk> DeclaredParts(const std::vector<uint8_t>& file) {
  std::vector<RiffChunk> parts;
  uint64_t at = 0;
  while (at + 12 <= file.size() && std::memcmp(&file[at], "RIFF", 4) == 0) {
    uint64_t end = at + 8 + U32At(file, at + 4);
    if (end > file.size()) break;
    std::vector<RiffChunk> one;
    if (!ParseRange(file, at, end, &one) || one.size() != 1) break;
    parts.push_back(std::move(one[0]));
    at = end;
  }
  return parts;
}

// Matches either the chunk id or the list type, parents before their children. The pointers refer
// into the caller's tree, which must outlive them and stay unmodified.
std::vector<const RiffChunk*> FindAll(const std::vector<RiffChunk>& chunks, const std::string& id) {
  std::vector<const RiffChunk*> found;
  Collect(chunks, id, &found);
  return found;
}

// Four bytes per entry, wrapping modulo 256. With seed 1, entry 2 is blue 13, green 46 and red 14,
// since 270 wraps.
std::vector<uint8_t> MakePalette(int seed) {
  std::vector<uint8_t> palette(1024);
  for (int i = 0; i < 256; ++i) {
    palette[4 * i + 0] = static_cast<uint8_t>(i * seed + 11);       // blue
    palette[4 * i + 1] = static_cast<uint8_t>(i * 3 + seed * 40);   // green
    palette[4 * i + 2] = static_cast<uint8_t>(255 - i + seed * 17);  // red
    palette[4 * i + 3] = 0;
  }
  return palette;
}

// Emits a 40-byte little-endian bitmap header for 8-bit uncompressed pixels, followed by the
// palette. A 1024-byte palette gives 1064 bytes.
std::vector<uint8_t> MakeVideoFormat(int width, int height, const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> f;
  auto u32 = [&f](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&f](uint32_t v) {
    f.push_back(static_cast<uint8_t>(v));
    f.push_back(static_cast<uint8_t>(v >> 8));
  };
  u32(40);
  u32(static_cast<uint32_t>(width));
  u32(static_cast<uint32_t>(height));
  u16(1);
  u16(8);
  u32(0);
  u32(static_cast<uint32_t>(width * height));
  u32(0);
  u32(0);
  u32(256);
  u32(0);
  f.insert(f.end(), palette.begin(), palette.end());
  return f;
}

std::vector<uint8_t> MakeFrame(int width, int height, int seed) {
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) frame[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x * 3 + y * 7 + seed * 29);
  }
  return frame;
}

// Predicts the decoder's top-down RGB output by reading rows from last to first and swapping the
// palette's blue-green-red order. The palette needs four bytes for every index used in the frame.
std::vector<uint8_t> ExpectedRgb(const std::vector<uint8_t>& frame, int width, int height,
                                 const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> rgb;
  rgb.reserve(frame.size() * 3);
  for (int row = height - 1; row >= 0; --row) {  // stored bottom-up
    for (int x = 0; x < width; ++x) {
      uint8_t index = frame[static_cast<size_t>(row) * width + x];
      rgb.push_back(palette[4 * index + 2]);
      rgb.push_back(palette[4 * index + 1]);
      rgb.push_back(palette[4 * index + 0]);
    }
  }
  return rgb;
}

std::vector<uint8_t> MakeSound(size_t bytes, int seed) {
  std::vector<uint8_t> sound(bytes);
  // The i * 13 term alone repeats every 256 bytes; adding i >> 8 makes neighbouring blocks differ,
  // so misplaced data shows up. With seed 1, byte 0 is 101 and byte 256 is 102.
  for (size_t i = 0; i < bytes; ++i) sound[i] = static_cast<uint8_t>(i * 13 + seed * 101 + (i >> 8));
  return sound;
}

}  // namespace media_check

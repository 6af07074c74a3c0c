// Helpers for tests that read written files back: running the independent
// readers (ffmpeg, ffprobe), a RIFF tree parser, and frame and palette
// builders whose expected decoded pixels are computed independently.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace media_check {

// A fresh directory under $TMPDIR (or /tmp), removed with its files.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct CommandResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output, bytes as written
  std::string err;
};
// Runs argv[0] from PATH with the arguments, no shell.
CommandResult Run(const std::vector<std::string>& argv);

std::vector<uint8_t> ReadFile(const std::string& path);

// ffprobe -show_streams, one key=value map per stream in file order.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::string& path);
// Video stream `index` (among video streams) decoded to rgb24, every frame
// as stored (no frame rate conversion).
std::vector<uint8_t> DecodeVideoRgb(const std::string& path, int index = 0);
// Presentation times (in stream ticks) of the video packets that carry data.
std::vector<int64_t> VideoPacketTimes(const std::string& path);
// The first audio stream's packets, concatenated, as stored.
std::vector<uint8_t> AudioBytes(const std::string& path);

struct RiffChunk {
  std::string id;         // four characters
  std::string list_type;  // for RIFF and LIST
  uint64_t offset = 0;    // of the chunk header
  uint32_t size = 0;      // as the size field says
  std::vector<RiffChunk> children;
};
// Top-level chunks of a whole file; false when a chunk runs past its parent.
bool ParseRiff(const std::vector<uint8_t>& file, std::vector<RiffChunk>* top);
// The RIFF parts at the file's start that lie wholly within it, as their
// size fields declare them; what follows the last such part is ignored.
std::vector<RiffChunk> DeclaredParts(const std::vector<uint8_t>& file);
// Depth-first: every chunk with this id (or list type, for RIFF and LIST).
std::vector<const RiffChunk*> FindAll(const std::vector<RiffChunk>& chunks, const std::string& id);
uint32_t U32At(const std::vector<uint8_t>& bytes, uint64_t offset);
uint16_t U16At(const std::vector<uint8_t>& bytes, uint64_t offset);
uint64_t U64At(const std::vector<uint8_t>& bytes, uint64_t offset);

// 256 colours as blue, green, red, 0 derived from seed.
std::vector<uint8_t> MakePalette(int seed);
// A BITMAPINFOHEADER (8-bit, bottom-up) and the palette: 1064 bytes.
std::vector<uint8_t> MakeVideoFormat(int width, int height, const std::vector<uint8_t>& palette);
// width x height pixels stored bottom-up, a pattern that differs per seed.
std::vector<uint8_t> MakeFrame(int width, int height, int seed);
// What a reader must decode the stored frame to: rgb24, top row first.
std::vector<uint8_t> ExpectedRgb(const std::vector<uint8_t>& frame, int width, int height,
                                 const std::vector<uint8_t>& palette);
// Sound bytes that differ per seed.
std::vector<uint8_t> MakeSound(size_t bytes, int seed);

}  // namespace media_check

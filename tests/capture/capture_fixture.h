// Shared set-up of the capture library's tests: a fresh headless platform, a
// fresh capture library and a fresh working directory per test (the log and
// the outputs land in the current directory), plus readers for what a run
// leaves there.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <ddraw.h>
#include <dsound.h>

#include "tests/support/headless_test.h"

namespace capture_test {

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh platform, library and directory within one test, for tables.
  void Restart();

  // Runs the start-up with "cinerun" followed by `arguments`.
  void Start(const std::vector<std::string>& arguments);

  // "clipnab.log" split at CR LF; fails the test on a bare LF or a last
  // line without its CR LF.
  std::vector<std::string> LogLines();

  std::string directory() const { return directory_; }

 private:
  cinerun::testing::HeadlessPlatform platform_;
  std::string directory_;
  std::string previous_directory_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// The 26-byte movie file header and an empty first chunk's header: enough
// for the start-up to take a file for a movie.
std::vector<uint8_t> MovieHeaderBytes();
bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);

// Runs a shell command and gives its standard output; fails on a non-zero exit.
std::string RunCommand(const std::string& command);

// The lines of `haystack` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix);

// One field of -show_streams for one stream ("v:0", "a:0", "0" ...).
std::string ProbeStreamField(const std::string& file, const std::string& stream, const std::string& field);
int ProbeStreamCount(const std::string& file);

// The video packets of an AVI in file order: presentation time (frames) and size.
struct Packet {
  int64_t pts;
  int64_t size;
};
std::vector<Packet> VideoPackets(const std::string& file);

// Every video frame decoded by ffmpeg to rgb24, one vector of 3 x w x h
// bytes each, one per packet that holds a picture.
std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& file, int width, int height);

// An off-screen 8-bit surface of width x height, as the engine describes
// its front buffer.
DDSURFACEDESC OffscreenDesc(int width, int height);

// A device, the way the player sets it up, through the capture library's
// creation functions over the platform's software devices.
struct Display {
  IDirectDraw* draw = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawPalette* palette = nullptr;
  IDirectDrawSurface* front = nullptr;
  int width = 0;
  int height = 0;

  // DirectDraw object, primary surface, black palette set on it, and one
  // off-screen surface of width x height (the engine's front buffer).
  void Open(int frame_width, int frame_height);
  // Releases `front` and makes a new one of another size (a second
  // opInitVideo).
  void ReplaceFront(int frame_width, int frame_height);
  // Everything released in the player's order (the primary closes the files).
  void Close();
  // One engine frame: `first`/`count` non-zero blank those entries, the
  // frame is blitted to the primary surface at (0, 0) and then the entries
  // get `colors` (8-bit components). Returns Blt's result.
  HRESULT ShowFrame(const std::vector<uint8_t>& pixels, uint32_t first = 0, uint32_t count = 0,
                    const std::vector<PALETTEENTRY>& colors = {});
  void FillFront(const std::vector<uint8_t>& pixels);
};

// A palette of 256 entries where entry i is `base` + (i, 2i, 3i) mod 256.
std::vector<PALETTEENTRY> RampPalette(uint8_t base);
// A w x h frame whose pixel (x, y) is (x + y + seed) mod 256.
std::vector<uint8_t> PatternFrame(int width, int height, int seed);

}  // namespace capture_test

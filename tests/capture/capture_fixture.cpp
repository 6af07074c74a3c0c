/*
 * Gives each test a scratch directory and a reset capture library, drives the library through
 * DirectDraw calls and turns the files a run leaves into values a test can compare. SetUp makes
 * the scratch directory the current one, so the relative paths handed to the library and to the
 * readers meet there until TearDown goes back and deletes it. A test calls Start, then
 * Display::Open, then ShowFrame for each frame. Display::Close comes before the reading, because
 * releasing the primary surface closes the outputs. The readers go through ffprobe and ffmpeg
 * rather than the library, so a mistake in the writer cannot hide itself.
 */
#include "tests/capture/capture_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "capture/creation.h"
#include "capture/startup.h"

namespace capture_test {

void CaptureTest::SetUp() {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Kept before the next assertion can end SetUp: googletest runs TearDown even after a fatal
  // failure here, and it needs the way back.
  previous_directory_ = cwd;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/capture_test.XXXXXX";
  // mkdtemp overwrites the X characters in place, so it gets a writable copy with its own
  // terminating zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  directory_ = name.data();
  ASSERT_EQ(chdir(directory_.c_str()), 0);
  ResetCaptureLibrary();
}

// Leaves the directory before deleting it; a process standing in a removed directory would make
// getcwd fail in the next SetUp. The empty checks cover a SetUp that stopped half way.
void CaptureTest::TearDown() {
  ResetCaptureLibrary();
  if (!previous_directory_.empty()) {
    EXPECT_EQ(chdir(previous_directory_.c_str()), 0);
  }
  // With an error code remove_all does not throw on a file system error, so leftovers do not fail
  // the test.
  std::error_code ignored;
  if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
}

// The qualified calls bypass a derived class's overrides. A fixture that closes its Display in
// TearDown must therefore close it itself before calling this, while the platform beneath it is
// still the old one.
void CaptureTest::Restart() {
  CaptureTest::TearDown();
  cinerun::platform::ResetPlatformForTest();
  cinerun::platform::SetRecording(true);
  CaptureTest::SetUp();
}

void CaptureTest::Start(const std::vector<std::string>& arguments) {
  // The pointers borrow from `arguments`, and the array has no closing null: the count alone
  // bounds it.
  std::vector<const char*> argv{"cinerun"};
  for (const std::string& a : arguments) argv.push_back(a.c_str());
  LibraryStartup(static_cast<int>(argv.size()), argv.data());
}

// "a\r\nb\r\n" gives {"a", "b"}. A missing log reads as empty text and gives no lines without a
// failure.
std::vector<std::string> CaptureTest::LogLines() {
  const std::string text = ReadFile("clipnab.log");
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "log ends without CR LF: " << text.substr(start);
      // The unfinished line is still returned, so a later comparison shows its text.
      lines.push_back(text.substr(start));
      break;
    }
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF in log line: " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

// Thirty bytes: the 26 of the header, then four zeros.
std::vector<uint8_t> MovieHeaderBytes() {
  return {'V', 'a', 'n', 't', 'o', 'r', 'i', 'n', 'e', ' ', 'Z', 'F', 'X', ' ', 'F', 'i', 'l', 'e',
          0x1A, 0x00, 26, 0, 0x00, 0x01, 0x33, 0x11, 0, 0, 0, 0};
}

// A missing file and an empty one both give an empty string; FileExists tells them apart.
std::string ReadFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return {};
  std::string bytes;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  std::fclose(file);
  return bytes;
}

// The assertions return from this helper only, so the calling test runs on after a failure. An
// empty vector still creates the file.
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  }
  // Buffered bytes may reach the disk only here, so a full disk can first show in this result.
  ASSERT_EQ(std::fclose(file), 0);
}

// True for a directory too, since stat succeeds on either.
bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads to end of file before pclose, so the command never blocks on a full pipe. Its standard
// error is not collected.
std::string RunCommand(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return {};
  }
  std::string out;
  char chunk[65536];
  size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
  // A wait status, not an exit code: exit code 1 arrives as 256, and death by a signal is non-zero
  // as well.
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return out;
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    // rfind with position 0 can match only at the start of the line.
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  }
  return found;
}

// The output format drops section wrappers and keys, leaving the bare value, such as "64" for
// width. The name stands in single quotes, so it must contain none.
std::string ProbeStreamField(const std::string& file, const std::string& stream, const std::string& field) {
  std::string out = RunCommand("ffprobe -v error -select_streams " + stream +
                               " -show_entries stream=" + field + " -of default=nw=1:nk=1 '" + file + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

int ProbeStreamCount(const std::string& file) {
  const std::string out =
      RunCommand("ffprobe -v error -show_entries stream=index -of default=nw=1:nk=1 '" + file + "'");
  int count = 0;
  for (char c : out) count += c == '\n';
  return count;
}

// A line "3,2048" becomes {3, 2048}. Lines without a comma are skipped, and a time that is not a
// number makes stoll throw.
std::vector<Packet> VideoPackets(const std::string& file) {
  const std::string out = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts,size "
                                     "-of csv=p=0 '" + file + "'");
  std::vector<Packet> packets;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    packets.push_back(Packet{std::stoll(line.substr(0, comma)), std::stoll(line.substr(comma + 1))});
  }
  return packets;
}

// Passthrough stops ffmpeg from repeating or dropping pictures to even out gaps in time. At 64 x
// 32 a picture is 6144 bytes; a remainder fails the check and is left out.
std::vector<std::vector<uint8_t>> DecodeFrames(const std::string& file, int width, int height) {
  const std::string raw = RunCommand("ffmpeg -v error -i '" + file +
                                     "' -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -");
  const size_t frame_bytes = static_cast<size_t>(width) * height * 3;
  std::vector<std::vector<uint8_t>> frames;
  EXPECT_EQ(raw.size() % frame_bytes, 0u);
  for (size_t at = 0; at + frame_bytes <= raw.size(); at += frame_bytes) {
    frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                        raw.begin() + static_cast<std::ptrdiff_t>(at + frame_bytes));
  }
  return frames;
}

DDSURFACEDESC OffscreenDesc(int width, int height) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  return desc;
}

// A failed step returns at once and leaves the later pointers null, which Close allows for.
void Display::Open(int frame_width, int frame_height) {
  width = frame_width;
  height = frame_height;
  ASSERT_EQ(CreateDrawWrapper(&DirectDrawCreate, nullptr, &draw, nullptr), DD_OK);
  DDSURFACEDESC primary_desc{};
  primary_desc.dwSize = kDdSurfaceDescSize;
  primary_desc.dwFlags = DDSD_CAPS;
  primary_desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  ASSERT_EQ(draw->CreateSurface(&primary_desc, &primary, nullptr), DD_OK);
  PALETTEENTRY black[256] = {};
  ASSERT_EQ(draw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, black, &palette, nullptr), DD_OK);
  ASSERT_EQ(primary->SetPalette(palette), DD_OK);
  DDSURFACEDESC desc = OffscreenDesc(width, height);
  ASSERT_EQ(draw->CreateSurface(&desc, &front, nullptr), DD_OK);
}

void Display::ReplaceFront(int frame_width, int frame_height) {
  front->Release();
  // Nulled first, so that Close does not release the old surface again if the creation below
  // fails.
  front = nullptr;
  width = frame_width;
  height = frame_height;
  DDSURFACEDESC desc = OffscreenDesc(width, height);
  ASSERT_EQ(draw->CreateSurface(&desc, &front, nullptr), DD_OK);
}

// Can run twice, or on a Display that was never opened, because released pointers become null.
void Display::Close() {
  if (front != nullptr) front->Release();
  front = nullptr;
  if (draw != nullptr) {
    if (primary != nullptr) primary->Release();
    if (palette != nullptr) palette->Release();
    draw->Release();
  }
  primary = nullptr;
  palette = nullptr;
  draw = nullptr;
}

void Display::FillFront(const std::vector<uint8_t>& pixels) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  ASSERT_EQ(front->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * height);
  // One copy for the whole frame relies on rows lying exactly `width` bytes apart in the surface.
  std::memcpy(desc.lpSurface, pixels.data(), pixels.size());
  ASSERT_EQ(front->Unlock(nullptr), DD_OK);
}

// With a non-zero `count`, `colors` must reach at least `first` + `count` entries: 16 and 32 use
// colors[16] to colors[47]. The blit happens between the two palette calls, while those entries
// are black.
HRESULT Display::ShowFrame(const std::vector<uint8_t>& pixels, uint32_t first, uint32_t count,
                           const std::vector<PALETTEENTRY>& colors) {
  FillFront(pixels);
  if (count != 0) {
    std::vector<PALETTEENTRY> zeros(count);
    EXPECT_EQ(palette->SetEntries(0, first, count, zeros.data()), DD_OK);
  }
  RECT source{0, 0, width, height};
  RECT dest{0, 0, width, height};
  const HRESULT result = primary->Blt(&dest, front, &source, 0, nullptr);
  if (count != 0) {
    std::vector<PALETTEENTRY> entries(colors.begin() + first, colors.begin() + first + count);
    EXPECT_EQ(palette->SetEntries(0, first, count, entries.data()), DD_OK);
  }
  return result;
}

// Components wrap at 256: with base 100, entry 100 is (200, 44, 144).
std::vector<PALETTEENTRY> RampPalette(uint8_t base) {
  std::vector<PALETTEENTRY> colors(256);
  for (int i = 0; i < 256; ++i) {
    colors[i] = PALETTEENTRY{static_cast<BYTE>(base + i), static_cast<BYTE>(base + 2 * i),
                             static_cast<BYTE>(base + 3 * i), 0};
  }
  return colors;
}

// Frames whose seeds differ by one differ in every pixel.
std::vector<uint8_t> PatternFrame(int width, int height, int seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x + y + seed);
  }
  return pixels;
}

}  // namespace capture_test

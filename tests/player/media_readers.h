// Independent readers of the files a capture writes: ffprobe and ffmpeg for
// AVI, WAV and BMP, giflib for GIF. Pixels come back as RGB, 3 bytes a pixel,
// rows top-down.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cinetest {

// ffprobe's key=value fields of one stream ("v:0", "a:0"); empty when the
// file or stream cannot be read.
std::map<std::string, std::string> ProbeStream(const std::filesystem::path& file, const std::string& stream);

struct Packet {
  int64_t pts = 0;
  int64_t size = 0;
};
// The packets of one stream in file order, with their timestamps in stream
// time base units (frame positions for the video stream).
std::vector<Packet> ProbePackets(const std::filesystem::path& file, const std::string& stream);

// Every decoded frame of the first video stream, back to back, as RGB24.
std::optional<std::vector<uint8_t>> DecodeVideoRgb(const std::filesystem::path& file);
// The first audio stream as signed 16-bit little-endian samples.
std::optional<std::vector<uint8_t>> DecodeAudioS16(const std::filesystem::path& file);
// Images decoded one after another in the given order, as RGB24.
std::optional<std::vector<uint8_t>> DecodeImagesRgb(const std::vector<std::filesystem::path>& images);

struct GifImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> indices;                 // top-down rows
  std::vector<std::array<uint8_t, 3>> colours;  // the global colour map
};
std::optional<GifImage> ReadGif(const std::filesystem::path& file);

}  // namespace cinetest

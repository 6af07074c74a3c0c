/*
 * Turns media files into plain data that tests can compare with what they expect. Command lines
 * for ffprobe and ffmpeg go through CaptureCommand, whose output is either split into text lines
 * or handed back as raw bytes, while GIF files are read in process with giflib. The functions
 * share no state. An empty optional from CaptureCommand becomes an empty container in the probing
 * functions and is passed on unchanged by the decoding ones.
 */
#include "tests/player/media_readers.h"

#include <gif_lib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/player/run_cinerun.h"

namespace cinetest {

std::map<std::string, std::string> ProbeStream(const std::filesystem::path& file, const std::string& stream) {
  std::map<std::string, std::string> fields;
  // noprint_wrappers=1 drops the section lines around the stream, which leaves the key=value lines
  // the loop below expects; -count_packets adds the number of packets really read.
  const auto out = CaptureCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_streams",
                                   "-count_packets", "-of", "default=noprint_wrappers=1", file.string()});
  if (!out) return fields;
  std::istringstream lines(std::string(out->begin(), out->end()));
  std::string line;
  while (std::getline(lines, line)) {
    // Splitting at the first '=' keeps a value whole when it has one itself: a=b=c gives key a and
    // value b=c.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

std::vector<Packet> ProbePackets(const std::filesystem::path& file, const std::string& stream) {
  std::vector<Packet> packets;
  const auto out = CaptureCommand({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                   "packet=pts,size", "-of", "csv=print_section=0", file.string()});
  if (!out) return packets;
  std::istringstream lines(std::string(out->begin(), out->end()));
  std::string line;
  while (std::getline(lines, line)) {
    Packet p;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    p.pts = std::stoll(line.substr(0, comma));
    p.size = std::stoll(line.substr(comma + 1));
    packets.push_back(p);
  }
  return packets;
}

std::optional<std::vector<uint8_t>> DecodeVideoRgb(const std::filesystem::path& file) {
  // passthrough hands over the decoded frames without duplicating or dropping some to even out the
  // frame rate, so the byte count tells the number of frames.
  return CaptureCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:v:0",
                         "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
}

std::optional<std::vector<uint8_t>> DecodeAudioS16(const std::filesystem::path& file) {
  return CaptureCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f",
                         "s16le", "-c:a", "pcm_s16le", "-"});
}

std::optional<std::vector<uint8_t>> DecodeImagesRgb(const std::vector<std::filesystem::path>& images) {
  // front() below needs at least one image; an empty list is a success with no bytes, not a
  // failure.
  if (images.empty()) return std::vector<uint8_t>{};
  // One ffmpeg run over a concat list keeps the test fast for many images.
  const std::filesystem::path list = images.front().parent_path() / "images.ffconcat";
  {
    // The block closes the stream, so the whole list is written out before ffmpeg opens it.
    std::ofstream out(list);
    out << "ffconcat version 1.0\n";
    // ffmpeg resolves relative entries against the list's directory, not the working directory,
    // hence the absolute paths, which in turn need -safe 0.
    for (const auto& image : images) out << "file '" << std::filesystem::absolute(image).string() << "'\n";
  }
  auto rgb = CaptureCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "concat", "-safe", "0", "-i",
                             list.string(), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24",
                             "-"});
  std::error_code ignored;
  std::filesystem::remove(list, ignored);
  return rgb;
}

std::optional<GifImage> ReadGif(const std::filesystem::path& file) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  if (gif == nullptr) return std::nullopt;
  std::optional<GifImage> image;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1 && gif->SColorMap != nullptr) {
    const SavedImage& saved = gif->SavedImages[0];
    GifImage out;
    out.width = saved.ImageDesc.Width;
    out.height = saved.ImageDesc.Height;
    const size_t row = static_cast<size_t>(out.width);
    out.indices.assign(saved.RasterBits, saved.RasterBits + row * out.height);
    if (saved.ImageDesc.Interlace) {
      // Rows are stored in the four interlace passes.
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      std::vector<uint8_t> rows(out.indices.size());
      size_t stored = 0;
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < out.height; y += kStep[pass], ++stored) {
          std::copy_n(saved.RasterBits + stored * row, row, rows.begin() + static_cast<ptrdiff_t>(y * row));
        }
      }
      out.indices = std::move(rows);
    }
    for (int i = 0; i < gif->SColorMap->ColorCount; ++i) {
      const GifColorType& c = gif->SColorMap->Colors[i];
      out.colours.push_back({c.Red, c.Green, c.Blue});
    }
    image = std::move(out);
  }
  // Closing frees the raster and the colour map, so both were copied into `out` first.
  DGifCloseFile(gif, &error);
  return image;
}

}  // namespace cinetest

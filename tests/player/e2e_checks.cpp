/*
 * Compares the files a cinerun run leaves behind with what a test expects of them. Media files are
 * read back through ffprobe, ffmpeg, giflib or Pillow, reduced to plain bytes and matched against
 * reference frames, palettes and PCM. The void checks use gtest's ASSERT macros, which leave only
 * the function they stand in, so the calling test carries on after a failed check. Frames and
 * palettes travel as parallel lists matched by index. No state is kept between calls.
 */
#include "tests/player/e2e_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "tests/player/media_readers.h"
#include "tests/player/movies.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {

// Text after the last CR LF is reported and dropped, while a line with a bare line feed inside is
// reported but still returned as one line. An empty log gives no lines and no failure.
std::vector<std::string> LogLines(const std::filesystem::path& log) {
  const std::string text = ReadFileText(log);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "log ends without CR LF: \"" << text.substr(start) << "\"";
      break;
    }
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "bare line feed in \"" << line << "\"";
    lines.push_back(std::move(line));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> StartupLines(const std::vector<std::string>& log) {
  const auto ready = std::find(log.begin(), log.end(), "Library is ready");
  // The marker line belongs to the result, hence ready + 1. Without it the whole log is returned,
  // since end() must not be stepped past.
  return std::vector<std::string>(log.begin(), ready == log.end() ? ready : ready + 1);
}

void ExpectAviVideo(const std::filesystem::path& avi, const AviPart& part, uint32_t width, uint32_t height) {
  SCOPED_TRACE(avi.string());
  const auto stream = ProbeStream(avi, "v:0");
  ASSERT_FALSE(stream.empty()) << "no video stream";
  EXPECT_EQ(stream.at("width"), std::to_string(width));
  EXPECT_EQ(stream.at("height"), std::to_string(height));

  std::vector<int64_t> positions;
  for (const Packet& p : ProbePackets(avi, "v:0")) {
    // Packets without data carry no picture, so they are left out and a gap between frames shows
    // only as a jump in the positions.
    if (p.size > 0) positions.push_back(p.pts);
  }
  std::vector<int64_t> expected_positions;
  for (const AviFrame& f : part.frames) expected_positions.push_back(f.position);
  EXPECT_EQ(positions, expected_positions);

  const auto rgb = DecodeVideoRgb(avi);
  ASSERT_TRUE(rgb.has_value()) << "ffmpeg cannot decode the video";
  const size_t frame_bytes = size_t{width} * height * 3;
  // The frames come back as one run of bytes, three per pixel: 128 by 64 gives 24576 a frame, so
  // frame 2 starts at 49152. The exact total is required first because the loop below indexes into
  // that run.
  ASSERT_EQ(rgb->size(), frame_bytes * part.frames.size());
  for (size_t i = 0; i < part.frames.size(); ++i) {
    const bool same = std::equal(part.frames[i].rgb.begin(), part.frames[i].rgb.end(),
                                 rgb->begin() + static_cast<ptrdiff_t>(i * frame_bytes));
    EXPECT_TRUE(same) << "frame " << i << " at position " << part.frames[i].position
                      << (part.frames[i].palette_marker ? " (palette marker)" : "") << " differs";
  }
}

void ExpectSound(const std::filesystem::path& file, const std::vector<uint8_t>& pcm, int channels, int rate) {
  SCOPED_TRACE(file.string());
  const auto stream = ProbeStream(file, "a:0");
  ASSERT_FALSE(stream.empty()) << "no sound stream";
  EXPECT_EQ(stream.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(stream.at("channels"), std::to_string(channels));
  EXPECT_EQ(stream.at("sample_rate"), std::to_string(rate));
  const auto decoded = DecodeAudioS16(file);
  ASSERT_TRUE(decoded.has_value()) << "ffmpeg cannot decode the sound";
  // Both sizes are in bytes. Checked apart from the content, they tell a short or overlong stream
  // from one with wrong samples.
  EXPECT_EQ(decoded->size(), pcm.size());
  EXPECT_TRUE(*decoded == pcm) << "the recorded sound differs from the decoded sound records";
}

std::vector<std::array<uint8_t, 768>> ImagePalettes(const std::vector<ShownFrame>& frames) {
  std::vector<std::array<uint8_t, 768>> palettes;
  for (const ShownFrame& f : frames) palettes.push_back(f.blanked ? f.restored_palette : f.palette);
  return palettes;
}

// `palettes` needs an entry for each frame; only images and frames are compared in number. GIFs
// are matched by index and by palette, so two entries of equal colour are still told apart, while
// the other formats are matched as RGB alone.
void ExpectImages(const std::vector<std::filesystem::path>& images, const std::vector<ShownFrame>& frames,
                  const std::vector<std::array<uint8_t, 768>>& palettes, bool gif) {
  ASSERT_EQ(images.size(), frames.size());
  if (gif) {
    for (size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(images[i].string());
      const auto image = ReadGif(images[i]);
      ASSERT_TRUE(image.has_value()) << "giflib cannot read the image";
      ASSERT_EQ(image->width, static_cast<int>(frames[i].width));
      ASSERT_EQ(image->height, static_cast<int>(frames[i].height));
      ASSERT_EQ(image->colours.size(), 256u);
      EXPECT_EQ(image->indices, frames[i].pixels);
      std::array<uint8_t, 768> colours{};
      // Flattens the colour table to three bytes an entry, so entry 255 starts at byte 765 of 768.
      for (size_t c = 0; c < 256; ++c) std::copy(image->colours[c].begin(), image->colours[c].end(), &colours[3 * c]);
      EXPECT_EQ(colours, palettes[i]);
    }
    return;
  }
  const auto rgb = DecodeImagesRgb(images);
  ASSERT_TRUE(rgb.has_value()) << "ffmpeg cannot decode the images";
  size_t at = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const std::vector<uint8_t> want = ToRgb(frames[i].pixels, palettes[i]);
    ASSERT_LE(at + want.size(), rgb->size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), rgb->begin() + static_cast<ptrdiff_t>(at)))
        << images[i] << " differs";
    at += want.size();
  }
  // Catches decoded bytes left over after the last frame; the check inside the loop only catches
  // too few.
  EXPECT_EQ(at, rgb->size());
}

std::vector<std::string> FilesBelow(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error)) {
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), dir).string());
  }
  // Directory iteration has no fixed order, so callers can compare lists only once they are
  // sorted.
  std::sort(files.begin(), files.end());
  return files;
}

std::string ImageName(uint32_t frame, bool hex, bool subdirs) {
  char number[16];
  std::snprintf(number, sizeof number, hex ? "%.4X" : "%.6d", frame);
  const std::string text = number;
  // The folder is the name without its last two digits: frame 22 gives 00/0016 in hexadecimal and
  // 0000/000022 in decimal. The minimum widths keep the text longer than two characters.
  return subdirs ? text.substr(0, text.size() - 2) + "/" + text : text;
}

std::optional<std::vector<uint8_t>> PillowBytes(const std::string& per_image, const std::vector<std::string>& images) {
  // `per_image` is pasted into the loop body, so its lines must be indented by four spaces. File
  // names go in as arguments and need no quoting.
  std::vector<std::string> pillow = {"/usr/bin/python3", "-c",
                                     "import sys\n"
                                     "from PIL import Image\n"
                                     "for name in sys.argv[1:]:\n"
                                     "    im = Image.open(name)\n" +
                                         per_image};
  pillow.insert(pillow.end(), images.begin(), images.end());
  return CaptureCommand(pillow);
}

void ExpectSameRunTwiceWritesIdenticalFiles(const TestMovie& movie, const std::vector<std::vector<std::string>>& runs) {
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.front());
    TempDir first, second;
    for (const TempDir* dir : {&first, &second}) {
      WriteMovie(*dir / "m.zfx", movie);
      const RunResult run = RunCinerun({.args = args, .cwd = dir->path()});
      ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    }
    const std::vector<std::string> files = FilesBelow(first.path());
    ASSERT_EQ(files, FilesBelow(second.path()));
    // The movie itself is in the list, so more than one file means the run wrote something.
    EXPECT_GT(files.size(), 1u);
    for (const std::string& file : files) {
      EXPECT_TRUE(ReadFileBytes(first / file) == ReadFileBytes(second / file)) << file << " differs";
    }
  }
}

}  // namespace cinetest

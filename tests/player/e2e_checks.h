// Checks shared by the end-to-end tests of cinerun.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/player/movies.h"
#include "tests/player/reference.h"

namespace cinetest {

// The log split into lines. Adds a failure for any line that does not end
// with CR LF (a bare LF, or text after the last CR LF).
std::vector<std::string> LogLines(const std::filesystem::path& log);

// The lines of the log from the first one up to "Library is ready".
std::vector<std::string> StartupLines(const std::vector<std::string>& log);

// Expects the video stream of `avi` to hold exactly `part`: the packets with
// data at the part's positions, and the decoded frames equal to its pixels.
void ExpectAviVideo(const std::filesystem::path& avi, const AviPart& part, uint32_t width, uint32_t height);

// Expects the file's sound stream to decode to exactly `pcm` (16-bit).
void ExpectSound(const std::filesystem::path& file, const std::vector<uint8_t>& pcm, int channels, int rate);

// Expects every image to equal its frame, shown through `palettes[i]`.
void ExpectImages(const std::vector<std::filesystem::path>& images, const std::vector<ShownFrame>& frames,
                  const std::vector<std::array<uint8_t, 768>>& palettes, bool gif);

// The palette each image of an image-mode capture is written with.
std::vector<std::array<uint8_t, 768>> ImagePalettes(const std::vector<ShownFrame>& frames);

// Every regular file below `dir`, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& dir);

// The name of image `frame` (from 1) below the images folder, without its
// extension: hexadecimal or decimal, in a folder per hundred when `subdirs`.
std::string ImageName(uint32_t frame, bool hex, bool subdirs);

// The images' pixels as Pillow reads them, one after another, or nothing
// when Pillow did not run or failed. `per_image` is Python run with the
// image as `im` and its file as `name`; it asserts and writes the bytes.
std::optional<std::vector<uint8_t>> PillowBytes(const std::string& per_image, const std::vector<std::string>& images);

// Expects each of `runs` (the arguments, the movie as m.zfx) made twice in
// fresh directories to write more than the movie, and the same files with
// the same bytes.
void ExpectSameRunTwiceWritesIdenticalFiles(const TestMovie& movie, const std::vector<std::vector<std::string>>& runs);

}  // namespace cinetest

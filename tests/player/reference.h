// What a capture of a movie must hold, worked out without the capture: the
// frames come from playing the movie through the engine in this process (on
// the platform's own display, no capture library), the sound from decoding the
// movie's sound records here, and the AVI layout from the capture's rules.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace cinetest {

// One record of a movie file, as the chunk walk finds it.
struct MovieRecord {
  uint16_t chunk_kind = 0;
  size_t offset = 0;  // of the record header in the file
  bool first_in_chunk = false;
  uint8_t type = 0;
  uint8_t version = 0;
  const uint8_t* data = nullptr;
  size_t length = 0;
};
// Calls `visit` for every record from the first chunk to opEndMovie (which
// is visited too); stops at a record or chunk that does not fit the file.
void ForEachRecord(const std::vector<uint8_t>& movie, const std::function<void(const MovieRecord&)>& visit);

// Walks a decoding map as the decoder does (a skip run covers several pairs),
// over at most `pairs` pairs: sets the map type of every block it reaches in
// *types and returns the pairs it covered.
uint32_t WalkDecodingMap(const std::vector<uint8_t>& map, uint32_t pairs, std::bitset<16>* types);

// One show-frame call: the whole front buffer and the screen palette as the
// capture sees it inside that blit.
struct ShownFrame {
  uint32_t width = 0;  // pixels
  uint32_t height = 0;
  // 1, or 2 for a hi-colour movie: little-endian 5-5-5 words, bit 15 as the
  // decoder left it.
  uint32_t bytes_per_pixel = 1;
  std::vector<uint8_t> pixels;          // width x height x bytes per pixel, top-down
  std::array<uint8_t, 768> palette{};   // 8-bit red, green, blue per entry
  // The blit fell between the engine's blanking palette call and its
  // restoring call; the capture counts such a frame as black.
  bool blanked = false;
  // The screen palette once the engine restored the colours after the blit
  // (the same as `palette` when nothing was blanked).
  std::array<uint8_t, 768> restored_palette{};
};

struct ReferencePlay {
  int32_t last_result = 0;  // the StepMovie result that ended the movie
  std::vector<ShownFrame> frames;
};

// Plays the movie to its end through the engine (placement centred, stream 0)
// and records every shown frame. Keeps the engine from dropping frames, as the
// capture does. A movie whose first opInitVideo is hi-colour plays on a
// 16-bit screen, as the player sets it up.
ReferencePlay PlayReference(const std::vector<uint8_t>& movie);

// The bytes every sound record of `stream` puts into the sound buffer, in
// movie order: decompressed or copied data, and silence as zero bytes (the
// sound of the sample and test movies is 16-bit).
std::vector<uint8_t> ReferenceSound(const std::vector<uint8_t>& movie, uint32_t stream = 0);

// RGB24 of an 8-bit frame through a palette of 8-bit red, green, blue.
std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& pixels, const std::array<uint8_t, 768>& palette);
// RGB24 of a hi-colour frame: each 5-bit channel v widened to (v << 3) | (v >> 2).
std::vector<uint8_t> Rgb555ToRgb(const std::vector<uint8_t>& pixels);
// Whether the movie's first opInitVideo asks for hi-colour.
bool FirstVideoIsHiColour(const std::vector<uint8_t>& movie);

// Whether the capture counts the palette as black: entries 0 to 254 all zero.
bool IsBlackPalette(const std::array<uint8_t, 768>& palette);

// One written AVI frame: its position in the video stream and its pixels.
struct AviFrame {
  int64_t position = 0;
  std::vector<uint8_t> rgb;
  bool palette_marker = false;  // the black frame that carries a new palette
};
// One AVI file of the capture (one per palette with -split).
struct AviPart {
  std::vector<AviFrame> frames;
};

struct ExpectedCapture {
  std::vector<AviPart> parts;
  // The capture's frame counter at the end (the summary's "Dump Files or
  // Frames created").
  int64_t frame_counter = 0;
  // The log lines of the palette changes, in order.
  std::vector<std::string> palette_log;
};

// The AVI frames a capture writes for these shown frames: frames shown with a
// black palette are skipped, each palette change first writes an all-zero
// frame carrying the new palette one position earlier, and with `split`
// every change starts a new part, named after `output_base`, whose positions
// restart.
ExpectedCapture ExpectCapture(const std::vector<ShownFrame>& frames, bool split,
                              const std::string& output_base);

}  // namespace cinetest

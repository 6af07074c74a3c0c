/*
 * Works out what a movie should show, sound like and leave in a capture, for tests to compare
 * with. PlayReference runs the movie through the engine with callbacks that record frames and
 * palette changes through the file-wide `recorder`, so one play must finish before the next
 * starts. ForEachRecord walks the movie's bytes without the engine and serves FirstVideoIsHiColour
 * and ReferenceSound. ExpectCapture turns recorded frames into the AVI parts and palette log lines
 * expected of a capture.
 */
#include "tests/player/reference.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ddraw.h>

#include "engine/engine_state.h"
#include "engine/movie.h"
#include "tools/moviebuilder/sound_payload.h"
#include "tests/support/memory_movie.h"

namespace cinetest {
namespace {

void* Alloc(uint32_t size) { return std::malloc(size); }
void Free(void* block) { std::free(block); }

// What the screen holds as the engine drives it: the palette starts as the
// platform's black system palette and takes every palette call.
struct Recorder {
  std::array<uint8_t, 768> screen{};
  bool blanking = false;
  uint32_t bytes_per_pixel = 1;
  std::vector<ShownFrame>* frames = nullptr;
} recorder;

void RecordPalette(const uint8_t* palette, uint32_t first, uint32_t count) {
  // With no entries `all_zero` would stay true and the call would pass for the start of a
  // blanking.
  if (count == 0) return;
  bool all_zero = true;
  for (uint32_t i = first; i < first + count && i < 256; ++i) {
    for (int c = 0; c < 3; ++c) {
      const uint8_t v = palette[3 * i + c];
      recorder.screen[3 * i + c] = static_cast<uint8_t>((v << 2) | (v >> 4));
      if (v != 0) all_zero = false;
    }
  }
  // The engine blanks exactly the range it then restores, around one blit.
  const bool restoring = recorder.blanking;
  recorder.blanking = all_zero && !recorder.blanking;
  if (restoring && !recorder.frames->empty()) recorder.frames->back().restored_palette = recorder.screen;
}

void RecordFrame(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t buffer_height, uint32_t, uint32_t,
                 uint32_t, uint32_t, int32_t, int32_t) {
  ShownFrame frame;
  frame.bytes_per_pixel = recorder.bytes_per_pixel;
  frame.width = row_bytes / recorder.bytes_per_pixel;
  frame.height = buffer_height;
  frame.palette = recorder.screen;
  frame.blanked = recorder.blanking;
  frame.restored_palette = recorder.screen;
  DDSURFACEDESC desc = {};
  desc.dwSize = kDdSurfaceDescSize;
  if (surface->Lock(nullptr, &desc, 0, nullptr) == DD_OK) {
    const auto* pixels = static_cast<const uint8_t*>(desc.lpSurface);
    frame.pixels.assign(pixels, pixels + static_cast<size_t>(row_bytes) * buffer_height);
    surface->Unlock(nullptr);
  }
  recorder.frames->push_back(std::move(frame));
  // As the capture does after each frame: nothing may be dropped.
  frameDroppedFlag = 1;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// After 26 bytes come chunks with a 4-byte header (length, kind) holding records with a 4-byte
// header (length, type, version); the lengths do not count the headers. A chunk or record that
// runs past its end stops the walk, and so does a record of type 0, after it has been visited.
// `data` points into `movie`, so it is valid only as long as that vector.
void ForEachRecord(const std::vector<uint8_t>& movie, const std::function<void(const MovieRecord&)>& visit) {
  size_t chunk = 26;
  while (chunk + 4 <= movie.size()) {
    const size_t length = U16(&movie[chunk]);
    const uint16_t kind = U16(&movie[chunk + 2]);
    const size_t end = chunk + 4 + length;
    if (end > movie.size()) return;
    for (size_t at = chunk + 4; at + 4 <= end;) {
      MovieRecord record;
      record.chunk_kind = kind;
      record.offset = at;
      record.first_in_chunk = at == chunk + 4;
      record.length = U16(&movie[at]);
      record.type = movie[at + 2];
      record.version = movie[at + 3];
      record.data = movie.data() + at + 4;
      if (at + 4 + record.length > end) return;
      visit(record);
      if (record.type == 0) return;
      at += 4 + record.length;
    }
    chunk = end;
  }
}

// A byte holds two types, low half first, for one pair: 0x21 sets types 1 and 2. With 6 in the low
// half the high half is a run length instead: 0x36 counts 3 + 2 = 5 pairs. A run can take the
// result past `pairs`, and a short map leaves it below.
uint32_t WalkDecodingMap(const std::vector<uint8_t>& map, uint32_t pairs, std::bitset<16>* types) {
  uint32_t pair = 0;
  for (size_t i = 0; i < map.size() && pair < pairs; ++i) {
    const uint8_t low = map[i] & 15, high = map[i] >> 4;
    types->set(low);
    if (low == 6) {
      pair += high + 2u;
    } else {
      types->set(high);
      ++pair;
    }
  }
  return pair;
}

bool FirstVideoIsHiColour(const std::vector<uint8_t>& movie) {
  bool seen = false, hi_colour = false;
  ForEachRecord(movie, [&](const MovieRecord& record) {
    // The walk cannot be stopped from here, so `seen` makes the later records pass by. The length
    // test below guards the read of bytes 6 and 7.
    if (seen || record.type != 5) return;
    seen = true;
    hi_colour = record.version >= 2 && record.length >= 8 && U16(record.data + 6) != 0;
  });
  return hi_colour;
}

std::vector<uint8_t> Rgb555ToRgb(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> rgb;
  rgb.reserve(pixels.size() / 2 * 3);
  for (size_t i = 0; i + 1 < pixels.size(); i += 2) {
    const uint16_t word = U16(&pixels[i]);
    for (const int shift : {10, 5, 0}) {
      const auto v = static_cast<uint8_t>((word >> shift) & 31);
      // Repeating the top bits in the low ones maps 31 to 255 and 0 to 0; 16 gives 128 + 4 = 132.
      rgb.push_back(static_cast<uint8_t>((v << 3) | (v >> 2)));
    }
  }
  return rgb;
}

ReferencePlay PlayReference(const std::vector<uint8_t>& movie) {
  ReferencePlay play;
  ResetMovieEngine();
  recorder = Recorder{};
  recorder.frames = &play.frames;
  const bool hi_colour = FirstVideoIsHiColour(movie);
  recorder.bytes_per_pixel = hi_colour ? 2 : 1;

  IDirectDraw* draw = nullptr;
  if (DirectDrawCreate(nullptr, &draw, nullptr) != DD_OK) return play;
  draw->SetDisplayMode(640, 480, hi_colour ? 16 : 8);
  testsupport::MemoryMovie file;
  file.bytes = movie;
  SetMovieMemory(Alloc, Free);
  SetMovieRead(testsupport::ReadMemoryMovie);
  SetMovieShowFrame(RecordFrame);
  SetMoviePalette(RecordPalette);
  SetMovieScreen(640, 480, 640 * recorder.bytes_per_pixel, 0, nullptr, 0, 0, nullptr, hi_colour ? 1 : 0);
  SetMovieSound(nullptr);
  SetMovieDraw(draw);
  // Zero means that there is more to play; the first other value ends the loop and is kept as the
  // result.
  int32_t result = PrepMovie(&file, -1, -1, 0);
  while (result == 0) result = StepMovie();
  play.last_result = result;
  ReleaseMovie();
  draw->Release();
  return play;
}

std::vector<uint8_t> ReferenceSound(const std::vector<uint8_t>& movie, uint32_t stream) {
  std::vector<uint8_t> out;
  bool compressed = false, stereo = false;
  const auto& delta = moviebuilder::SoundDeltaTable();
  ForEachRecord(movie, [&](const MovieRecord& record) {
    const uint8_t type = record.type, version = record.version;
    const uint8_t* data = record.data;
    const size_t length = record.length;
    if (type == 3 && length >= 4) {
      const uint16_t flags = U16(data + 2);
      stereo = (flags & 1) != 0;
      compressed = version >= 1 && (flags & 4) != 0;
      return;
    }
    if ((type != 8 && type != 9) || length < 6) return;
    if ((U16(data + 2) & (1u << (stream % 16))) == 0) return;
    const size_t bytes = U16(data + 4);
    if (type == 9) {
      out.insert(out.end(), bytes, 0);
      return;
    }
    const uint8_t* payload = data + 6;
    const size_t payload_length = length - 6;
    if (!compressed) {
      out.insert(out.end(), payload, payload + std::min(bytes, payload_length));
      return;
    }
    const int channels = stereo ? 2 : 1;
    // Prediction starts anew in each record: the first sample of each channel is stored whole, the
    // rest as one-byte deltas. With 16 bytes of stereo, the 8 samples are 2 whole ones and 6
    // deltas, which alternate between the channels.
    uint16_t predictor[2] = {0, 0};
    size_t used = 0;
    for (int c = 0; c < channels && used + 2 <= payload_length; ++c, used += 2) {
      predictor[c] = U16(payload + used);
      out.push_back(payload[used]);
      out.push_back(payload[used + 1]);
    }
    const size_t samples = bytes / 2 - static_cast<size_t>(channels);
    for (size_t i = 0; i < samples && used < payload_length; ++i, ++used) {
      uint16_t& p = predictor[i % static_cast<size_t>(channels)];
      p = static_cast<uint16_t>(p + delta[payload[used]]);
      out.push_back(static_cast<uint8_t>(p));
      out.push_back(static_cast<uint8_t>(p >> 8));
    }
  });
  return out;
}

std::vector<uint8_t> ToRgb(const std::vector<uint8_t>& pixels, const std::array<uint8_t, 768>& palette) {
  std::vector<uint8_t> rgb(pixels.size() * 3);
  for (size_t i = 0; i < pixels.size(); ++i) std::memcpy(&rgb[3 * i], &palette[3 * pixels[i]], 3);
  return rgb;
}

// Entry 255 is left out, so a palette with a colour only there still counts as black.
bool IsBlackPalette(const std::array<uint8_t, 768>& palette) {
  return std::all_of(palette.begin(), palette.begin() + 255 * 3, [](uint8_t v) { return v == 0; });
}

ExpectedCapture ExpectCapture(const std::vector<ShownFrame>& frames, bool split,
                              const std::string& output_base) {
  ExpectedCapture out;
  // With `split` the first part is opened by the first palette that is not black, so until then
  // there is none to add frames to.
  if (!split) out.parts.emplace_back();
  std::array<uint8_t, 768> previous{};
  int64_t& counter = out.frame_counter;
  for (const ShownFrame& frame : frames) {
    ++counter;
    const std::array<uint8_t, 768> palette = frame.blanked ? std::array<uint8_t, 768>{} : frame.palette;
    const bool black = IsBlackPalette(palette);
    // A black frame gets no entry but still moves the counter, leaving a gap in the positions. It
    // also becomes `previous`, so the same colours after it count as a change.
    if (!black && palette != previous) {
      if (split) {
        char name[32];
        std::snprintf(name, sizeof name, "_%.2d.avi", static_cast<int>(out.parts.size() + 1));
        out.palette_log.push_back("Palette changed. Saved " + std::to_string(counter - 2) + " frames.");
        out.palette_log.push_back("Starting " + output_base + name);
        out.parts.emplace_back();
        // Positions start over in the new part: the marker lands at 2 - 2 = 0 and the frame itself
        // at 2 - 1 = 1.
        counter = 2;
      }
      out.palette_log.push_back("Frame " + std::to_string(counter - 1) + ": palette changed");
      AviFrame marker;
      marker.position = counter - 2;
      marker.rgb = ToRgb(std::vector<uint8_t>(frame.pixels.size(), 0), palette);
      marker.palette_marker = true;
      out.parts.back().frames.push_back(std::move(marker));
    }
    if (!black && !out.parts.empty()) {
      AviFrame shown;
      shown.position = counter - 1;
      shown.rgb = ToRgb(frame.pixels, palette);
      out.parts.back().frames.push_back(std::move(shown));
    }
    previous = palette;
  }
  return out;
}

}  // namespace cinetest

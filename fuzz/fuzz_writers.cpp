// Arbitrary bytes as a script of writer calls: an AVI file with up to two
// streams, a WAV file, a BMP, a GIF and a PNG image (the BMP and the PNG also
// from hi-colour frames), each written and closed
// in turn, then read back. The AVI and WAV files must parse with the tests'
// own RIFF walker into whole parts of the right form; each image must have
// the layout its header declares. Formats and writes come at any position,
// rewrites, gaps and negative positions included, with any sizes.
#include <fuzzer/FuzzedDataProvider.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <vfw.h>
#include <win_constants.h>

#include "base/le_bytes.h"
#include "capture/General.h"
#include "capture/avi.h"
#include "capture/image_files.h"
#include "imgpack/imgpack.h"
#include "tests/avifile/media_check.h"
#include "tests/imgpack/gif_probe.h"

namespace {

std::string directory;
std::string avi_name, wav_name, bmp_name, gif_name, png_name;

// The largest format the layer takes, and a little more to see it refused.
constexpr size_t kMaxFormatBytes = 2048 + 16;
constexpr size_t kMaxChunkBytes = 4096;
constexpr int kMaxCalls = 24;
// Images up to this many pixels a side: enough for every row and code-width case.
constexpr int kMaxSide = 300;

// A position: mostly near the start, where rewrites and gaps meet, or any
// negative one. Gaps are written out (empty frames, silence), so a far
// position would only fill the disk.
LONG Position(FuzzedDataProvider& in, bool video) {
  switch (in.ConsumeIntegralInRange<int>(0, 4)) {
    case 0: return in.ConsumeIntegralInRange<LONG>(INT32_MIN, -1);
    case 1: return -in.ConsumeIntegralInRange<LONG>(1, 4);
    case 2: return in.ConsumeIntegralInRange<LONG>(0, video ? 2000 : 40000);
    default: return in.ConsumeIntegralInRange<LONG>(0, 40);
  }
}

std::vector<uint8_t> SomeBytes(FuzzedDataProvider& in, size_t most) {
  return in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, most));
}

// A video format: a BITMAPINFOHEADER of the stream's size and colours, or
// (sometimes) whatever bytes come.
std::vector<uint8_t> VideoFormat(FuzzedDataProvider& in, int32_t width, int32_t height) {
  if (in.ConsumeBool()) return SomeBytes(in, kMaxFormatBytes);
  std::vector<uint8_t> f(40 + 1024);
  base::StoreU32Le(&f[0], 40);
  base::StoreU32Le(&f[4], static_cast<uint32_t>(width));
  base::StoreU32Le(&f[8], static_cast<uint32_t>(height));
  base::StoreU16Le(&f[12], 1);
  base::StoreU16Le(&f[14], 8);
  base::StoreU32Le(&f[20], static_cast<uint32_t>(width * height));
  base::StoreU32Le(&f[32], 256);
  const std::vector<uint8_t> colours = in.ConsumeBytes<uint8_t>(1024);
  if (!colours.empty()) std::memcpy(&f[40], colours.data(), colours.size());
  return f;
}

// A PCM wave format for `block` bytes per sample, or whatever bytes come.
std::vector<uint8_t> SoundFormat(FuzzedDataProvider& in, uint16_t channels, uint16_t bits, uint32_t rate) {
  if (in.ConsumeBool()) return SomeBytes(in, 64);
  std::vector<uint8_t> f(16);
  const uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  base::StoreU16Le(&f[0], WAVE_FORMAT_PCM);
  base::StoreU16Le(&f[2], channels);
  base::StoreU32Le(&f[4], rate);
  base::StoreU32Le(&f[8], rate * block);
  base::StoreU16Le(&f[12], block);
  base::StoreU16Le(&f[14], bits);
  return f;
}

struct StreamPlan {
  AVISTREAMINFOA info{};
  int32_t width = 0, height = 0;
  uint16_t channels = 1, bits = 8;
};

StreamPlan PlanStream(FuzzedDataProvider& in, bool video) {
  StreamPlan plan;
  AVISTREAMINFOA& info = plan.info;
  if (video) {
    plan.width = in.ConsumeIntegralInRange<int32_t>(1, kMaxSide);
    plan.height = in.ConsumeIntegralInRange<int32_t>(1, kMaxSide);
    info.fccType = streamtypeVIDEO;
    info.dwScale = in.ConsumeIntegralInRange<DWORD>(1, 100000);
    info.dwRate = 1000000;
    info.rcFrame = RECT{0, 0, plan.width, plan.height};
  } else {
    plan.channels = in.ConsumeBool() ? 2 : 1;
    plan.bits = in.ConsumeBool() ? 16 : 8;
    const DWORD block = plan.channels * plan.bits / 8u;
    info.fccType = streamtypeAUDIO;
    info.dwScale = block;
    info.dwRate = in.ConsumeIntegralInRange<DWORD>(1, 48000) * block;
    info.dwSampleSize = in.ConsumeIntegralInRange<DWORD>(0, 5) == 0 ? 0 : block;
  }
  return plan;
}

// Formats and chunks for `streams`, in any order, at any position.
void WriteCalls(FuzzedDataProvider& in, const std::vector<PAVISTREAM>& streams,
                const std::vector<StreamPlan>& plans) {
  const int calls = in.ConsumeIntegralInRange<int>(0, kMaxCalls);
  for (int call = 0; call < calls && in.remaining_bytes() > 0; ++call) {
    const size_t s = in.ConsumeIntegralInRange<size_t>(0, streams.size() - 1);
    const StreamPlan& plan = plans[s];
    const bool video = plan.info.fccType == streamtypeVIDEO;
    const LONG position = Position(in, video);
    if (in.ConsumeIntegralInRange<int>(0, 3) == 0) {
      const std::vector<uint8_t> format =
          video ? VideoFormat(in, plan.width, plan.height)
                : SoundFormat(in, plan.channels, plan.bits, plan.info.dwRate / plan.info.dwScale);
      (void)AVIStreamSetFormat(streams[s], position, format.data(), static_cast<LONG>(format.size()));
    } else {
      const std::vector<uint8_t> data = SomeBytes(in, kMaxChunkBytes);
      const DWORD block = plan.info.dwSampleSize == 0 ? 1 : plan.info.dwSampleSize;
      const LONG samples = video ? 1 : static_cast<LONG>(data.size() / block);
      const DWORD flags = in.ConsumeBool() ? AVIIF_KEYFRAME : 0;
      LONG samples_written = 0, bytes_written = 0;
      (void)AVIStreamWrite(streams[s], position, samples, data.empty() ? nullptr : data.data(),
                           static_cast<LONG>(data.size()), flags, &samples_written, &bytes_written);
    }
  }
}

// The file as the RIFF walker reads it: whole parts from its start to its
// end, the first of form `form`, holding every chunk of `required`.
void ExpectRiff(const std::string& name, const char* form, std::initializer_list<const char*> required) {
  const std::vector<uint8_t> file = media_check::ReadFile(name);
  std::vector<media_check::RiffChunk> top;
  if (!media_check::ParseRiff(file, &top)) __builtin_trap();
  const std::vector<media_check::RiffChunk> parts = media_check::DeclaredParts(file);
  if (parts.empty() || parts[0].list_type != form || parts.size() != top.size()) __builtin_trap();
  const media_check::RiffChunk& last = parts.back();
  if (last.offset + 8 + last.size != file.size()) __builtin_trap();
  for (const char* id : required) {
    if (media_check::FindAll(parts, id).empty()) __builtin_trap();
  }
}

// Streams released before or after the file: the last release finishes it.
void Release(FuzzedDataProvider& in, PAVIFILE file, const std::vector<PAVISTREAM>& streams) {
  const bool file_first = in.ConsumeBool();
  if (file_first) AVIFileRelease(file);
  for (PAVISTREAM stream : streams) AVIStreamRelease(stream);
  if (!file_first) AVIFileRelease(file);
}

void FuzzAvi(FuzzedDataProvider& in) {
  PAVIFILE file = nullptr;
  if (FAILED(AVIFileOpenA(&file, avi_name.c_str(), OF_CREATE | OF_WRITE, nullptr))) __builtin_trap();
  std::vector<PAVISTREAM> streams;
  std::vector<StreamPlan> plans;
  const int count = in.ConsumeIntegralInRange<int>(0, 3);  // a third is refused
  for (int i = 0; i < count; ++i) {
    StreamPlan plan = PlanStream(in, in.ConsumeBool());
    PAVISTREAM stream = nullptr;
    if (FAILED(AVIFileCreateStreamA(file, &stream, &plan.info))) continue;
    streams.push_back(stream);
    plans.push_back(plan);
  }
  if (!streams.empty()) WriteCalls(in, streams, plans);
  Release(in, file, streams);
  ExpectRiff(avi_name, "AVI ", {"hdrl", "avih", "movi"});
}

void FuzzWave(FuzzedDataProvider& in) {
  PAVIFILE file = nullptr;
  if (FAILED(AVIFileOpenA(&file, wav_name.c_str(), OF_CREATE | OF_WRITE, nullptr))) __builtin_trap();
  std::vector<PAVISTREAM> streams;
  std::vector<StreamPlan> plans;
  StreamPlan plan = PlanStream(in, false);
  PAVISTREAM stream = nullptr;
  if (SUCCEEDED(AVIFileCreateStreamA(file, &stream, &plan.info))) {
    streams.push_back(stream);
    plans.push_back(plan);
    WriteCalls(in, streams, plans);
  }
  Release(in, file, streams);
  ExpectRiff(wav_name, "WAVE", {"fmt ", "data"});
}

// A frame from the input for the image writers: a size from `smallest` to
// kMaxSide a side, colours for an 8-bit frame, then the pixels (one byte, or
// a little-endian 5-5-5 word, each), perhaps fewer than the size says.
struct TakenFrame {
  int32_t width_field, height_field;
  size_t width, height, want, size;  // want and size in bytes
  bool hi_colour;
  PALETTEENTRY colors[256];
  std::vector<uint8_t> pixels;

  ImageFrame Image() const {
    // An empty frame still has an address; null is refused as no frame.
    static const uint8_t kNoPixels = 0;
    return ImageFrame{width_field, height_field, size == 0 ? &kNoPixels : pixels.data(), size,
                      hi_colour ? nullptr : colors, hi_colour};
  }
};

TakenFrame TakeFrame(FuzzedDataProvider& in, int32_t smallest, bool hi_colour) {
  TakenFrame f{};
  f.hi_colour = hi_colour;
  f.width_field = in.ConsumeIntegralInRange<int32_t>(smallest, kMaxSide);
  f.height_field = in.ConsumeIntegralInRange<int32_t>(smallest, kMaxSide);
  if (!hi_colour) {
    const std::vector<uint8_t> colour_bytes = in.ConsumeBytes<uint8_t>(sizeof f.colors);
    if (!colour_bytes.empty()) std::memcpy(f.colors, colour_bytes.data(), colour_bytes.size());
  }
  f.width = f.width_field > 0 ? static_cast<size_t>(f.width_field) : 0;
  f.height = f.height_field > 0 ? static_cast<size_t>(f.height_field) : 0;
  f.want = f.width * f.height * (hi_colour ? 2 : 1);
  f.size = in.ConsumeBool() ? f.want : in.ConsumeIntegralInRange<size_t>(0, f.want);
  f.pixels = in.ConsumeBytes<uint8_t>(f.size);
  f.pixels.resize(f.size);
  return f;
}

// The frame through the capture's BMP writer, which must take it exactly
// when its size is not negative and it has all its pixels.
bool BmpWritten(const TakenFrame& f) {
  const ImageStatus status = WriteBmpImage(bmp_name.c_str(), f.Image());
  const bool fits = f.width_field >= 0 && f.height_field >= 0 && f.size >= f.want;
  if ((status == ImageStatus::kOk) != fits) __builtin_trap();
  // Handed over: the file is whole once the writer has finished.
  char failed[kNameCapacity];
  if (FinishImages(failed, sizeof failed) != 0) __builtin_trap();
  return status == ImageStatus::kOk;
}

// The capture's BMP writer, with a size and colours from the input and a
// frame that may hold fewer pixels than its size says.
void FuzzBmp(FuzzedDataProvider& in) {
  const TakenFrame f = TakeFrame(in, -2, false);
  if (BmpWritten(f)) {
    // "BM", the file size, the pixels' offset, the format, the colours as
    // blue, green, red, 0, the rows bottom row first.
    const std::vector<uint8_t> file = media_check::ReadFile(bmp_name);
    constexpr size_t kHeader = 14 + kFrameFormatBytes;
    if (file.size() != kHeader + f.want || file[0] != 'B' || file[1] != 'M' ||
        base::LoadU32Le(&file[2]) != file.size() || base::LoadU32Le(&file[10]) != kHeader ||
        static_cast<int32_t>(base::LoadU32Le(&file[18])) != f.width_field ||
        static_cast<int32_t>(base::LoadU32Le(&file[22])) != f.height_field) {
      __builtin_trap();
    }
    for (size_t i = 0; i < 256; ++i) {
      const uint8_t* c = &file[14 + kFrameFormatHeaderBytes + 4 * i];
      if (c[0] != f.colors[i].peBlue || c[1] != f.colors[i].peGreen || c[2] != f.colors[i].peRed || c[3] != 0) {
        __builtin_trap();
      }
    }
    for (size_t row = 0; f.want != 0 && row < f.height; ++row) {
      if (std::memcmp(&file[kHeader + row * f.width], &f.pixels[(f.height - 1 - row) * f.width], f.width) != 0) {
        __builtin_trap();
      }
    }
  }
}

// Walks a GIF87a file: screen descriptor, colour table, one image of LZW
// sub-blocks, the trailer, nothing after it.
bool WellFormedGif(const std::vector<uint8_t>& f, int width, int height) {
  if (f.size() < 13 || std::memcmp(f.data(), "GIF87a", 6) != 0) return false;
  if (base::LoadU16Le(&f[6]) != width || base::LoadU16Le(&f[8]) != height) return false;
  size_t at = 13;
  if (f[10] & 0x80) at += 3u << ((f[10] & 7) + 1);
  if (at + 10 > f.size() || f[at] != 0x2C) return false;
  const uint8_t image_flags = f[at + 9];
  at += 10;
  if (image_flags & 0x80) at += 3u << ((image_flags & 7) + 1);
  if (at >= f.size() || f[at] < 2 || f[at] > 8) return false;  // LZW minimum code size
  ++at;
  while (at < f.size() && f[at] != 0) at += 1 + f[at];
  return at + 2 == f.size() && f[at] == 0 && f[at + 1] == 0x3B;
}

// libimgpack's four calls with any arguments; a file all four accepted must
// be well formed and decode, through giflib, to the pixels' low bits.
void FuzzGif(FuzzedDataProvider& in) {
  const int width = in.ConsumeIntegralInRange<int>(-2, kMaxSide);
  const int height = in.ConsumeIntegralInRange<int>(-2, kMaxSide);
  const int colour_count = in.ConsumeIntegralInRange<int>(0, 257);
  const int colour_bits = in.ConsumeIntegralInRange<int>(0, 9);
  int result = GIF_Create(gif_name.c_str(), width, height, colour_count, colour_bits);
  if (result != kGifOk) {
    (void)GIF_Close();
    return;
  }
  const int colours = in.ConsumeIntegralInRange<int>(0, 300);
  for (int i = 0; i < colours && in.remaining_bytes() > 0; ++i) {
    GIF_SetColor(in.ConsumeIntegralInRange<int>(-1, 256), in.ConsumeIntegralInRange<int>(-2, 300),
                 in.ConsumeIntegralInRange<int>(-2, 300), in.ConsumeIntegralInRange<int>(-2, 300));
  }
  const int left = in.ConsumeIntegralInRange<int>(-2, 70000);
  const int top = in.ConsumeIntegralInRange<int>(-2, 70000);
  const int image_width = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int>(0, kMaxSide);
  const int image_height = in.ConsumeBool() ? -1 : in.ConsumeIntegralInRange<int>(0, kMaxSide);
  const int w = image_width < 0 ? width : image_width;
  const int h = image_height < 0 ? height : image_height;
  std::vector<uint8_t> pixels = in.ConsumeBytes<uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h));
  pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  result = GIF_CompressImage(left, top, image_width, image_height, pixels.empty() ? nullptr : pixels.data());
  const int closed = GIF_Close();
  if (result != kGifOk || closed != kGifOk) return;
  const std::vector<uint8_t> file = media_check::ReadFile(gif_name);
  if (!WellFormedGif(file, width, height)) __builtin_trap();
  if (pixels.empty()) return;
  const imgpack_test::DecodedGif decoded = imgpack_test::DecodeGif(gif_name);
  if (!decoded.ok || decoded.width != w || decoded.height != h || decoded.colours.empty()) __builtin_trap();
  const size_t mask = decoded.colours.size() - 1;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (decoded.pixels[i] != (pixels[i] & mask)) __builtin_trap();
  }
}

// The frame through the capture's PNG writer, which must take it exactly
// when it has a size and all its pixels, read back through libpng as RGB of
// its size; empty when the writer refused it.
std::vector<uint8_t> PngRoundTrip(const TakenFrame& f) {
  const ImageStatus status = WritePngImage(png_name.c_str(), f.Image());
  const bool fits = f.width > 0 && f.height > 0 && f.size >= f.want;
  if ((status == ImageStatus::kOk) != fits) __builtin_trap();
  if (status != ImageStatus::kOk) return {};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, png_name.c_str())) __builtin_trap();
  if (image.width != f.width || image.height != f.height) __builtin_trap();
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) __builtin_trap();
  return rgb;
}

// The capture's PNG writer, read back through libpng as RGB: every pixel
// must be its entry's colour.
void FuzzPng(FuzzedDataProvider& in) {
  const TakenFrame f = TakeFrame(in, -1, false);
  const std::vector<uint8_t> rgb = PngRoundTrip(f);
  if (rgb.empty()) return;
  for (size_t i = 0; i < f.want; ++i) {
    const PALETTEENTRY& c = f.colors[f.pixels[i]];
    if (rgb[3 * i] != c.peRed || rgb[3 * i + 1] != c.peGreen || rgb[3 * i + 2] != c.peBlue) __builtin_trap();
  }
}

uint8_t Widen5(unsigned v) { return static_cast<uint8_t>(v << 3 | v >> 2); }

// The BMP writer with a hi-colour frame: 54 bytes of headers, no colours,
// rows bottom-up padded to four bytes with zeros, each word without bit 15.
void FuzzHiColourBmp(FuzzedDataProvider& in) {
  const TakenFrame f = TakeFrame(in, -2, true);
  if (!BmpWritten(f)) return;
  const std::vector<uint8_t> file = media_check::ReadFile(bmp_name);
  const size_t row = (f.width * 2 + 3) / 4 * 4;
  if (file.size() != 54 + row * f.height || base::LoadU32Le(&file[2]) != file.size() ||
      base::LoadU32Le(&file[10]) != 54 || base::LoadU16Le(&file[28]) != 16 || base::LoadU32Le(&file[46]) != 0) {
    __builtin_trap();
  }
  for (size_t y = 0; y < f.height; ++y) {
    const uint8_t* stored = &file[54 + (f.height - 1 - y) * row];
    for (size_t x = 0; x < f.width; ++x) {
      if (base::LoadU16Le(stored + 2 * x) != (base::LoadU16Le(&f.pixels[(y * f.width + x) * 2]) & 0x7FFF)) {
        __builtin_trap();
      }
    }
    for (size_t pad = f.width * 2; pad < row; ++pad) {
      if (stored[pad] != 0) __builtin_trap();
    }
  }
}

// The PNG writer with a hi-colour frame, read back through libpng: every
// pixel is its word's channels widened.
void FuzzHiColourPng(FuzzedDataProvider& in) {
  const TakenFrame f = TakeFrame(in, -1, true);
  const std::vector<uint8_t> rgb = PngRoundTrip(f);
  if (rgb.empty()) return;
  for (size_t i = 0; i < f.width * f.height; ++i) {
    const unsigned w = base::LoadU16Le(&f.pixels[2 * i]);
    if (rgb[3 * i] != Widen5(w >> 10 & 31) || rgb[3 * i + 1] != Widen5(w >> 5 & 31) ||
        rgb[3 * i + 2] != Widen5(w & 31)) {
      __builtin_trap();
    }
  }
}

// Each writer in the order the input picks.
void (*const kWriters[])(FuzzedDataProvider&) = {FuzzAvi, FuzzWave, FuzzBmp, FuzzGif, FuzzPng,
                                                   FuzzHiColourBmp, FuzzHiColourPng};

void RemoveFiles() {
  for (const std::string* name : {&avi_name, &wav_name, &bmp_name, &gif_name, &png_name}) std::remove(name->c_str());
  rmdir(directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // In memory where there is a file system for it: the files are made anew
  // for every input.
  char shm_pattern[] = "/dev/shm/fuzz-writers-XXXXXX";
  char tmp_pattern[] = "/tmp/fuzz-writers-XXXXXX";
  char* pattern = mkdtemp(shm_pattern) != nullptr ? shm_pattern : tmp_pattern;
  if (pattern == tmp_pattern && mkdtemp(tmp_pattern) == nullptr) std::abort();
  directory = pattern;
  std::atexit(RemoveFiles);
  avi_name = directory + "/w.avi";
  wav_name = directory + "/w.wav";
  bmp_name = directory + "/w.bmp";
  gif_name = directory + "/w.gif";
  png_name = directory + "/w.png";
  AVIFileInit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  constexpr size_t kKinds = sizeof kWriters / sizeof kWriters[0];
  for (int turn = 0; turn < 4 && in.remaining_bytes() > 0; ++turn) {
    kWriters[in.ConsumeIntegralInRange<size_t>(0, kKinds - 1)](in);
  }
  return 0;
}

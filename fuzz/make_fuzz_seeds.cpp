// Writes the seed corpus of the fuzz targets: small movies built record by
// record that reach every record type, block type (8-bit and hi-colour) and
// sound coding, for each host of the target.
// Usage: make_fuzz_seeds <directory>; files go to <directory>/fuzz_movie/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/moviebuilder/movie_builder.h"
#include "tools/moviebuilder/sound_payload.h"

namespace {

using namespace moviebuilder;

// 8 x 6 blocks: every block type once per row, copies that reach the back
// buffer and the blocks decoded before.
BlockData EveryBlockType(uint8_t base) {
  // The stream does not depend on the rectangle it fills: callers pair it with 8 by 6 blocks and
  // with 2 by 2. base moves only the filled and raw pixels; the pattern blocks keep fixed colours.
  BlockData b;
  std::array<uint8_t, 64> raw{};
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(base + i);
  std::array<uint8_t, 16> doubled{};
  for (size_t i = 0; i < doubled.size(); ++i) doubled[i] = static_cast<uint8_t>(base + 2 * i);
  for (int row = 0; row < 6; ++row) {
    b.Fill(base).Raw(raw).RawDoubled(doubled).FourSquares(1, 2, 3, 4);
    b.Dither(5, 6).TwoColour(7, 8, {1, 2, 4, 8, 16, 32, 64, 128}).TwoColourSquares(9, 3, 0x8421);
    b.TwoColourQuadrants({{{1, 2, 0x00FF}, {3, 4, 0xFF00}, {5, 6, 0x0F0F}, {7, 8, 0xF0F0}}});
    b.TwoColourHalves({9, 1, 0x12345678}, {2, 3, 0x9ABCDEF0});
    b.FourColour({1, 2, 3, 4}, std::vector<uint8_t>(16, 0xE4));
    b.FourColour({1, 2, 4, 3}, {0x1B, 0x2D, 0x36, 0x4E});
    b.FourColourQuadrants({});
    b.FourColourHalves({{2, 1, 3, 4}, {}}, {{1, 2, 3, 4}, {}});
    b.CopyPrevious().CopyPreviousNear(-3, 2).CopyPreviousFar(-8, -8);
  }
  return b;
}

BlockData Copies() {
  // These blocks carry no pixel values of their own, so the movies use them only after a frame
  // from EveryBlockType has supplied something to copy.
  BlockData b;
  for (int row = 0; row < 6; ++row) {
    b.CopyBehind(0).CopyAhead(0).Unchanged().CopyBehind(56).SkipRun(0);
  }
  return b;
}

// presentation_flags: of every opShowFrame (non-zero: the software blitter).
std::vector<uint8_t> VideoMovie(uint16_t presentation_flags = 0) {
  MovieBuilder m;
  m.Header().Chunk(3).Timer(8341, 8).InitVideo(8, 6).PaletteGradient(0, 4, 8, 32, 4, 8).EndChunk();
  m.Chunk(2).SyncFrame().Frame17({0, 0, 8, 6}, 0, EveryBlockType(10)).ShowFrame(0, 64, presentation_flags)
      .EndChunk();
  // ShowFrame's 5 and 2 match the SetPalette before it, which sets two colours from entry 5;
  // change them together.
  m.Chunk(2).SyncFrame().Frame17({0, 0, 8, 6}, 1, Copies()).SetPalette(5, {{1, 2, 3}, {60, 61, 62}})
      .ShowFrame(5, 2, presentation_flags).EndChunk();
  // The XOR gives the last frame other flags than the first two: 0 becomes 3, 1 becomes 2 and 2
  // becomes 1. The default movie thus reaches the software blitter too. Passing 3 would turn the
  // last frame's flags into 0.
  m.Chunk(2).SyncFrame().Frame17({2, 2, 4, 2}, 1, Copies()).PaletteCompressed({{0, {1, 1, 1}}, {255, {63, 0, 0}}})
      .ShowFrame(0, 256, presentation_flags ^ 3).EndMovie();
  return m.Build();
}

// Every slot kind of the older records: raw blocks, front copies (the block
// to the left, the block row above) and back copies, unchanged slots.
OlderVideo OlderFrame(uint32_t pixel_bytes, int slots, int32_t row_pixels) {
  OlderVideo v(pixel_bytes);
  // The order of the cycle matters. Slot 0 is raw, so the left copy in slot 1 has a source, and
  // the first copy from above comes at slot 4, which in a picture four blocks wide is the first
  // block of the second row.
  for (int i = 0; i < slots; ++i) {
    switch (i % 5) {
      case 0: v.RawFill(static_cast<uint8_t>(i + 1)); break;
      case 1: v.CopyFront(-8); break;
      case 2: v.CopyBack(3); break;
      case 3: v.Unchanged(); break;
      // The offset counts pixels, so one block row up is eight full lines: with row_pixels 32 it
      // is -256.
      default: v.CopyFront(-8 * row_pixels); break;
    }
  }
  return v;
}

// opVideo6 and opVideo16 with one or two interleaved fields.
std::vector<uint8_t> OlderVideoMovie(uint16_t row_multiplier, uint16_t hi_colour) {
  const uint32_t pixel_bytes = hi_colour ? 2 : 1;
  // One slot per block of the 4 by 2 picture and per field: 8 slots for a multiplier of 1, 16 for
  // 2.
  const int slots = 4 * 2 * row_multiplier;
  MovieBuilder m;
  m.Header().Chunk(3).Timer(8341, 8).InitVideo(4, 2, row_multiplier, hi_colour).EndChunk();
  m.Chunk(2).SyncFrame().Frame6({0, 0, 4, 2}, 0, OlderFrame(pixel_bytes, slots, 32)).ShowFrame().EndChunk();
  m.Chunk(2).SyncFrame().Frame16({0, 0, 4, 2}, 1, OlderFrame(pixel_bytes, slots, 32)).ShowFrame(0, 2).EndChunk();
  // The 3 by 1 rectangle needs only three slots per field, but the row stays 32 pixels, because
  // copies from above step over the whole picture's width.
  m.Chunk(2).SyncFrame().Frame6({1, 1, 3, 1}, 1, OlderFrame(pixel_bytes, 3 * row_multiplier, 32)).ShowFrame(0, 0, 2)
      .EndMovie();
  return m.Build();
}

// Every hi-colour block type, with both streams, shown by the blitter too.
BlockData16 EveryHiColourType() {
  BlockData16 b;
  std::array<uint16_t, 64> raw{};
  // The cast matters only for the last pixel: 62 * 0x0421 is 0xFFFE, and 63 * 0x0421 passes 16
  // bits and wraps to 0x041F.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint16_t>(0x0421 * i);
  std::array<uint16_t, 16> doubled{};
  for (size_t i = 0; i < doubled.size(); ++i) doubled[i] = static_cast<uint16_t>(0x1111 * i);
  for (int row = 0; row < 2; ++row) {
    b.Fill(0x7FFF).Raw(raw).RawDoubled(doubled).FourSquares(1, 2, 3, 0x8004);
    b.TwoColour(0x001F, 0x83E0, {1, 2, 4, 8, 16, 32, 64, 128}).TwoColourSquares(0x801F, 0x03E0, 0x8421);
    // Types 8, 9 and 10 are each written twice, with a longer payload whose bytes have the top bit
    // clear and a shorter one whose bytes have it set.
    b.Block(8, std::vector<uint8_t>(24, 0x11), {}).Block(8, std::vector<uint8_t>(16, 0x81), {});
    b.Block(9, std::vector<uint8_t>(24, 0x22), {}).Block(9, std::vector<uint8_t>(16, 0x83), {});
    b.Block(10, std::vector<uint8_t>(48, 0x33), {}).Block(10, std::vector<uint8_t>(32, 0x85), {});
    b.CopyPrevious().Unchanged().CopyAhead(0).CopyBehind(56).CopyPreviousNear(-3, 2).CopyPreviousFar(-8, -8);
    b.CopyFar(0, -1).CopyFar(-1, 0).Type15().Unchanged();
  }
  return b;
}

std::vector<uint8_t> HiColourVideoMovie() {
  MovieBuilder m;
  m.Header().Chunk(3).Timer(8341, 8).InitVideo(12, 4, 1, 1).EndChunk();
  m.Chunk(2).SyncFrame().Frame17({0, 0, 12, 4}, 0, EveryHiColourType()).ShowFrame(0, 0, 2).EndChunk();
  m.Chunk(2).SyncFrame().Frame17({0, 0, 12, 4}, 1, EveryHiColourType()).ShowFrame(0, 0, 1).EndChunk();
  // The older record covers 4 by 2 of the 12 by 4 blocks, hence 8 slots, while the row is the full
  // 12 * 8 = 96 pixels.
  m.Chunk(2).SyncFrame().Frame6({0, 0, 4, 2}, 1, OlderFrame(2, 8, 96)).ShowFrame().EndMovie();
  return m.Build();
}

// Records for the frame reader: its own, and the ones it hands to the host.
std::vector<uint8_t> ReaderMovie() {
  MovieBuilder m;
  m.Header().Chunk(3).Timer(8341, 8).InitVideo(8, 6).SetPalette(0, {{1, 2, 3}}).EndChunk();
  m.Chunk(2).SyncFrame().SoundSilence(1, 100).Frame17({0, 0, 8, 6}, 0, EveryBlockType(3)).ShowFrame().EndChunk();
  // The second ShowFrame follows the first with no new picture between them, and differs in its
  // presentation flags.
  m.Chunk(2).Record(200, 0, {1, 2}).Frame17({0, 0, 8, 6}, 1, Copies()).SetPalette(1, {{4, 5, 6}}).ShowFrame()
      .ShowFrame(0, 0, 1).EndMovie();
  return m.Build();
}

// The fuzz target picks its host by the input's length modulo 6: trailing
// bytes after the movie, never read, choose it for a seed.
std::vector<uint8_t> ForHost(std::vector<uint8_t> movie, size_t host) {
  while (movie.size() % 6 != host) movie.push_back(0);
  // At most five zeros are added: a movie of 100 bytes leaves 4, so host 2 takes four more, to
  // 104. host must be below 6, or the loop above would never end.
  return movie;
}

std::vector<uint8_t> SoundMovie(uint8_t version, uint16_t flags) {
  std::vector<int16_t> samples(400);
  // A sawtooth from -10000 to 9999: samples climb by 997 and then drop by 19003, as from 9940 at i
  // = 20 to -9063 at i = 21. The subtraction wraps in size_t, and the cast brings back the
  // negative value.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 997) % 20000 - 10000);
  const int channels = flags & kSoundStereo ? 2 : 1;
  std::vector<uint8_t> payload;
  uint16_t length = 0;
  if (flags & kSoundCompressed) {
    payload = EncodeCompressedSound(samples, channels);
    // For compressed sound the length is that of the decoded samples, 400 * 2 = 800 bytes, not of
    // the encoded payload.
    length = static_cast<uint16_t>(samples.size() * 2);
  } else {
    payload = Pcm16Payload(samples);
    length = static_cast<uint16_t>(payload.size());
  }
  MovieBuilder m;
  m.Header().Chunk(3).Timer(4170, 8).InitSound(4000, 11025, flags, version).InitVideo(2, 2).EndChunk();
  for (int frame = 0; frame < 4; ++frame) {
    m.Chunk(1).SoundData(1, length, payload).SoundSilence(1, 200).SoundData(2, length, payload).SyncFrame()
        .Frame17({0, 0, 2, 2}, frame & 1, EveryBlockType(static_cast<uint8_t>(frame)))
        .ShowFrame();
    // EndMovie replaces EndChunk on the last chunk, as in the other movies. The 3 is tied to the
    // loop's bound of 4.
    if (frame == 3) {
      m.EndMovie();
    } else {
      m.EndChunk();
    }
  }
  return m.Build();
}

std::vector<uint8_t> OtherRecords() {
  // The temporary builder lives until the end of the full return expression, so Build can still
  // use it.
  return MovieBuilder()
      .Header()
      .Chunk(3).Timer(1000, 1).SetMode(0).SetMode(0x13).InitVideo(4, 4, 1, 0, 0).EndChunk()
      .Chunk(2).AuxData(std::vector<uint8_t>{1, 2, 3}).ShowFrame(0, 0, 1).EndChunk()
      .Chunk(2).Record(200, 1, {1, 2, 3}).ShowFrame(0, 0, 2, 0).EndChunk()
      .Chunk(2).Video6({0, 0, 1, 1}, 0, std::vector<uint8_t>(64, 4)).ShowFrame().EndChunk()
      .Chunk(2).AuxData(std::vector<uint8_t>(8)).DecodingMap(std::vector<uint8_t>(8)).Video16({0, 0, 1, 1}, 0, std::vector<uint8_t>{})
      .ShowFrame().EndMovie()
      .Build();
}

std::vector<uint8_t> HiColourMovie() {
  // Setup, decoding map, picture and display share a single chunk here, without Timer or
  // SyncFrame, and the picture's payload is empty.
  return MovieBuilder()
      .Header()
      .Chunk(3).InitVideo(4, 2, 1, 1).DecodingMap(std::vector<uint8_t>{0x11, 0x11}).Video17({0, 0, 4, 2}, 0, std::vector<uint8_t>{})
      .ShowFrame().EndMovie()
      .Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds <directory>\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "fuzz_movie";
  std::error_code error;
  // A directory that already exists is no error, so the tool can be run again over an earlier
  // corpus.
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  // Seeds without ForHost get whichever host their own length selects, so changing such a movie
  // can move it to another host. Some movies appear twice under different hosts.
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"video.zfx", VideoMovie()},
      {"sound_pcm_v0.zfx", SoundMovie(0, kSound16Bit)},
      {"sound_delta_mono.zfx", SoundMovie(1, kSound16Bit | kSoundCompressed)},
      {"sound_delta_stereo.zfx", SoundMovie(1, kSound16Bit | kSoundCompressed | kSoundStereo)},
      {"other_records.zfx", OtherRecords()},
      {"hi_colour.zfx", ForHost(HiColourMovie(), 2)},
      {"older_8bit.zfx", ForHost(OlderVideoMovie(1, 0), 0)},
      {"older_fields.zfx", ForHost(OlderVideoMovie(2, 0), 1)},
      {"older_hi_colour.zfx", ForHost(OlderVideoMovie(1, 1), 2)},
      {"hi_colour_blocks.zfx", ForHost(HiColourVideoMovie(), 2)},
      {"half_height_linear.zfx", ForHost(VideoMovie(2), 3)},
      {"half_height_fields.zfx", ForHost(OlderVideoMovie(2, 0), 3)},
      {"banked_window.zfx", ForHost(VideoMovie(1), 4)},
      {"frame_reader.zfx", ForHost(ReaderMovie(), 5)},
      {"frame_reader_older.zfx", ForHost(OlderVideoMovie(1, 0), 5)},
  };
  for (const auto& [name, bytes] : seeds) {
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts as well, since buffered bytes may fail to reach the disk only at this point.
    if (std::fclose(f) != 0 || !written) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

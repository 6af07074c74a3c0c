// Writes the seed corpus of the fuzz targets: small movies built record by
// record that reach every record type, block type and sound coding.
// Usage: make_fuzz_seeds <directory>; files go to <directory>/fuzz_movie/.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "moviebuilder/movie_builder.h"
#include "moviebuilder/sound_payload.h"

namespace {

using namespace moviebuilder;

// 8 x 6 blocks: every block type once per row, copies that reach the back
// buffer and the blocks decoded before.
BlockData EveryBlockType(uint8_t base) {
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
  BlockData b;
  for (int row = 0; row < 6; ++row) {
    b.CopyBehind(0).CopyAhead(0).Unchanged().CopyBehind(56).SkipRun(0);
  }
  return b;
}

std::vector<uint8_t> VideoMovie() {
  MovieBuilder m;
  m.Header().Chunk(3).Timer(8341, 8).InitVideo(8, 6).PaletteGradient(0, 4, 8, 32, 4, 8).EndChunk();
  m.Chunk(2).SyncFrame().Frame17({0, 0, 8, 6}, 0, EveryBlockType(10)).ShowFrame(0, 64).EndChunk();
  m.Chunk(2).SyncFrame().Frame17({0, 0, 8, 6}, 1, Copies()).SetPalette(5, {{1, 2, 3}, {60, 61, 62}}).ShowFrame(5, 2)
      .EndChunk();
  m.Chunk(2).SyncFrame().Frame17({2, 2, 4, 2}, 1, Copies()).PaletteCompressed({{0, {1, 1, 1}}, {255, {63, 0, 0}}})
      .ShowFrame(0, 256).EndMovie();
  return m.Build();
}

std::vector<uint8_t> SoundMovie(uint8_t version, uint16_t flags) {
  std::vector<int16_t> samples(400);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 997) % 20000 - 10000);
  const int channels = flags & kSoundStereo ? 2 : 1;
  std::vector<uint8_t> payload;
  uint16_t length = 0;
  if (flags & kSoundCompressed) {
    payload = EncodeCompressedSound(samples, channels);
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
    if (frame == 3) {
      m.EndMovie();
    } else {
      m.EndChunk();
    }
  }
  return m.Build();
}

std::vector<uint8_t> OtherRecords() {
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
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds = {
      {"video.zfx", VideoMovie()},
      {"sound_pcm_v0.zfx", SoundMovie(0, kSound16Bit)},
      {"sound_delta_mono.zfx", SoundMovie(1, kSound16Bit | kSoundCompressed)},
      {"sound_delta_stereo.zfx", SoundMovie(1, kSound16Bit | kSoundCompressed | kSoundStereo)},
      {"other_records.zfx", OtherRecords()},
      {"hi_colour.zfx", HiColourMovie()},
  };
  for (const auto& [name, bytes] : seeds) {
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !written) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

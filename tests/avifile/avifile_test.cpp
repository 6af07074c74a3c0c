// The AVIFile layer read back by independent readers (ffprobe, ffmpeg) and
// by a RIFF walk of the bytes.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vfw.h>

#include "tests/avifile/media_check.h"
#include "platform/avifile/avifile_internal.h"

namespace {

using namespace media_check;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr uint32_t kFrameScale = 66728;  // 14.986 frames per second
// 22050 / 15 = 1470 blocks of 4 bytes, so sound positions advance by 1470 for each frame written.
constexpr size_t kSoundPerFrame = 5880;   // 1/15 s of 22050 Hz 16-bit stereo

AVISTREAMINFOA VideoInfo(int width = kWidth, int height = kHeight, uint32_t scale = kFrameScale) {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeVIDEO;
  info.dwFlags = AVISTREAMINFO_FORMATCHANGES;
  info.dwScale = scale;
  // With a rate of one million the scale is the frame's duration in microseconds, which is why the
  // tests expect the same number in the main header's microseconds-per-frame field.
  info.dwRate = 1000000;
  info.dwQuality = 10000;
  info.rcFrame = {0, 0, width, height};
  return info;
}

AVISTREAMINFOA AudioInfo(uint32_t block = 4, uint32_t rate = 22050) {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeAUDIO;
  info.dwScale = block;
  // Rate over scale is blocks per second: 88200 / 4 = 22050. The stream's positions therefore
  // count blocks, not bytes.
  info.dwRate = rate * block;
  info.dwQuality = 10000;
  info.dwSampleSize = block;
  return info;
}

// Lays out the 16 bytes of a PCM format by hand, little-endian: tag 1, channels, rate, average
// bytes per second, block size, bits. The top byte of the rate and of the average is a literal 0,
// so both must stay below 2^24. 22050 Hz 16-bit stereo gives block 4 and average 88200.
std::vector<uint8_t> PcmFormat(uint16_t channels, uint32_t rate, uint16_t bits) {
  uint16_t block = static_cast<uint16_t>(channels * bits / 8);
  uint32_t average = rate * block;
  return {1, 0, static_cast<uint8_t>(channels), 0,
          static_cast<uint8_t>(rate), static_cast<uint8_t>(rate >> 8), static_cast<uint8_t>(rate >> 16), 0,
          static_cast<uint8_t>(average), static_cast<uint8_t>(average >> 8), static_cast<uint8_t>(average >> 16), 0,
          static_cast<uint8_t>(block), 0, static_cast<uint8_t>(bits), 0};
}

// Palette 1..9 from MakePalette; 101: palette 1 with entries 10..20 of palette 2.
std::vector<uint8_t> PaletteFor(int id) {
  if (id < 100) return MakePalette(id);
  std::vector<uint8_t> palette = MakePalette(1);
  std::vector<uint8_t> other = MakePalette(id - 99);
  // A palette entry is 4 bytes, so bytes 40 to 83 are the 11 entries 10 to 20. PositionsAreTime
  // expects just these in the palette change chunk, as first entry 10 and count 11.
  std::copy(other.begin() + 40, other.begin() + 84, palette.begin() + 40);
  return palette;
}

// An open file and its streams, released (finished) by Close or at scope end.
struct Writer {
  PAVIFILE file = nullptr;
  // In creation order, which is how the other methods and the tests address them.
  std::vector<PAVISTREAM> streams;

  HRESULT Open(const std::string& name) {
    return AVIFileOpenA(&file, name.c_str(), OF_CREATE | OF_WRITE, nullptr);
  }
  HRESULT AddStream(const AVISTREAMINFOA& info) {
    PAVISTREAM stream = nullptr;
    HRESULT created = AVIFileCreateStreamA(file, &stream, &info);
    // A refused stream is not added, so the indices keep matching the streams that the file really
    // has.
    if (created == AVIERR_OK) streams.push_back(stream);
    return created;
  }
  HRESULT Format(int stream, LONG position, const std::vector<uint8_t>& format) {
    return AVIStreamSetFormat(streams[stream], position, format.data(), static_cast<LONG>(format.size()));
  }
  // The default size of -1 stands for the whole vector. An explicit 0 is passed through and writes
  // an empty frame, while the pixel pointer stays valid.
  HRESULT Frame(int stream, LONG position, const std::vector<uint8_t>& pixels, LONG size = -1) {
    return AVIStreamWrite(streams[stream], position, 1, pixels.data(),
                          size < 0 ? static_cast<LONG>(pixels.size()) : size, AVIIF_KEYFRAME, nullptr,
                          nullptr);
  }
  HRESULT Sound(int stream, LONG position, const std::vector<uint8_t>& bytes, LONG block = 4) {
    // The block count is cut by the division but the byte count is not: 6 bytes in blocks of 4 go
    // out as 1 block with all 6 bytes.
    return AVIStreamWrite(streams[stream], position, static_cast<LONG>(bytes.size()) / block, bytes.data(),
                          static_cast<LONG>(bytes.size()), 0, nullptr, nullptr);
  }
  void Close() {
    // The streams go before the file. Each handle is dropped or nulled after its release, so the
    // destructor may run after an explicit Close without releasing twice.
    for (PAVISTREAM s : streams) AVIStreamRelease(s);
    streams.clear();
    if (file != nullptr) AVIFileRelease(file);
    file = nullptr;
  }
  // Also finishes the file when an ASSERT leaves a test early. Tests that read the file back
  // inside the same function put the Writer in its own scope, or call Close, so that the bytes are
  // complete first.
  ~Writer() { Close(); }
};

// The strh of stream `index` (0-based) of a parsed AVI file.
struct StreamHeader {
  std::string type;
  uint32_t flags = 0, scale = 0, rate = 0, length = 0, sample_size = 0;
};
StreamHeader ReadStreamHeader(const std::vector<uint8_t>& file, const std::vector<RiffChunk>& top, size_t index) {
  StreamHeader h;
  std::vector<const RiffChunk*> strh = FindAll(top, "strh");
  // A missing header comes back with an empty type and zeros, so the caller's expectations fail
  // instead of the parser reading outside the file.
  if (index >= strh.size()) return h;
  // Skips the chunk's id and size, 4 bytes each. The offsets below are those of the AVI stream
  // header: type at 0, flags at 8, scale at 20, rate at 24, length at 32, sample size at 44.
  uint64_t d = strh[index]->offset + 8;
  h.type.assign(reinterpret_cast<const char*>(&file[d]), 4);
  h.flags = U32At(file, d + 8);
  h.scale = U32At(file, d + 20);
  h.rate = U32At(file, d + 24);
  h.length = U32At(file, d + 32);
  h.sample_size = U32At(file, d + 44);
  return h;
}

std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  // A range that starts past the end gives an empty vector and one that runs over it is cut, so a
  // short file shows up as a failed comparison and not as a read out of bounds.
  if (from > v.size()) return {};
  n = std::min(n, v.size() - from);
  return std::vector<uint8_t>(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
}

// Writes the same movie with the streams created in either order and checks it three ways: what
// ffprobe reports, the header and index fields in the bytes, and the decoded pictures and sound.
// The index of each stream must follow the order of creation.
TEST(AviFile, StreamsFollowCreationOrderAndReadBack) {
  struct Case {
    const char* name;
    bool sound_first;
  };
  const Case kCases[] = {{"video created first", false}, {"sound created first", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("movie.avi");
    Writer w;
    ASSERT_EQ(w.Open(path), AVIERR_OK);
    // The two streams have indices 0 and 1, so the sound is at 1 minus the video's: 0 and 1 in the
    // first case, swapped in the second.
    int video = c.sound_first ? 1 : 0, sound = 1 - video;
    if (c.sound_first) {
      ASSERT_EQ(w.AddStream(AudioInfo()), AVIERR_OK);
      ASSERT_EQ(w.AddStream(VideoInfo()), AVIERR_OK);
    } else {
      ASSERT_EQ(w.AddStream(VideoInfo()), AVIERR_OK);
      ASSERT_EQ(w.AddStream(AudioInfo()), AVIERR_OK);
    }
    ASSERT_EQ(w.Format(sound, 0, PcmFormat(2, 22050, 16)), AVIERR_OK);
    // Sound arrives before the first video format, as it does in a capture.
    std::vector<uint8_t> sound_written;
    const int kFrames = 20;
    for (int i = 0; i < kFrames; ++i) {
      std::vector<uint8_t> sound_bytes = MakeSound(kSoundPerFrame, i);
      // The position is the number of blocks written so far, 0, 1470, 2940 and so on, so the sound
      // has no gaps and must read back as one run.
      ASSERT_EQ(w.Sound(sound, static_cast<LONG>(sound_written.size() / 4), sound_bytes), AVIERR_OK);
      sound_written.insert(sound_written.end(), sound_bytes.begin(), sound_bytes.end());
      // The video format is set after the first sound write and just before the first frame, so
      // the file has to accept data for one stream while the other still has no format.
      if (i == 0) {
        ASSERT_EQ(w.Format(video, -1, MakeVideoFormat(kWidth, kHeight, MakePalette(1))), AVIERR_OK);
      }
      ASSERT_EQ(w.Frame(video, i, MakeFrame(kWidth, kHeight, i)), AVIERR_OK);
    }
    w.Close();

    auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[video]["codec_type"], "video");
    EXPECT_EQ(streams[video]["codec_name"], "rawvideo");
    EXPECT_EQ(streams[video]["pix_fmt"], "pal8");
    EXPECT_EQ(streams[video]["width"], std::to_string(kWidth));
    EXPECT_EQ(streams[video]["height"], std::to_string(kHeight));
    EXPECT_EQ(streams[video]["time_base"], "8341/125000");  // 66728 / 1000000
    EXPECT_EQ(streams[video]["nb_frames"], std::to_string(kFrames));
    EXPECT_EQ(streams[sound]["codec_type"], "audio");
    EXPECT_EQ(streams[sound]["codec_name"], "pcm_s16le");
    EXPECT_EQ(streams[sound]["sample_rate"], "22050");
    EXPECT_EQ(streams[sound]["channels"], "2");

    std::vector<uint8_t> file = ReadFile(path);
    std::vector<RiffChunk> top;
    ASSERT_TRUE(ParseRiff(file, &top));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].list_type, "AVI ");
    StreamHeader vh = ReadStreamHeader(file, top, video), sh = ReadStreamHeader(file, top, sound);
    EXPECT_EQ(vh.type, "vids");
    EXPECT_EQ(vh.scale, kFrameScale);
    EXPECT_EQ(vh.rate, 1000000u);
    EXPECT_EQ(vh.length, static_cast<uint32_t>(kFrames));
    EXPECT_EQ(vh.flags, AVISTREAMINFO_FORMATCHANGES);
    EXPECT_EQ(sh.type, "auds");
    EXPECT_EQ(sh.scale, 4u);
    EXPECT_EQ(sh.rate, 88200u);
    EXPECT_EQ(sh.sample_size, 4u);
    // The sound's length counts blocks: 20 writes of 1470 make 29400.
    EXPECT_EQ(sh.length, sound_written.size() / 4);

    std::vector<const RiffChunk*> avih = FindAll(top, "avih");
    ASSERT_EQ(avih.size(), 1u);
    // Start of the main AVI header's data. The fields read below are microseconds per frame at 0,
    // flags at 12, frame count at 16, stream count at 24, width at 32 and height at 36.
    uint64_t a = avih[0]->offset + 8;
    EXPECT_EQ(U32At(file, a), kFrameScale);        // microseconds per frame
    EXPECT_EQ(U32At(file, a + 12) & 0x10, 0x10u);  // has an index
    EXPECT_EQ(U32At(file, a + 16), static_cast<uint32_t>(kFrames));
    EXPECT_EQ(U32At(file, a + 24), 2u);
    EXPECT_EQ(U32At(file, a + 32), static_cast<uint32_t>(kWidth));
    EXPECT_EQ(U32At(file, a + 36), static_cast<uint32_t>(kHeight));

    // idx1: every chunk, every frame a key frame.
    std::vector<const RiffChunk*> idx1 = FindAll(top, "idx1");
    ASSERT_EQ(idx1.size(), 1u);
    // An entry is 16 bytes, and each of the 20 rounds wrote one sound and one video chunk: 16 * 2
    // * 20 = 640.
    ASSERT_EQ(idx1[0]->size, 16u * 2 * kFrames);
    // Entries in file order, each naming the chunk it points at.
    std::string video_id = "0" + std::to_string(video) + "dc";
    std::vector<const RiffChunk*> movi = FindAll(top, "movi");
    ASSERT_EQ(movi.size(), 1u);
    int video_entries = 0;
    uint64_t previous_offset = 0;
    for (uint32_t e = 0; e < idx1[0]->size / 16; ++e) {
      SCOPED_TRACE(e);
      uint64_t at = idx1[0]->offset + 8 + 16 * e;
      std::string id(reinterpret_cast<const char*>(&file[at]), 4);
      // Index offsets count from the list type word "movi", which lies 8 bytes into the list,
      // after its id and size.
      uint64_t chunk = movi[0]->offset + 8 + U32At(file, at + 8);
      // Strictly rising offsets show that the entries follow file order and that no chunk is
      // listed twice.
      EXPECT_GT(chunk, previous_offset);
      previous_offset = chunk;
      ASSERT_LE(chunk + 8, file.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[chunk]), 4), id);
      // The index repeats the chunk's size, and the two must agree, since a reader may use either
      // to find the end of the data.
      EXPECT_EQ(U32At(file, chunk + 4), U32At(file, at + 12));
      if (id == video_id) {
        ++video_entries;
        EXPECT_EQ(U32At(file, at + 4), AVIIF_KEYFRAME);
      }
    }
    EXPECT_EQ(video_entries, kFrames);

    std::vector<uint8_t> rgb = DecodeVideoRgb(path);
    // The decoder delivers 3 bytes a pixel, so a frame is 64 * 48 * 3 = 9216 bytes and frame i
    // starts at i times that.
    size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 3;
    ASSERT_EQ(rgb.size(), frame_bytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(Slice(rgb, i * frame_bytes, frame_bytes) ==
                  ExpectedRgb(MakeFrame(kWidth, kHeight, i), kWidth, kHeight, MakePalette(1)));
    }
    EXPECT_TRUE(AudioBytes(path) == sound_written);
  }
}

// One call on a video-only file and what it returns.
struct Op {
  enum Kind { kFormat, kFrame, kOtherSizeFormat } kind;
  LONG position;
  // PaletteFor takes the id, so 101 selects the partly changed palette; MakeFrame takes the
  // pattern.
  int seed;        // palette id for formats, pattern for frames
  LONG size = -1;  // frame bytes; -1: the whole frame
  HRESULT want = AVIERR_OK;
};
// A frame a reader must present: its time in frames and what it shows.
struct Shown {
  // Counted in frames of the stream's time base. It can run ahead of the index in the list when
  // there are gaps: the third frame shown may have time 4.
  int64_t time;
  int frame_seed;
  int palette;
};

// Runs each list of calls on a fresh file, compares each return code, then reads the file back:
// the declared length, the palette change chunks, the packet times and the decoded pictures must
// match the case. A position is thus held to be a time, whatever the order of the calls.
TEST(AviFile, PositionsAreTime) {
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<Shown> shown;
    // Counts positions up to the last one, gaps and empty frames included. Frames at 0, 1 and 4
    // give length 5 with three frames shown; the empty rewrite gives length 3 with two.
    uint32_t length;
    std::vector<std::pair<int, int>> palette_changes;  // first entry, count field
  };
  // Position -1 sets the initial format. Most cases begin with it, so that later formats are the
  // ones under test.
  const Op kF1{Op::kFormat, -1, 1};
  // A row holds the calls, the frames expected, the length and the palette changes. Among the
  // changes, {0, 0} is a full one: the chunk stores the count in one byte, so 256 entries are
  // written as 0. Rows with no change chunk either never alter the palette, replace the initial
  // format or have the new format refused.
  const Case kCases[] = {
      {"frames in order", {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFrame, 2, 2}},
       {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}}, 3, {}},
      {"a gap keeps the time of later frames", {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFrame, 4, 4}},
       {{0, 0, 1}, {1, 1, 1}, {4, 4, 1}}, 5, {}},
      {"a rewrite replaces the frame in place",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFrame, 2, 2}, {Op::kFrame, 1, 9}},
       {{0, 0, 1}, {1, 9, 1}, {2, 2, 1}}, 3, {}},
      {"an empty rewrite leaves an empty frame",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFrame, 2, 2}, {Op::kFrame, 1, 1, 0}},
       {{0, 0, 1}, {2, 2, 1}}, 3, {}},
      {"a frame at a negative position is dropped",
       {kF1, {Op::kFrame, -1, 5}, {Op::kFrame, 1, 1}, {Op::kFrame, 2, 2}}, {{1, 1, 1}, {2, 2, 1}}, 3, {}},
      {"a format at -1 is the initial format, even after another",
       {{Op::kFormat, 0, 1}, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFormat, -1, 2}},
       {{0, 0, 2}, {1, 1, 2}}, 2, {}},
      {"the first format may come after frames",
       {{Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFormat, 5, 3}}, {{0, 0, 3}, {1, 1, 3}}, 2, {}},
      {"a palette change takes effect at its position",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFrame, 2, 2}, {Op::kFormat, 3, 2}, {Op::kFrame, 3, 3},
        {Op::kFrame, 4, 4}},
       {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 2}, {4, 4, 2}}, 5, {{0, 0}}},
      {"a palette change past the end leaves a gap before it",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFormat, 4, 2}, {Op::kFrame, 4, 4}},
       {{0, 0, 1}, {1, 1, 1}, {4, 4, 2}}, 5, {{0, 0}}},
      {"a palette change at a written position applies from the end",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFrame, 2, 2}, {Op::kFormat, 1, 2}, {Op::kFrame, 3, 3}},
       {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 2}}, 4, {{0, 0}}},
      {"a palette change at the last frame colours its rewrite, which follows it",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFrame, 1, 1}, {Op::kFormat, 1, 2}, {Op::kFrame, 1, 9}, {Op::kFrame, 2, 2}},
       {{0, 0, 1}, {1, 9, 2}, {2, 2, 2}}, 3, {{0, 0}}},
      {"the same format again changes nothing",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFormat, 1, 1}, {Op::kFrame, 1, 1}}, {{0, 0, 1}, {1, 1, 1}}, 2, {}},
      {"a partial palette change carries only its entries",
       {kF1, {Op::kFrame, 0, 0}, {Op::kFormat, 1, 101}, {Op::kFrame, 1, 1}}, {{0, 0, 1}, {1, 1, 101}}, 2,
       {{10, 11}}},
      {"a format of another size is refused",
       {kF1, {Op::kFrame, 0, 0}, {Op::kOtherSizeFormat, 1, 2, -1, AVIERR_UNSUPPORTED}, {Op::kFrame, 1, 1}},
       {{0, 0, 1}, {1, 1, 1}}, 2, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("positions.avi");
    {
      // The scope ends before the file is read, so the Writer's destructor has finished the
      // headers and the index by then.
      Writer w;
      ASSERT_EQ(w.Open(path), AVIERR_OK);
      ASSERT_EQ(w.AddStream(VideoInfo()), AVIERR_OK);
      for (const Op& op : c.ops) {
        HRESULT got = AVIERR_OK;
        switch (op.kind) {
          case Op::kFormat:
            got = w.Format(0, op.position, MakeVideoFormat(kWidth, kHeight, PaletteFor(op.seed)));
            break;
          case Op::kOtherSizeFormat:
            // Twice the width with an otherwise ordinary format, so the size is what gets it
            // refused. The frame that follows in that case must still be accepted and shown with
            // the first palette.
            got = w.Format(0, op.position, MakeVideoFormat(kWidth * 2, kHeight, PaletteFor(op.seed)));
            break;
          case Op::kFrame:
            got = w.Frame(0, op.position, MakeFrame(kWidth, kHeight, op.seed), op.size);
            break;
        }
        // Checked without stopping the case: a wrong code is reported with its position, and the
        // read-back below still shows what the calls did to the file.
        EXPECT_EQ(got, op.want) << "op at position " << op.position;
      }
    }
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<RiffChunk> top;
    ASSERT_TRUE(ParseRiff(file, &top));
    EXPECT_EQ(ReadStreamHeader(file, top, 0).length, c.length);
    // Palette change chunks of stream 0. Their number is asserted first because the loop below
    // indexes the expected list with the same i.
    std::vector<const RiffChunk*> changes = FindAll(top, "00pc");
    ASSERT_EQ(changes.size(), c.palette_changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(file[changes[i]->offset + 8], c.palette_changes[i].first);
      EXPECT_EQ(file[changes[i]->offset + 9], c.palette_changes[i].second);
      uint32_t entries = c.palette_changes[i].second == 0 ? 256 : c.palette_changes[i].second;
      // 4 bytes of header, then 4 for each entry: the partial change has 11 entries and 48 bytes,
      // a full one 256 entries and 1028 bytes.
      EXPECT_EQ(changes[i]->size, 4 + 4 * entries);
    }

    // Empty frames yield no packet, so the times list just the frames with data. This is what
    // catches a reader that would close the gaps and move later frames forward.
    std::vector<int64_t> times = VideoPacketTimes(path);
    std::vector<int64_t> want_times;
    for (const Shown& s : c.shown) want_times.push_back(s.time);
    EXPECT_EQ(times, want_times);
    std::vector<uint8_t> rgb = DecodeVideoRgb(path);
    size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 3;
    // Asserted before the slices below, so frame i of the decoded output is known to be entry i of
    // the list and not a repeated or a missing frame.
    ASSERT_EQ(rgb.size(), frame_bytes * c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(Slice(rgb, i * frame_bytes, frame_bytes) ==
                  ExpectedRgb(MakeFrame(kWidth, kHeight, c.shown[i].frame_seed), kWidth, kHeight,
                              PaletteFor(c.shown[i].palette)));
    }
  }
}

// A rewrite that fits nowhere in place is appended; the index, which gives
// each frame its time, points at it and the old chunk is JUNK.
TEST(AviFile, RewriteOfAGapIsFoundThroughTheIndex) {
  TempDir dir;
  std::string path = dir.File("gap.avi");
  {
    Writer w;
    ASSERT_EQ(w.Open(path), AVIERR_OK);
    ASSERT_EQ(w.AddStream(VideoInfo()), AVIERR_OK);
    ASSERT_EQ(w.Format(0, -1, MakeVideoFormat(kWidth, kHeight, MakePalette(1))), AVIERR_OK);
    ASSERT_EQ(w.Frame(0, 0, MakeFrame(kWidth, kHeight, 0)), AVIERR_OK);
    // Jumping from 0 to 3 leaves positions 1 and 2 as empty frames. The next write then brings
    // real data for position 1, which an empty chunk has no room for.
    ASSERT_EQ(w.Frame(0, 3, MakeFrame(kWidth, kHeight, 3)), AVIERR_OK);
    ASSERT_EQ(w.Frame(0, 1, MakeFrame(kWidth, kHeight, 9)), AVIERR_OK);
  }
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<RiffChunk> top;
  ASSERT_TRUE(ParseRiff(file, &top));
  std::vector<const RiffChunk*> idx1 = FindAll(top, "idx1");
  std::vector<const RiffChunk*> movi = FindAll(top, "movi");
  ASSERT_EQ(idx1.size(), 1u);
  ASSERT_EQ(movi.size(), 1u);
  // One entry for each of the positions 0 to 3, the empty ones included; the rewrite must replace
  // an entry and not add a fifth.
  ASSERT_EQ(idx1[0]->size, 4u * 16);
  const int kSeeds[4] = {0, -1, -1, 3};  // -1: empty frame
  std::vector<uint8_t> frame_9 = MakeFrame(kWidth, kHeight, 9);
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    // Entry e is frame e in time. Its chunk may lie anywhere in the list, so unlike the first test
    // this one does not ask for rising offsets.
    uint64_t at = idx1[0]->offset + 8 + 16 * e;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[at]), 4), "00dc");
    uint64_t chunk = movi[0]->offset + 8 + U32At(file, at + 8);
    uint32_t size = U32At(file, at + 12);
    ASSERT_LE(chunk + 8 + size, file.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[chunk]), 4), "00dc");
    EXPECT_EQ(U32At(file, chunk + 4), size);
    std::vector<uint8_t> data = Slice(file, chunk + 8, size);
    // Tested before the seed, so the -1 that the table holds for entry 1 is not used: this
    // position was rewritten with pattern 9. Entry 2 is the one expected to be empty.
    if (e == 1) {
      EXPECT_TRUE(data == frame_9);
    } else if (kSeeds[e] < 0) {
      EXPECT_EQ(size, 0u);
    } else {
      EXPECT_TRUE(data == MakeFrame(kWidth, kHeight, kSeeds[e]));
    }
  }
  EXPECT_EQ(FindAll(top, "JUNK").size(), 2u);  // the header filler and the old empty frame
}

// Checks the error code of each kind of call that must be refused, on a file that already has its
// two streams and on one that has none.
TEST(AviFile, RefusesBadCalls) {
  TempDir dir;
  Writer w;
  ASSERT_EQ(w.Open(dir.File("calls.avi")), AVIERR_OK);
  ASSERT_EQ(w.AddStream(VideoInfo()), AVIERR_OK);
  ASSERT_EQ(w.AddStream(AudioInfo()), AVIERR_OK);
  std::vector<uint8_t> frame = MakeFrame(kWidth, kHeight, 0);
  std::vector<uint8_t> format = MakeVideoFormat(kWidth, kHeight, MakePalette(1));
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  // A second file without streams, so that the text stream is refused for its type and not because
  // the file already has two.
  Writer other;
  ASSERT_EQ(other.Open(dir.File("other.avi")), AVIERR_OK);
  AVISTREAMINFOA video_info = VideoInfo();
  AVISTREAMINFOA text_info = VideoInfo();
  text_info.fccType = mmioFOURCC('t', 'x', 't', 's');
  struct Case {
    const char* name;
    HRESULT got;
    HRESULT want;
  };
  // The calls run while this array is being initialised, in the order of the rows, and the loop
  // below just compares the stored codes. The rows share `file` and `stream`, so a call that went
  // through by mistake would also show in the null checks at the end.
  const Case kCases[] = {
      {"open for reading", AVIFileOpenA(&file, dir.File("r.avi").c_str(), 0, nullptr), AVIERR_BADFLAGS},
      {"open without a name", AVIFileOpenA(&file, nullptr, OF_CREATE | OF_WRITE, nullptr), AVIERR_BADPARAM},
      {"open with an empty name", AVIFileOpenA(&file, "", OF_CREATE | OF_WRITE, nullptr), AVIERR_BADPARAM},
      {"open without an out-parameter", AVIFileOpenA(nullptr, "x.avi", OF_CREATE | OF_WRITE, nullptr),
       AVIERR_BADPARAM},
      {"open in a missing directory",
       AVIFileOpenA(&file, dir.File("none/x.avi").c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_FILEOPEN},
      {"open on a full device", AVIFileOpenA(&file, "/dev/full", OF_CREATE | OF_WRITE, nullptr),
       AVIERR_FILEWRITE},
      {"a third stream", AVIFileCreateStreamA(w.file, &stream, &video_info), AVIERR_UNSUPPORTED},
      {"a text stream", AVIFileCreateStreamA(other.file, &stream, &text_info), AVIERR_UNSUPPORTED},
      {"a stream of no file", AVIFileCreateStreamA(nullptr, &stream, &text_info), AVIERR_BADHANDLE},
      {"a format of no stream", AVIStreamSetFormat(nullptr, 0, format.data(), 1064), AVIERR_BADHANDLE},
      {"an empty format", AVIStreamSetFormat(w.streams[0], 0, format.data(), 0), AVIERR_BADPARAM},
      {"a negative format size", AVIStreamSetFormat(w.streams[0], 0, format.data(), -5), AVIERR_BADPARAM},
      {"a format too large", AVIStreamSetFormat(w.streams[0], 0, format.data(), 4096), AVIERR_BADPARAM},
      {"a write to no stream", AVIStreamWrite(nullptr, 0, 1, frame.data(), 10, 0, nullptr, nullptr),
       AVIERR_BADHANDLE},
      {"two frames in one write", AVIStreamWrite(w.streams[0], 0, 2, frame.data(), 10, 0, nullptr, nullptr),
       AVIERR_BADPARAM},
      {"a negative size", AVIStreamWrite(w.streams[0], 0, 1, frame.data(), -1, 0, nullptr, nullptr),
       AVIERR_BADPARAM},
      {"data missing", AVIStreamWrite(w.streams[0], 0, 1, nullptr, 10, 0, nullptr, nullptr), AVIERR_BADPARAM},
      {"a frame far past the end",
       AVIStreamWrite(w.streams[0], 0x7FFFFFFF, 1, frame.data(), 10, 0, nullptr, nullptr), AVIERR_BADPARAM},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
  // A refused open or create must not leave a handle behind in the out-parameter.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(stream, nullptr);
}

// Releases the file before its stream is used at all. The stream must keep the file open, take the
// format and the frame as usual, and finish the file on its own release.
TEST(AviFile, TheFileIsFinishedWhenItsLastReferenceGoes) {
  TempDir dir;
  std::string path = dir.File("refs.avi");
  PAVIFILE file = nullptr;
  PAVISTREAM stream = nullptr;
  ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr), AVIERR_OK);
  AVISTREAMINFOA info = VideoInfo();
  ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &info), AVIERR_OK);
  EXPECT_EQ(AVIFileRelease(file), 1u);  // the stream keeps the file
  std::vector<uint8_t> format = MakeVideoFormat(kWidth, kHeight, MakePalette(2));
  ASSERT_EQ(AVIStreamSetFormat(stream, 0, format.data(), static_cast<LONG>(format.size())), AVIERR_OK);
  std::vector<uint8_t> frame = MakeFrame(kWidth, kHeight, 4);
  // Starts at -1, a value a good write does not report, so a call that leaves the out-parameters
  // alone is noticed.
  LONG samples = -1, bytes = -1;
  ASSERT_EQ(AVIStreamWrite(stream, 0, 1, frame.data(), static_cast<LONG>(frame.size()), AVIIF_KEYFRAME, &samples,
                           &bytes),
            AVIERR_OK);
  EXPECT_EQ(samples, 1);
  EXPECT_EQ(bytes, static_cast<LONG>(frame.size()));
  // The last reference of all: a count of 0, and the file must be complete at once, since the next
  // line decodes it with nothing else being closed.
  EXPECT_EQ(AVIStreamRelease(stream), 0u);
  EXPECT_TRUE(DecodeVideoRgb(path) == ExpectedRgb(frame, kWidth, kHeight, MakePalette(2)));
}

// Writes a frame without setting a format. The size has to come from the stream's frame rectangle,
// 32 by 16, and the depth must default to 8 bits.
TEST(AviFile, ANeverFormattedStreamGetsADefault) {
  TempDir dir;
  std::string path = dir.File("plain.avi");
  {
    Writer w;
    ASSERT_EQ(w.Open(path), AVIERR_OK);
    ASSERT_EQ(w.AddStream(VideoInfo(32, 16)), AVIERR_OK);
    // One byte a pixel, each with index 7. The width is a multiple of 4, so the rows need no
    // padding and 32 * 16 bytes are a whole frame.
    ASSERT_EQ(w.Frame(0, 0, std::vector<uint8_t>(32 * 16, 7)), AVIERR_OK);
  }
  auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["pix_fmt"], "pal8");
  EXPECT_EQ(streams[0]["width"], "32");
  EXPECT_EQ(streams[0]["height"], "16");
  EXPECT_TRUE(DecodeVideoRgb(path) == std::vector<uint8_t>(32 * 16 * 3, 0));  // black palette
}

// Frames of 320x200 against a 1 MiB RIFF limit: the file continues in RIFF
// AVIX parts and stays one valid, seekable file.
TEST(AviFile, LargeFilesContinueAsOpenDml) {
  // A frame is 64000 bytes and its sound 5880, so 60 rounds carry 4192800 bytes, more than 3 MiB.
  // Parts of at most 1 MiB therefore number at least 4, and the palette change at frame 40 falls
  // in a later one.
  const int kW = 320, kH = 200, kFrames = 60, kChangeAt = 40;
  // The limit is shared by the whole process, so the old value is kept and put back for the tests
  // that follow.
  uint32_t previous = AviSetRiffLimitForTesting(1u << 20);
  TempDir dir;
  std::string path = dir.File("long.avi");
  std::vector<uint8_t> sound_written;
  {
    Writer w;
    ASSERT_EQ(w.Open(path), AVIERR_OK);
    ASSERT_EQ(w.AddStream(VideoInfo(kW, kH)), AVIERR_OK);
    ASSERT_EQ(w.AddStream(AudioInfo()), AVIERR_OK);
    ASSERT_EQ(w.Format(1, 0, PcmFormat(2, 22050, 16)), AVIERR_OK);
    ASSERT_EQ(w.Format(0, 0, MakeVideoFormat(kW, kH, MakePalette(1))), AVIERR_OK);
    for (int i = 0; i < kFrames; ++i) {
      if (i == kChangeAt) {
        ASSERT_EQ(w.Format(0, i, MakeVideoFormat(kW, kH, MakePalette(2))), AVIERR_OK);
      }
      ASSERT_EQ(w.Frame(0, i, MakeFrame(kW, kH, i)), AVIERR_OK);
      std::vector<uint8_t> s = MakeSound(kSoundPerFrame, i);
      ASSERT_EQ(w.Sound(1, static_cast<LONG>(sound_written.size() / 4), s), AVIERR_OK);
      sound_written.insert(sound_written.end(), s.begin(), s.end());
    }
  }
  // Comes after the scope that closes the file, because closing still writes the last part and
  // must do so under the small limit.
  AviSetRiffLimitForTesting(previous);

  std::vector<uint8_t> file = ReadFile(path);
  std::vector<RiffChunk> top;
  ASSERT_TRUE(ParseRiff(file, &top));
  ASSERT_GE(top.size(), 4u);
  EXPECT_EQ(top[0].list_type, "AVI ");
  for (size_t i = 0; i < top.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(top[i].id, "RIFF");
    if (i > 0) {
      EXPECT_EQ(top[i].list_type, "AVIX");
    }
    // The size field leaves out the chunk's own id and size, so 8 is added before comparing with
    // the limit.
    EXPECT_LE(top[i].size + 8u, 1u << 20);
  }
  EXPECT_EQ(FindAll(top, "idx1").size(), 1u);
  std::vector<const RiffChunk*> dmlh = FindAll(top, "dmlh");
  ASSERT_EQ(dmlh.size(), 1u);
  // The extended header must count the frames of all parts, not just those of the first.
  EXPECT_EQ(U32At(file, dmlh[0]->offset + 8), static_cast<uint32_t>(kFrames));
  // Super indexes: one entry per part, each naming an ix## chunk there.
  std::vector<const RiffChunk*> indx = FindAll(top, "indx");
  ASSERT_EQ(indx.size(), 2u);
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(s);
    // Data of a super index: the number of entries in use is at 4, and the entries start at 24. An
    // entry has 16 bytes: an 8-byte offset, a 4-byte size and a 4-byte duration.
    uint64_t at = indx[s]->offset + 8;
    uint32_t entries = U32At(file, at + 4);
    EXPECT_EQ(entries, top.size());
    uint64_t frames = 0;
    for (uint32_t e = 0; e < entries; ++e) {
      // Taken as a position in the whole file, not relative to a part, so it can be used directly
      // on the bytes.
      uint64_t ix = U64At(file, at + 24 + 16 * e);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[ix]), 2), "ix");
      // An index chunk has 24 bytes of header after its id and size, then 8 for each entry: a size
      // of 144 means 15 entries, and the count stored at 12 must say the same.
      EXPECT_EQ(U32At(file, ix + 12), (U32At(file, ix + 4) - 24) / 8);  // entries in use
      frames += U32At(file, at + 24 + 16 * e + 12);
    }
    // The durations add up in the stream's own unit: 60 frames for the video, and 60 * 5880 / 4 =
    // 88200 blocks for the sound.
    EXPECT_EQ(frames, s == 0 ? static_cast<uint64_t>(kFrames) : sound_written.size() / 4);
  }
  StreamHeader vh = ReadStreamHeader(file, top, 0);
  EXPECT_EQ(vh.length, static_cast<uint32_t>(kFrames));

  std::vector<uint8_t> rgb = DecodeVideoRgb(path);
  size_t frame_bytes = static_cast<size_t>(kW) * kH * 3;
  ASSERT_EQ(rgb.size(), frame_bytes * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Slice(rgb, i * frame_bytes, frame_bytes) ==
                ExpectedRgb(MakeFrame(kW, kH, i), kW, kH, MakePalette(i < kChangeAt ? 1 : 2)));
  }
  EXPECT_TRUE(AudioBytes(path) == sound_written);
  // Seeking into a later part finds the frame due at that time.
  CommandResult seek = media_check::Run({"ffmpeg", "-v", "error", "-ss", "3.3", "-i", path, "-map", "0:v", "-c", "copy",
                            "-frames:v", "1", "-f", "data", "-"});
  // 3.3 s divided by 0.066728 s is 49.45, so frame 49 is the one on show. The stream is copied and
  // not decoded, so the output is the chunk's bytes as they were written.
  EXPECT_TRUE(std::vector<uint8_t>(seek.out.begin(), seek.out.end()) == MakeFrame(kW, kH, 49));
}

// Once a part has no room for another super index entry, writes are refused
// and the file stays valid.
TEST(AviFile, SizeFieldsNeverWrap) {
  // Small parts make the index fill up soon. A part of 32768 bytes has room for at most 10 frames
  // of 3072 bytes, so 256 parts take fewer than 2560 and the 5000 tries below are sure to end in a
  // refusal.
  uint32_t previous = AviSetRiffLimitForTesting(32u << 10);
  TempDir dir;
  std::string path = dir.File("full.avi");
  int accepted = 0;
  HRESULT last = AVIERR_OK;
  {
    Writer w;
    ASSERT_EQ(w.Open(path), AVIERR_OK);
    ASSERT_EQ(w.AddStream(VideoInfo()), AVIERR_OK);
    ASSERT_EQ(w.Format(0, 0, MakeVideoFormat(kWidth, kHeight, MakePalette(3))), AVIERR_OK);
    std::vector<uint8_t> frame = MakeFrame(kWidth, kHeight, 1);
    for (int i = 0; i < 5000 && last == AVIERR_OK; ++i) {
      last = w.Frame(0, i, frame);
      if (last == AVIERR_OK) ++accepted;
    }
    // The refused position is tried once more, to show that the refusal lasts and that the first
    // one did not leave the writer half-way into a new part.
    EXPECT_EQ(w.Frame(0, accepted, frame), AVIERR_FILEWRITE);
  }
  AviSetRiffLimitForTesting(previous);
  EXPECT_EQ(last, AVIERR_FILEWRITE);
  // More than 5 frames a part on average, so the parts were really filled before the writer gave
  // up.
  EXPECT_GT(accepted, 256 * 5);
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<RiffChunk> top;
  ASSERT_TRUE(ParseRiff(file, &top));
  EXPECT_EQ(top.size(), 256u);
  auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  // Counts packets by reading the file through instead of trusting the header. The result must
  // equal the accepted writes, so a refused frame has left nothing behind.
  CommandResult count = media_check::Run({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets",
                             "-of", "default=noprint_wrappers=1:nokey=1", path});
  EXPECT_EQ(count.out, std::to_string(accepted) + "\n");
}

// Writes N frames and sound in a child that then kills itself: every whole
// frame but those of the last second must be readable.
TEST(AviFile, AKilledWriterLosesAtMostTheLastSecond) {
  struct Case {
    const char* name;
    uint32_t riff_limit;  // 0: the default
    int width, height;
  };
  const Case kCases[] = {{"one RIFF part", 0, kWidth, kHeight}, {"OpenDML parts", 1u << 20, 320, 200}};
  // Headers brought up to date less often than every second would declare
  // nothing yet.
  const int kFrames = 40;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("killed.avi");
    // The child does all the writing, so that it can be killed without taking the test program
    // along.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Set after the fork, so the change stays in the child and the parent has nothing to put
      // back.
      AviSetRiffLimitForTesting(c.riff_limit);
      PAVIFILE file = nullptr;
      PAVISTREAM video = nullptr, sound = nullptr;
      AVISTREAMINFOA vi = VideoInfo(c.width, c.height), ai = AudioInfo();
      // The child leaves with _exit: returning would run the rest of the test program a second
      // time. A normal exit also tells the parent that the writer failed before it reached the
      // kill.
      if (AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) _exit(1);
      if (AVIFileCreateStreamA(file, &video, &vi) != AVIERR_OK) _exit(1);
      if (AVIFileCreateStreamA(file, &sound, &ai) != AVIERR_OK) _exit(1);
      std::vector<uint8_t> vf = MakeVideoFormat(c.width, c.height, MakePalette(5));
      std::vector<uint8_t> sf = PcmFormat(2, 22050, 16);
      if (AVIStreamSetFormat(sound, 0, sf.data(), 16) != AVIERR_OK) _exit(1);
      if (AVIStreamSetFormat(video, -1, vf.data(), static_cast<LONG>(vf.size())) != AVIERR_OK) _exit(1);
      for (int i = 0; i < kFrames; ++i) {
        std::vector<uint8_t> s = MakeSound(kSoundPerFrame, i);
        std::vector<uint8_t> f = MakeFrame(c.width, c.height, i);
        if (AVIStreamWrite(sound, static_cast<LONG>(i * kSoundPerFrame / 4), kSoundPerFrame / 4, s.data(),
                           kSoundPerFrame, 0, nullptr, nullptr) != AVIERR_OK)
          _exit(1);
        if (AVIStreamWrite(video, i, 1, f.data(), static_cast<LONG>(f.size()), AVIIF_KEYFRAME, nullptr, nullptr) !=
            AVIERR_OK)
          _exit(1);
      }
      // SIGKILL cannot be caught and runs no clean-up, so neither the streams nor the file are
      // released. What is on disk is what the writes themselves had put there.
      kill(getpid(), SIGKILL);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells the intended death from an earlier failure, which would show as a normal exit with
    // code 1.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer failed before its end";

    // The sizes in the file declare all but the last second.
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<RiffChunk> parts = DeclaredParts(file);
    ASSERT_FALSE(parts.empty());
    size_t declared_frames = 0;
    // Empty frames are left out of the count, so gaps cannot make up for lost pictures.
    for (const RiffChunk* chunk : FindAll(parts, "00dc")) declared_frames += chunk->size != 0;
    EXPECT_GE(declared_frames, static_cast<size_t>(kFrames - 15));  // 15 frames: one second
    // Both streams need their format within the declared sizes, or a reader could not decode the
    // data that survived.
    EXPECT_EQ(FindAll(parts, "strf").size(), 2u);

    std::vector<uint8_t> rgb = DecodeVideoRgb(path);
    size_t frame_bytes = static_cast<size_t>(c.width) * c.height * 3;
    // The division drops an incomplete picture at the end. At least 40 - 15 = 25 whole ones are
    // required and at most the 40 that were written.
    size_t decoded = rgb.size() / frame_bytes;
    EXPECT_GE(decoded, static_cast<size_t>(kFrames - 15));  // 15 frames: one second
    EXPECT_LE(decoded, static_cast<size_t>(kFrames));
    // Picture i must be the i-th one written, so a loss is allowed at the end but not in the
    // middle.
    for (size_t i = 0; i < decoded; ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(Slice(rgb, i * frame_bytes, frame_bytes) ==
                  ExpectedRgb(MakeFrame(c.width, c.height, static_cast<int>(i)), c.width, c.height, MakePalette(5)));
    }
    std::vector<uint8_t> sound = AudioBytes(path);
    EXPECT_GE(sound.size(), (kFrames - 15) * kSoundPerFrame);
    // Compares whole rounds of sound and ignores a cut one at the end. At least 25 * 5880 = 147000
    // bytes must be there.
    for (int i = 0; i < kFrames && (i + 1) * kSoundPerFrame <= sound.size(); ++i) {
      EXPECT_TRUE(Slice(sound, i * kSoundPerFrame, kSoundPerFrame) == MakeSound(kSoundPerFrame, i)) << i;
    }
  }
}

// A file size limit stands in for a full disk: the writes past it fail with
// a code, and what was written before stays readable.
TEST(AviFile, AFullDiskKeepsWhatWasWritten) {
  TempDir dir;
  std::string path = dir.File("disk.avi");
  int report[2];
  // Carries the child's two counts back to the parent, as an exit code is too small for them and
  // is needed to tell the failures apart.
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(report[0]);
    // Writing past the limit raises SIGXFSZ, which ends a process by default. With the signal
    // ignored the write fails with an error instead, and the layer can turn it into a return code.
    signal(SIGXFSZ, SIG_IGN);
    // 204800 bytes hold at most 66 frames of 3072, so some of the 100 tries must be refused, while
    // more than 20 have to succeed.
    rlimit limit{200 * 1024, 200 * 1024};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr;
    AVISTREAMINFOA vi = VideoInfo();
    if (AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) _exit(2);
    if (AVIFileCreateStreamA(file, &video, &vi) != AVIERR_OK) _exit(2);
    std::vector<uint8_t> vf = MakeVideoFormat(kWidth, kHeight, MakePalette(6));
    if (AVIStreamSetFormat(video, 0, vf.data(), static_cast<LONG>(vf.size())) != AVIERR_OK) _exit(2);
    int accepted = 0, refused = 0;
    for (int i = 0; i < 100; ++i) {
      // Pattern and position both follow the accepted count, not i. A refused frame is thus tried
      // again at the same place, and the accepted ones are numbered without a gap.
      std::vector<uint8_t> f = MakeFrame(kWidth, kHeight, accepted);
      HRESULT r = AVIStreamWrite(video, accepted, 1, f.data(), static_cast<LONG>(f.size()), AVIIF_KEYFRAME,
                                 nullptr, nullptr);
      if (r == AVIERR_OK) {
        ++accepted;
      } else if (r == AVIERR_FILEWRITE) {
        ++refused;
      } else {
        // A code other than success or a write failure gets its own exit status, so that it is not
        // taken for a failed preparation, which uses 2.
        _exit(3);
      }
    }
    // Releasing finishes the file while the limit is still in force, so the headers and the index
    // have to be completed without the room that was refused to the frames.
    AVIStreamRelease(video);
    AVIFileRelease(file);
    int counts[2] = {accepted, refused};
    if (write(report[1], counts, sizeof counts) != static_cast<ssize_t>(sizeof counts)) _exit(2);
    _exit(0);
  }
  // The parent must drop its copy of the write end, or the read below would wait for ever if the
  // child ended without reporting.
  close(report[1]);
  int counts[2] = {0, 0};
  ssize_t got = read(report[0], counts, sizeof counts);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The exit status is checked before the counts, because they mean something only if the child
  // ran to its end.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof counts));
  EXPECT_GT(counts[0], 20);
  EXPECT_GT(counts[1], 0);
  std::vector<uint8_t> rgb = DecodeVideoRgb(path);
  size_t frame_bytes = static_cast<size_t>(kWidth) * kHeight * 3;
  // Exactly the accepted frames: fewer would be a loss, more would mean that a refused write had
  // left a frame in the index.
  ASSERT_EQ(rgb.size(), frame_bytes * counts[0]);
  for (int i = 0; i < counts[0]; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(Slice(rgb, i * frame_bytes, frame_bytes) ==
                ExpectedRgb(MakeFrame(kWidth, kHeight, i), kWidth, kHeight, MakePalette(6)));
  }
}

TEST(WaveFile, TheNameChoosesTheFileType) {
  struct Case {
    const char* name;
    const char* riff_type;
  };
  // The ending must be ".wav" in full, in upper or lower case, and at the very end of the name:
  // "wav" lacks the dot, "e.wavx" goes on after it and in "g.wav.avi" another ending follows. Any
  // other name gives an AVI file, not an error.
  const Case kCases[] = {{"a.wav", "WAVE"}, {"b.WAV", "WAVE"}, {"c.Wav", "WAVE"},   {"d.avi", "AVI "},
                         {"e.wavx", "AVI "}, {"wav", "AVI "},  {"g.wav.avi", "AVI "}, {"h.mov", "AVI "},
                         {"noextension", "AVI "}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File(c.name);
    {
      // Opened and closed without a stream, so even an empty file must get its type and a right
      // size.
      Writer w;
      ASSERT_EQ(w.Open(path), AVIERR_OK);
    }
    std::vector<uint8_t> file = ReadFile(path);
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 4), "RIFF");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 8), 4), c.riff_type);
    // The RIFF size leaves out the first 8 bytes of the file.
    EXPECT_EQ(U32At(file, 4) + 8u, file.size());
  }
}

TEST(WaveFile, ReadsBackAsWritten) {
  struct Write {
    LONG position;  // in blocks
    size_t bytes;
  };
  struct Case {
    const char* name;
    uint16_t channels, bits;
    std::vector<Write> writes;
    uint8_t silence;
  };
  // In the gap case 400 bytes are 100 blocks and the next write starts at block 300, so 800 bytes
  // of silence lie between and the total is 1600. In the division case 6 bytes count as 1 block,
  // yet the write at block 1 must follow byte 6 and not overwrite from byte 4: 16 bytes in all.
  const Case kCases[] = {
      {"16-bit stereo in order", 2, 16, {{0, 4000}, {1000, 4000}, {2000, 888}}, 0},
      {"8-bit mono, odd sizes", 1, 8, {{0, 1001}, {1001, 76}}, 0x80},
      {"a gap is silence", 2, 16, {{0, 400}, {300, 400}}, 0},
      {"an 8-bit gap is silence", 1, 8, {{0, 10}, {50, 10}}, 0x80},
      {"a position cut by division loses nothing", 2, 16, {{0, 6}, {1, 10}}, 0},
      {"a negative position is dropped", 2, 16, {{-4, 400}, {0, 400}}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string path = dir.File("sound.wav");
    uint32_t block = c.channels * c.bits / 8u;
    // A model of the sound that the file should hold, built beside the writes by the rules under
    // test.
    std::vector<uint8_t> expected;
    {
      Writer w;
      ASSERT_EQ(w.Open(path), AVIERR_OK);
      ASSERT_EQ(w.AddStream(AudioInfo(block, 11025)), AVIERR_OK);
      ASSERT_EQ(w.Format(0, 0, PcmFormat(c.channels, 11025, c.bits)), AVIERR_OK);
      int seed = 0;
      for (const Write& write : c.writes) {
        std::vector<uint8_t> bytes = MakeSound(write.bytes, ++seed);
        ASSERT_EQ(w.Sound(0, write.position, bytes, static_cast<LONG>(block)), AVIERR_OK);
        // The call has returned success, but the sound is expected to be dropped, so the model
        // stays as it is.
        if (write.position < 0) continue;
        size_t at = static_cast<size_t>(write.position) * block;
        // Fills a gap with the format's zero level: 0x80 for 8 bits, 0 for 16. A position before
        // the end does not shorten the model; the bytes are simply appended.
        if (at > expected.size()) expected.resize(at, c.silence);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
      }
    }
    std::vector<uint8_t> file = ReadFile(path);
    std::vector<RiffChunk> top;
    ASSERT_TRUE(ParseRiff(file, &top));
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].list_type, "WAVE");
    EXPECT_EQ(top[0].size + 8u, file.size());
    // Chunks are padded to an even length. The 8-bit case writes 1001 + 76 = 1077 bytes, so it
    // needs the pad byte, which the data size checked below must not count.
    EXPECT_EQ(file.size() % 2, 0u);
    ASSERT_EQ(top[0].children.size(), 2u);
    const RiffChunk& fmt = top[0].children[0];
    const RiffChunk& data = top[0].children[1];
    EXPECT_EQ(fmt.id, "fmt ");
    EXPECT_EQ(fmt.size, 16u);
    // Format fields after the chunk's 8-byte head: the tag at 0, channels at 2, rate at 4, block
    // size at 12 and bits at 14.
    EXPECT_EQ(U16At(file, fmt.offset + 8), 1u);
    EXPECT_EQ(U16At(file, fmt.offset + 10), c.channels);
    EXPECT_EQ(U32At(file, fmt.offset + 12), 11025u);
    EXPECT_EQ(U16At(file, fmt.offset + 20), block);
    EXPECT_EQ(U16At(file, fmt.offset + 22), c.bits);
    EXPECT_EQ(data.id, "data");
    EXPECT_EQ(data.size, expected.size());
    auto streams = ProbeStreams(path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["sample_rate"], "11025");
    EXPECT_EQ(streams[0]["channels"], std::to_string(c.channels));
    EXPECT_EQ(streams[0]["codec_name"], c.bits == 8 ? "pcm_u8" : "pcm_s16le");
    std::vector<uint8_t> decoded = AudioBytes(path);
    // A reader delivers whole blocks only.
    EXPECT_TRUE(decoded == Slice(expected, 0, expected.size() / block * block));
  }
}

// A wave file takes one sound stream with one format. A refused video stream must not use up the
// place, and the refused format must leave the first one standing.
TEST(WaveFile, HoldsOneSoundStreamOnly) {
  TempDir dir;
  std::string path = dir.File("one.wav");
  Writer w;
  ASSERT_EQ(w.Open(path), AVIERR_OK);
  EXPECT_EQ(w.AddStream(VideoInfo()), AVIERR_UNSUPPORTED);
  ASSERT_EQ(w.AddStream(AudioInfo()), AVIERR_OK);
  EXPECT_EQ(w.AddStream(AudioInfo()), AVIERR_UNSUPPORTED);
  ASSERT_EQ(w.Format(0, 0, PcmFormat(2, 22050, 16)), AVIERR_OK);
  // The same format once more is no change, so it is accepted; the mono one below differs and is
  // refused even at a later position.
  EXPECT_EQ(w.Format(0, 0, PcmFormat(2, 22050, 16)), AVIERR_OK);
  EXPECT_EQ(w.Format(0, 5, PcmFormat(1, 22050, 16)), AVIERR_UNSUPPORTED);
  w.Close();
  auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["channels"], "2");
}

TEST(WaveFile, AnEmptyFileIsValid) {
  TempDir dir;
  std::string path = dir.File("empty.wav");
  {
    Writer w;
    ASSERT_EQ(w.Open(path), AVIERR_OK);
  }
  // 12 bytes of RIFF head, 24 for the format chunk and 8 for the head of an empty data chunk. With
  // no stream to ask, the format falls back to 22050 Hz stereo.
  EXPECT_EQ(ReadFile(path).size(), 44u);
  auto streams = ProbeStreams(path);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0]["sample_rate"], "22050");
  EXPECT_EQ(streams[0]["channels"], "2");
  EXPECT_TRUE(AudioBytes(path).empty());
}

TEST(WaveFile, AKilledWriterLosesAtMostTheLastSecond) {
  TempDir dir;
  std::string path = dir.File("killed.wav");
  // 55 * 5880 = 323400 bytes at 88200 bytes a second.
  const int kChunks = 55;  // 3.7 seconds
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PAVIFILE file = nullptr;
    PAVISTREAM sound = nullptr;
    AVISTREAMINFOA ai = AudioInfo();
    std::vector<uint8_t> sf = PcmFormat(2, 22050, 16);
    if (AVIFileOpenA(&file, path.c_str(), OF_CREATE | OF_WRITE, nullptr) != AVIERR_OK) _exit(1);
    if (AVIFileCreateStreamA(file, &sound, &ai) != AVIERR_OK) _exit(1);
    if (AVIStreamSetFormat(sound, 0, sf.data(), 16) != AVIERR_OK) _exit(1);
    for (int i = 0; i < kChunks; ++i) {
      std::vector<uint8_t> s = MakeSound(kSoundPerFrame, i);
      if (AVIStreamWrite(sound, static_cast<LONG>(i * kSoundPerFrame / 4), kSoundPerFrame / 4, s.data(),
                         kSoundPerFrame, 0, nullptr, nullptr) != AVIERR_OK)
        _exit(1);
    }
    // Ends the child without any release, so the sizes found in the header are those that the
    // writes had brought up to date.
    kill(getpid(), SIGKILL);
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  std::vector<uint8_t> file = ReadFile(path);
  std::vector<RiffChunk> parts = DeclaredParts(file);
  ASSERT_EQ(parts.size(), 1u);
  std::vector<const RiffChunk*> data = FindAll(parts, "data");
  ASSERT_EQ(data.size(), 1u);
  // 323400 - 88200 = 235200 bytes, or 40 of the 55 chunks, must be covered by the size in the data
  // chunk's head.
  EXPECT_GE(data[0]->size, kChunks * kSoundPerFrame - 88200);  // all but one second
  std::vector<uint8_t> sound = AudioBytes(path);
  EXPECT_GE(sound.size(), kChunks * kSoundPerFrame - 88200);
  // Stops at the last whole chunk, so sound cut off in the middle of one is not compared.
  for (int i = 0; (i + 1) * kSoundPerFrame <= sound.size(); ++i) {
    EXPECT_TRUE(Slice(sound, i * kSoundPerFrame, kSoundPerFrame) == MakeSound(kSoundPerFrame, i)) << i;
  }
}

}  // namespace

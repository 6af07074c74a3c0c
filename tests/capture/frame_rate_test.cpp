// Frame-rate detection: the two timer records searched in the first 64999
// bytes of the movie, the texts that complete the log line, and the frame
// duration they leave for the AVI video stream.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "capture/General.h"
#include "capture/avi.h"
#include "capture/frame_rate.h"
#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

// The two records differ only in bytes 6 and 7; the cases below swap single bytes to show that a
// near match is rejected. Neither contains 0xEE, the filler that Bytes() puts around them.
const std::vector<uint8_t> kRecordA = {0x03, 0x00, 0x06, 0x00, 0x02, 0x00, 0x95, 0x20, 0x00, 0x00, 0x08, 0x00};
const std::vector<uint8_t> kRecordB = {0x03, 0x00, 0x06, 0x00, 0x02, 0x00, 0x4A, 0x10, 0x00, 0x00, 0x08, 0x00};

// `size` bytes of 0xEE with each record placed at its offset.
std::vector<uint8_t> Bytes(size_t size, const std::vector<std::pair<size_t, std::vector<uint8_t>>>& records) {
  // `size` is a minimum. Bytes(0, {{0, kRecordA}}) grows to exactly 12 bytes, so the record both
  // starts and ends the buffer.
  std::vector<uint8_t> bytes(size, 0xEE);
  for (const auto& [offset, record] : records) {
    // Growing comes before the copy, which would otherwise write past the end. Where records
    // overlap, the later one in the list wins.
    if (bytes.size() < offset + record.size()) bytes.resize(offset + record.size(), 0xEE);
    std::copy(record.begin(), record.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return bytes;
}

// Takes the record by value, so the shared constants stay intact. `index` is unchecked and must
// lie inside the record.
std::vector<uint8_t> With(std::vector<uint8_t> record, size_t index, uint8_t value) {
  record[index] = value;
  return record;
}

TEST(FindTimerPattern, PlainByteSearchOverTheBuffer) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TimerPattern want;
  };
  // A wins even when B comes first (offsets 10 and 150), so a B match alone cannot end the search.
  // A record missing its last byte, 11 of 12, does not count.
  const Case cases[] = {
      {"a_at_start", Bytes(0, {{0, kRecordA}}), TimerPattern::kA},
      {"b_at_odd_offset", Bytes(100, {{37, kRecordB}}), TimerPattern::kB},
      {"a_decides_over_b", Bytes(200, {{10, kRecordB}, {150, kRecordA}}), TimerPattern::kA},
      {"record_cut_short", std::vector<uint8_t>(kRecordA.begin(), kRecordA.end() - 1), TimerPattern::kNone},
      {"other_chunk_kind", Bytes(50, {{5, With(kRecordA, 0, 0x02)}}), TimerPattern::kNone},
      {"other_record_version", Bytes(50, {{5, With(kRecordA, 5, 0x01)}}), TimerPattern::kNone},
      {"other_subdivision", Bytes(50, {{5, With(kRecordA, 10, 0x07)}}), TimerPattern::kNone},
      {"other_rate", Bytes(50, {{5, With(kRecordB, 6, 0x4B)}}), TimerPattern::kNone},
      {"empty", {}, TimerPattern::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindTimerPattern(c.bytes.data(), c.bytes.size()), c.want);
  }
  // A null buffer must give kNone even with a non-zero length.
  EXPECT_EQ(FindTimerPattern(nullptr, 12), TimerPattern::kNone);
}

class FrameRateTest : public CaptureTest {};

TEST_F(FrameRateTest, LogTextAndFrameDuration) {
  struct Case {
    const char* name;
    bool exists;
    bool directory;
    std::vector<uint8_t> movie;
    const char* text;
    DWORD scale;
  };
  // Failures leave the same 66728 as timer A, so only the text tells those rows apart. At the
  // limit, offset 64987 puts the record's last byte at index 64998, the last one searched; offset
  // 64988 pushes it to 64999, one too far.
  const Case cases[] = {
      {"missing", false, false, {}, "failed (file does not exist)", 66728},
      {"empty", true, false, {}, "failed (file cannot be read)", 66728},
      // Exists, but reading it gives nothing.
      {"directory", true, true, {}, "failed (file cannot be read)", 66728},
      {"timer_a", true, false, Bytes(1000, {{300, kRecordA}}), "14,98 frames per second", 66728},
      {"timer_b", true, false, Bytes(1000, {{301, kRecordB}}), "29,97 frames per second", 33360},
      {"both", true, false, Bytes(1000, {{20, kRecordB}, {600, kRecordA}}), "14,98 frames per second", 66728},
      // The last record that still lies within the first 64999 bytes.
      {"a_ending_at_the_limit", true, false, Bytes(70000, {{64999 - 12, kRecordA}}), "14,98 frames per second",
       66728},
      {"a_past_the_limit", true, false, Bytes(70000, {{64999 - 11, kRecordA}}),
       "failed (cannot locate/recognize 'set_delay' chunk)", 66728},
      {"unknown_timer", true, false, Bytes(1000, {{8, With(kRecordA, 6, 0x96)}}),
       "failed (cannot locate/recognize 'set_delay' chunk)", 66728},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Restart();
    ASSERT_EQ(OpenLog(true), LogStatus::kOk);
    // Tested before `exists`, which is also true for the directory row. mkdir succeeds only if the
    // file written by the preceding row is gone.
    if (c.directory) {
      ASSERT_EQ(mkdir("movie.zfx", 0777), 0);
    } else if (c.exists) {
      WriteFile("movie.zfx", c.movie);
    }
    // The prefix is logged here and DetectFrameRate adds the rest; the comparison expects both on
    // one single line.
    LogText("\tFPS autodetection: ");
    DetectFrameRate("movie.zfx");
    EXPECT_EQ(LogLines(), (std::vector<std::string>{std::string("\tFPS autodetection: ") + c.text}));
    // Frames per second are dwRate / dwScale: 1000000 / 66728 is about 14.986, and 1000000 / 33360
    // about 29.976. The log text cuts these to two decimals.
    EXPECT_EQ(videoStreamInfo.dwScale, c.scale);
    EXPECT_EQ(videoStreamInfo.dwRate, 1000000u);
  }
}

TEST_F(FrameRateTest, TheDurationReachesTheVideoStream) {
  struct Case {
    std::vector<std::string> arguments;
    const char* rate;
  };
  // Both runs use a movie holding record A, so the second row shows "-30" overriding what the
  // movie says. The fractions are reduced: 1000000/66728 divided by 8, and 1000000/33360 divided
  // by 20.
  const Case cases[] = {
      {{"m.zfx"}, "125000/8341"},
      {{"-30", "m.zfx"}, "50000/1668"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Restart();
    WriteFile("m.zfx", Bytes(100, {{10, kRecordA}}));
    Start(c.arguments);
    Display display;
    display.Open(32, 16);
    display.ShowFrame(PatternFrame(32, 16, 1), 0, 256, RampPalette(0));
    display.ShowFrame(PatternFrame(32, 16, 2));
    display.Close();
    const std::string rate = ProbeStreamField("m.avi", "v:0", "r_frame_rate");
    // ffprobe reduces 1000000/33360 by its own rules; compare the value.
    const size_t slash = rate.find('/');
    // Without a slash, `slash + 1` would wrap to 0 and the whole text would be parsed as the
    // denominator.
    ASSERT_NE(slash, std::string::npos);
    const size_t want_slash = std::string(c.rate).find('/');
    const double got = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
    const double want = std::stod(std::string(c.rate).substr(0, want_slash)) /
                        std::stod(std::string(c.rate).substr(want_slash + 1));
    // The tolerance only absorbs rounding: a dwScale of 33361 instead of 33360 would already shift
    // the rate by about 0.0009.
    EXPECT_NEAR(got, want, 1e-9);
  }
}

}  // namespace
}  // namespace capture_test

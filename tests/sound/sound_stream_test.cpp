// Sound streaming on the platform's own software DirectSound with the fast
// clock (every status or cursor read moves time and the cursor by 1 ms), and
// on a scripted fake only for the faults the real one cannot show.
#include "sound/sound_stream.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <mmsystem.h>

#include "engine/movie.h"
#include "tests/sound/fake_sound.h"
#include "tests/sound/reference_sound.h"
#include "tests/support/headless_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The stream under test, as the engine holds one in its movie.
SoundStream stream;

void ResetStream() {
  StopAndReleaseSound(stream);
  stream = SoundStream{};
  currentSoundData = nullptr;
}

// One record written as the engine writes it: the sound pointer the stream
// returns is published before the unlock.
void WriteRecord(const uint8_t* payload, size_t payload_bytes, uint32_t length) {
  const SoundWrite write = WriteSoundRecord(stream, payload, payload_bytes, length);
  currentSoundData = write.sound_data;
  FinishSoundWrite(stream, write);
}

SoundFormat Format(uint32_t length, uint32_t rate, bool stereo, bool sixteen_bit, bool compressed) {
  SoundFormat f;
  f.buffer_length = length;
  f.sample_rate = rate;
  f.stereo = stereo;
  f.sixteen_bit = sixteen_bit;
  f.compressed = compressed;
  return f;
}

using soundtest::ReferenceDecode;

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 3));
  return b;
}

// Bytes [offset, offset + n) of a buffer, read through a lock (which wraps).
Bytes ReadBuffer(IDirectSoundBuffer* buffer, uint32_t offset, uint32_t n) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  Bytes out;
  if (FAILED(buffer->Lock(offset, n, &p1, &n1, &p2, &n2, 0))) return out;
  out.assign(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(p1) + n1);
  if (n2 > 0) out.insert(out.end(), static_cast<uint8_t*>(p2), static_cast<uint8_t*>(p2) + n2);
  (void)buffer->Unlock(p1, 0, p2, 0);
  return out;
}

// Sets every byte of a buffer, as earlier sound would have left it.
void FillBuffer(IDirectSoundBuffer* buffer, uint32_t size, uint8_t value) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0;
  DWORD n2 = 0;
  ASSERT_EQ(buffer->Lock(0, size, &p1, &n1, &p2, &n2, 0), DS_OK);
  ASSERT_EQ(n1, size);
  std::memset(p1, value, n1);
  (void)buffer->Unlock(p1, n1, p2, n2);
}

void Write(const Bytes& payload, uint32_t length) {
  WriteRecord(payload.data(), payload.size(), length);
}

DWORD Status(IDirectSoundBuffer* buffer) {
  DWORD status = 0;
  EXPECT_EQ(buffer->GetStatus(&status), DS_OK);
  return status;
}

DWORD PlayCursor(IDirectSoundBuffer* buffer) {
  DWORD play = 0;
  DWORD write = 0;
  EXPECT_EQ(buffer->GetCurrentPosition(&play, &write), DS_OK);
  return play;
}

class SoundStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetStream();
    ASSERT_EQ(DirectSoundCreate(nullptr, &sound_, nullptr), DS_OK);
  }
  void TearDown() override {
    ResetStream();
    if (sound_ != nullptr) sound_->Release();
  }
  IDirectSoundBuffer* Buffer() const { return stream.buffer; }
  // A 16-bit mono PCM buffer of `size` bytes (size a multiple of 4) at 22050 Hz.
  void CreatePcm16(uint32_t size) {
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(size / 3 * 2 + 2, 22050, false, true, false)));
    ASSERT_EQ(stream.size, size);
  }

  cinerun::testing::HeadlessPlatform platform_;
  IDirectSound* sound_ = nullptr;
};

TEST(SoundBufferBytes, SizesAndRefusals) {
  struct Case {
    uint32_t length;
    uint32_t want;
  };
  const Case kCases[] = {
      {22050, 33072},         // 33075 with the low bits cleared
      {0, 0},        {2, 0},  // 3 clears to 0
      {3, 4},        {4, 4},
      {11184810, 16777212},   // just under 16 MiB
      {11184811, 16777216},   // exactly 16 MiB
      {11184814, 0},          // 16777220: over the cap
      {0xAAAAAAAA, 0},        // near 4 GiB
      {0xAAAAAAAB, 0},        // 2^32 in 32 bits would wrap to 0
      {0xFFFFFFFF, 0},        // wraps in 32 bits to a small size
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(SoundBufferBytes(c.length), c.want);
  }
}

TEST(SoundCreate, DescribesTheBufferTheMovieAsks) {
  struct Case {
    const char* name;
    SoundFormat format;
    DWORD bytes;
    WORD channels, block_align, bits;
    DWORD avg;
  };
  const Case kCases[] = {
      {"16-bit mono compressed", Format(22050, 22050, false, true, true), 33072, 1, 2, 16, 44100},
      {"8-bit stereo", Format(22050, 11025, true, false, false), 33072, 2, 2, 8, 22050},
      {"16-bit stereo", Format(1000, 44100, true, true, false), 1500, 2, 4, 16, 176400},
      {"8-bit mono", Format(8, 8000, false, false, false), 12, 1, 1, 8, 8000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStream();
    FakeSoundBuffer buffer(c.bytes);
    FakeDirectSound sound(&buffer);
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, &sound, c.format));
    EXPECT_EQ(sound.desc.dwSize, 20u);
    EXPECT_EQ(sound.desc.dwFlags, DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME);
    EXPECT_EQ(sound.desc.dwBufferBytes, c.bytes);
    EXPECT_EQ(sound.desc.dwReserved, 0u);
    EXPECT_EQ(sound.wave.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(sound.wave.nChannels, c.channels);
    EXPECT_EQ(sound.wave.nSamplesPerSec, c.format.sample_rate);
    EXPECT_EQ(sound.wave.wBitsPerSample, c.bits);
    EXPECT_EQ(sound.wave.nBlockAlign, c.block_align);
    EXPECT_EQ(sound.wave.nAvgBytesPerSec, c.avg);
    EXPECT_EQ(sound.wave.cbSize, 0);
    EXPECT_EQ(buffer.plays, 0) << "the buffer starts at the first sync with sound, not here";
    ResetStream();
  }
}

TEST_F(SoundStreamTest, RealBufferTakesTheFormatAndSize) {
  ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(22050, 22050, false, true, true)));
  IDirectSoundBuffer* buffer = Buffer();
  ASSERT_NE(buffer, nullptr);
  DSBCAPS caps{};
  caps.dwSize = kDsbCapsSize;
  ASSERT_EQ(buffer->GetCaps(&caps), DS_OK);
  EXPECT_EQ(caps.dwBufferBytes, 33072u);
  EXPECT_EQ(stream.size, 33072u);
  WAVEFORMATEX wave{};
  ASSERT_EQ(buffer->GetFormat(&wave, sizeof wave, nullptr), DS_OK);
  EXPECT_EQ(wave.nSamplesPerSec, 22050u);
  EXPECT_EQ(wave.nAvgBytesPerSec, 44100u);
  EXPECT_EQ(Status(buffer) & DSBSTATUS_PLAYING, 0u);
}

// Refused sizes and rates give false (-4 in the engine) and leave no buffer,
// also when one existed before.
TEST_F(SoundStreamTest, RefusedBuffersLeaveNone) {
  struct Case {
    const char* name;
    SoundFormat format;
  };
  const Case kCases[] = {
      {"length 2: size 0", Format(2, 22050, false, true, false)},
      {"length wrapping 32 bits", Format(0xAAAAAAAB, 22050, false, true, false)},
      {"about 4 GiB", Format(0xAAAAAAAA, 22050, false, true, false)},
      {"rate 0", Format(22050, 0, false, true, false)},
      {"rate 99", Format(22050, 99, false, false, false)},
      {"rate 100001", Format(22050, 100001, false, false, false)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(1000, 22050, false, true, false)));
    ASSERT_NE(Buffer(), nullptr);
    EXPECT_FALSE(CreateMovieSoundBuffer(stream, sound_, c.format));
    EXPECT_EQ(Buffer(), nullptr);
    EXPECT_EQ(SyncSound(stream), SoundClockRestart::kNone);
  }
}

TEST(SoundCreate, CapsFailingOrOutOfRangeReleasesTheBuffer) {
  struct Case {
    const char* name;
    HRESULT result;
    uint32_t caps_bytes;
  };
  const Case kCases[] = {
      {"GetCaps fails", DSERR_GENERIC, 1500},
      {"reports 0", DS_OK, 0},
      {"reports 3", DS_OK, 3},
      {"reports over 16 MiB", DS_OK, (16u << 20) + 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStream();
    FakeSoundBuffer buffer(1500);
    buffer.caps_result = c.result;
    buffer.caps_bytes = c.caps_bytes;
    FakeDirectSound sound(&buffer);
    EXPECT_FALSE(CreateMovieSoundBuffer(stream, &sound, Format(1000, 22050, false, true, false)));
    EXPECT_EQ(buffer.releases, 1);
    EXPECT_EQ(stream.buffer, nullptr);
  }
}

TEST(SoundCreate, NewBufferReplacesTheOldAndEmptiesTheRing) {
  ResetStream();
  FakeSoundBuffer first(1500);
  FakeSoundBuffer second(3000);
  FakeDirectSound sound_first(&first);
  FakeDirectSound sound_second(&second);
  ASSERT_TRUE(CreateMovieSoundBuffer(stream, &sound_first, Format(1000, 22050, false, true, false)));
  const Bytes payload = Pattern(100, 1);
  Write(payload, 100);
  Write(payload, 100);
  first.status = DSBSTATUS_PLAYING;
  ASSERT_TRUE(CreateMovieSoundBuffer(stream, &sound_second, Format(2000, 22050, false, true, false)));
  EXPECT_EQ(first.stops, 1);
  EXPECT_EQ(first.releases, 1);
  const SoundStream view = stream;
  EXPECT_EQ(view.buffer, &second);
  EXPECT_EQ(view.size, 3000u);
  EXPECT_EQ(view.write_offset, 0u);
  EXPECT_EQ(view.ring_write, 0u);
  EXPECT_EQ(view.ring_read, 0u);
  for (uint32_t slot : view.ring) EXPECT_EQ(slot, 0u);
  StopAndReleaseSound(stream);
  EXPECT_EQ(second.releases, 1);
  EXPECT_EQ(stream.buffer, nullptr);
}

TEST(SoundWithoutDevice, PlaysSilentlyWithoutResults) {
  ResetStream();
  EXPECT_TRUE(CreateMovieSoundBuffer(stream, nullptr, Format(22050, 22050, false, true, false)));
  EXPECT_EQ(stream.buffer, nullptr);
  const Bytes payload = Pattern(10, 3);
  Write(payload, 10);
  EXPECT_EQ(currentSoundData, payload.data());
  EXPECT_EQ(stream.last_length, 10u);
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kNone);
  WriteRecord(nullptr, 0, 10);
  EXPECT_EQ(currentSoundData, nullptr);
}

TEST_F(SoundStreamTest, PcmRecordsGoAtTheWriteOffsetInTurn) {
  CreatePcm16(400);
  const Bytes a = Pattern(150, 1);
  const Bytes b = Pattern(150, 2);
  const Bytes c = Pattern(150, 3);
  Write(a, 150);
  Write(b, 150);
  EXPECT_EQ(currentSoundData, b.data());
  Write(c, 150);  // 300..400 then 0..50
  const SoundStream view = stream;
  EXPECT_EQ(view.write_offset, 50u);
  EXPECT_EQ(view.ring_write, 3u);
  EXPECT_EQ(view.ring[0], 0u);
  EXPECT_EQ(view.ring[1], 150u);
  EXPECT_EQ(view.ring[2], 300u);
  EXPECT_EQ(view.last_length, 150u);
  EXPECT_EQ(ReadBuffer(Buffer(), 150, 150), b);
  EXPECT_EQ(ReadBuffer(Buffer(), 300, 150), c);
}

// A compressed record whose lock passes the end of the buffer decodes on
// across both regions with the predictor carried; W becomes part 2's size.
// The odd and half-pair splits are the ones where subtracting the initial
// sample's bytes from part 1 alone would underflow.
TEST_F(SoundStreamTest, CompressedRecordWrapsWithThePredictorCarried) {
  struct Case {
    const char* name;
    bool stereo;
    uint32_t lead_length;  // sound before the record, to put W where the split falls
    uint32_t length;
    uint32_t want_write_offset;
  };
  const Case kCases[] = {
      {"mono, split between samples", false, 300, 150, 50},
      {"mono, one byte in part 1", false, 399, 100, 99},
      {"mono, odd length in part 2", false, 395, 11, 6},
      {"stereo, one sample of the pair in part 1", true, 398, 100, 98},
      {"stereo, three bytes in part 1", true, 397, 102, 99},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStream();
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(268, 22050, c.stereo, true, true)));
    ASSERT_EQ(stream.size, 400u);
    const uint32_t channels = c.stereo ? 2 : 1;
    const Bytes lead = Pattern(c.lead_length / 2 + 2, 7);
    Write(lead, c.lead_length);
    ASSERT_EQ(stream.write_offset, c.lead_length);
    const Bytes payload = Pattern(c.length / 2 + 2, 9);
    const Bytes before = ReadBuffer(Buffer(), c.lead_length, c.length);
    Write(payload, c.length);
    EXPECT_EQ(stream.write_offset, c.want_write_offset);
    EXPECT_EQ(stream.ring[1], c.lead_length);
    Bytes want = ReferenceDecode(payload, c.length, channels);
    // Bytes past the last whole sample or pair keep what they held.
    want.insert(want.end(), before.begin() + want.size(), before.end());
    EXPECT_EQ(ReadBuffer(Buffer(), c.lead_length, c.length), want);
  }
}

TEST_F(SoundStreamTest, SilenceLevelsFor8And16Bit) {
  for (bool sixteen_bit : {false, true}) {
    SCOPED_TRACE(sixteen_bit ? "16-bit" : "8-bit");
    ResetStream();
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(134, 22050, false, sixteen_bit, false)));
    ASSERT_EQ(stream.size, 200u);
    const Bytes noise(100, 0x11);
    Write(noise, 100);
    Write(noise, 100);
    ASSERT_EQ(ReadBuffer(Buffer(), 0, 100), noise);
    WriteRecord(nullptr, 0, 100);
    EXPECT_EQ(currentSoundData, nullptr);
    EXPECT_EQ(ReadBuffer(Buffer(), 0, 100), Bytes(100, sixteen_bit ? 0x00 : 0x80));
    EXPECT_EQ(stream.ring[2], 0u);
    EXPECT_EQ(stream.write_offset, 100u);
  }
}

TEST_F(SoundStreamTest, FullRingDropsTheRecordButTakesItsPayload) {
  CreatePcm16(4000);
  const Bytes small = Pattern(4, 5);
  for (int i = 0; i < 59; ++i) Write(small, 4);
  const SoundStream full = stream;
  ASSERT_EQ(full.ring_write, 59u);
  ASSERT_EQ(full.ring_read, 0u);
  ASSERT_EQ(full.write_offset, 236u);
  const Bytes before = ReadBuffer(Buffer(), 236, 8);
  const Bytes dropped = Pattern(8, 6);
  Write(dropped, 8);
  EXPECT_EQ(currentSoundData, dropped.data());
  const SoundStream after = stream;
  EXPECT_EQ(after.last_length, 8u);
  EXPECT_EQ(after.ring_write, 59u);
  EXPECT_EQ(after.write_offset, 236u);
  EXPECT_EQ(std::memcmp(after.ring, full.ring, sizeof full.ring), 0);
  EXPECT_EQ(ReadBuffer(Buffer(), 236, 8), before);
}

// Records that cannot be written are dropped whole: the buffer, W and the
// ring stay, while currentSoundData and the last length still follow.
TEST_F(SoundStreamTest, UnwritableRecordsAreDropped) {
  struct Case {
    const char* name;
    bool compressed, stereo;
    size_t payload_bytes;
    uint32_t length;
    bool written;
  };
  const Case kCases[] = {
      {"pcm record of 6 bytes claiming 60000", false, false, 0, 60000, false},
      {"pcm one byte short", false, false, 99, 100, false},
      {"pcm exactly long enough", false, false, 100, 100, true},
      {"mono compressed one byte short", true, false, 5, 10, false},
      {"mono compressed exactly", true, false, 6, 10, true},
      {"stereo compressed one byte short", true, true, 6, 10, false},
      {"stereo compressed exactly", true, true, 7, 10, true},
      {"length 0: Lock refuses", false, false, 10, 0, false},
      {"longer than the buffer: Lock refuses", false, false, 500, 404, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStream();
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(268, 22050, c.stereo, true, c.compressed)));
    const Bytes lead = Pattern(c.compressed ? 12 : 20, 1);
    Write(lead, 20);
    const Bytes before = ReadBuffer(Buffer(), 20, 100);
    const Bytes payload = Pattern(c.payload_bytes == 0 ? 1 : c.payload_bytes, 2);
    WriteRecord(payload.data(), c.payload_bytes, c.length);
    EXPECT_EQ(currentSoundData, payload.data());
    const SoundStream view = stream;
    EXPECT_EQ(view.last_length, c.length);
    EXPECT_EQ(view.ring_write, c.written ? 2u : 1u);
    EXPECT_EQ(view.write_offset, c.written ? 20u + c.length : 20u);
    if (!c.written) {
      EXPECT_EQ(ReadBuffer(Buffer(), 20, 100), before);
    }
  }
}

// Left open by the format, defined here: delta-coded sound in an 8-bit
// buffer is written as 16-bit samples, byte for byte; delta coding leaves a
// trailing partial sample untouched, PCM and silence fill every byte.
TEST_F(SoundStreamTest, OddLengthsAndDeltaCodingIn8BitBuffers) {
  struct Case {
    const char* name;
    bool sixteen_bit, compressed;
    uint32_t length;
    Bytes payload;
    Bytes want;  // 0x11 marks a byte left as the earlier sound had it
  };
  const Case kCases[] = {
      {"8-bit buffer, compressed", false, true, 6, {0x00, 0x10, 0x01, 0xFF},
       {0x00, 0x10, 0x01, 0x10, 0x00, 0x10}},
      {"8-bit buffer, compressed, odd", false, true, 5, {0xFE, 0xFF, 0x05},
       {0xFE, 0xFF, 0x03, 0x00, 0x11}},
      {"16-bit buffer, compressed, odd", true, true, 3, {0x34, 0x12}, {0x34, 0x12, 0x11}},
      {"16-bit buffer, pcm, odd", true, false, 3, {1, 2, 3}, {1, 2, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStream();
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(134, 22050, false, c.sixteen_bit, c.compressed)));
    FillBuffer(Buffer(), 200, 0x11);
    Write(c.payload, c.length);
    EXPECT_EQ(ReadBuffer(Buffer(), 0, c.length), c.want);
    EXPECT_EQ(stream.write_offset, c.length);
  }
}

// 16-bit mono at 22050 Hz: 44.1 bytes per millisecond. A record is 1470
// samples (2940 bytes), a frame of about 67 ms; the buffer holds one second.
constexpr uint32_t kRecord = 2940;
constexpr uint32_t kSecondBytes = 44100;

class SoundSync : public SoundStreamTest {
 protected:
  void SetUp() override {
    SoundStreamTest::SetUp();
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, sound_, Format(29400, 22050, false, true, false)));
    ASSERT_EQ(stream.size, kSecondBytes);
  }
  void WriteRecords(int count) {
    for (int i = 0; i < count; ++i) Write(payload_, kRecord);
  }
  const Bytes payload_ = Pattern(kRecord, 4);
};

TEST_F(SoundSync, NothingWrittenNothingStarts) {
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kNone);
  EXPECT_EQ(Status(Buffer()) & DSBSTATUS_PLAYING, 0u);
  EXPECT_EQ(stream.ring_read, 0u) << "an empty ring is not advanced";
}

TEST_F(SoundSync, FirstSyncWithSoundStartsTheBufferAtItsRecord) {
  WriteRecords(2);
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kStarted);
  EXPECT_NE(Status(Buffer()) & DSBSTATUS_PLAYING, 0u);
  EXPECT_LT(PlayCursor(Buffer()), 5 * 45u) << "started at offset 0, a few observed ms ago";
  EXPECT_EQ(stream.ring_read, 1u);
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kNone) << "already playing: no second start";
  EXPECT_EQ(stream.ring_read, 2u);
}

// The video waits at a frame until the play cursor has passed the sound of
// the frame before it: X = S - last length.
TEST_F(SoundSync, VideoWaitsUntilTheCursorReachesTheFrame) {
  WriteRecords(4);
  ASSERT_EQ(SyncSound(stream), SoundClockRestart::kStarted);  // S = 0
  ASSERT_EQ(SyncSound(stream), SoundClockRestart::kNone);     // S = 2940, X = 0: passed
  const DWORD began = timeGetTime();
  const DWORD cursor_before = PlayCursor(Buffer());
  ASSERT_LT(cursor_before, kRecord);
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kAfterCatchUp);  // S = 5880, X = 2940
  const DWORD cursor_after = PlayCursor(Buffer());
  const DWORD waited = timeGetTime() - began;
  EXPECT_GE(cursor_after, kRecord);
  EXPECT_LT(cursor_after, kRecord + 10 * 45u) << "the wait ends as the cursor gets there";
  EXPECT_GE(waited, (kRecord - cursor_before) / 45);
  EXPECT_NE(Status(Buffer()) & DSBSTATUS_PLAYING, 0u) << "a record still ahead of the frame's";
}

// With nothing written past the frame's sound the buffer is stopped; it is
// not restarted in the same step (the status read before the stop rules),
// but by the next sync that finds the frame's sound ahead of the cursor.
TEST_F(SoundSync, RunDryStopsAndALaterFrameRestarts) {
  WriteRecords(1);
  ASSERT_EQ(SyncSound(stream), SoundClockRestart::kStarted);
  // The ring is now empty: S is the zeroed slot 1, so Y = 0 + 2940 = W.
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kNone);
  EXPECT_EQ(Status(Buffer()) & DSBSTATUS_PLAYING, 0u);
  const DWORD stopped_at = PlayCursor(Buffer());
  ASSERT_LT(stopped_at, kRecord);
  EXPECT_EQ(stream.ring_read, 1u);
  WriteRecords(2);
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kStarted);
  EXPECT_NE(Status(Buffer()) & DSBSTATUS_PLAYING, 0u);
  const DWORD restarted = PlayCursor(Buffer());
  EXPECT_GE(restarted, kRecord);
  EXPECT_LT(restarted, kRecord + 5 * 45u) << "restarted at the frame's sound";
}

// The frame's record is the last one written (Y = W): the buffer stops, and
// although S still lies ahead of the cursor, the step does not start it again.
TEST_F(SoundSync, StopIsNotUndoneInTheSameStep) {
  WriteRecords(2);
  ASSERT_EQ(SyncSound(stream), SoundClockRestart::kStarted);
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kNone);  // S = 2940, Y = 5880 = W
  EXPECT_EQ(Status(Buffer()) & DSBSTATUS_PLAYING, 0u);
  EXPECT_LT(PlayCursor(Buffer()), kRecord);
  EXPECT_EQ(stream.ring_read, 2u);
}

TEST_F(SoundSync, PauseStopsAndTheNextFrameRestarts) {
  WriteRecords(3);
  ASSERT_EQ(SyncSound(stream), SoundClockRestart::kStarted);
  PauseSound(stream);
  EXPECT_EQ(Status(Buffer()) & DSBSTATUS_PLAYING, 0u);
  EXPECT_NE(Buffer(), nullptr);
  EXPECT_EQ(SyncSound(stream), SoundClockRestart::kStarted);  // S = 2940, ahead of the cursor
  EXPECT_GE(PlayCursor(Buffer()), kRecord);
}

// Steady playback with three frames of sound ahead: one record and one sync
// per frame keep the buffer playing, the video never waits by more than a
// frame, and the platform sees no stale byte played.
TEST_F(SoundSync, SteadyFramesKeepPlaying) {
  constexpr DWORD kFrameMs = 67;  // 2940 bytes at 44.1 per ms is 66.7 ms
  WriteRecords(3);
  ASSERT_EQ(SyncSound(stream), SoundClockRestart::kStarted);
  DWORD due = timeGetTime();
  const auto totals_before = cinerun::testing::SoundTotalsSoFar();
  for (int frame = 1; frame < 40; ++frame) {
    SCOPED_TRACE(frame);
    due += kFrameMs;
    (void)TimeWaitUntil(due);
    WriteRecords(1);
    const DWORD before = timeGetTime();
    const SoundClockRestart restart = SyncSound(stream);
    EXPECT_NE(restart, SoundClockRestart::kStarted);
    EXPECT_LE(timeGetTime() - before, kFrameMs);
    EXPECT_NE(Status(Buffer()) & DSBSTATUS_PLAYING, 0u);
    if (restart == SoundClockRestart::kAfterCatchUp) due = timeGetTime();
  }
  EXPECT_EQ(cinerun::testing::SoundTotalsSoFar().underruns, totals_before.underruns);
}

// A device that stops consuming holds the cursor; the wait then ends after
// one buffer period of clock time (at once when the rate gives no period),
// and after 10 000 ms at the most, however long the period.
TEST(SoundSyncBound, StuckCursorEndsTheWait) {
  struct Case {
    const char* name;
    uint32_t requested_length, buffer_bytes;
    uint32_t rate;
    DWORD min_ms, max_ms;
  };
  const Case kCases[] = {
      // 4000 bytes of 16-bit mono: 90.7 ms at 22050 Hz.
      {"22050 Hz", 2667, 4000, 22050, 90, 100},
      {"rate 0", 2667, 4000, 0, 0, 5},
      // 16 MiB less 4 bytes at 200 bytes a second: a period of 23 hours.
      {"100 Hz and a buffer near 16 MiB", 11184810, 16777212, 100, 10000, 10010},
  };
  const cinerun::testing::HeadlessPlatform platform;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStream();
    ASSERT_EQ(SoundBufferBytes(c.requested_length), c.buffer_bytes);
    FakeSoundBuffer buffer(c.buffer_bytes);
    FakeDirectSound sound(&buffer);
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, &sound, Format(c.requested_length, c.rate, false, true, false)));
    const Bytes payload = Pattern(500, 1);
    for (int i = 0; i < 3; ++i) Write(payload, 500);
    buffer.status = DSBSTATUS_PLAYING;
    buffer.play_cursor = 0;
    ASSERT_EQ(SyncSound(stream), SoundClockRestart::kNone);  // S = 0: X = 3500, not ahead
    const DWORD began = timeGetTime();
    EXPECT_EQ(SyncSound(stream), SoundClockRestart::kAfterCatchUp);  // S = 500, X = 0: stuck
    const DWORD waited = timeGetTime() - began;
    EXPECT_GE(waited, c.min_ms);
    EXPECT_LE(waited, c.max_ms);
    ResetStream();
  }
}

// Lock regions that do not match the request are not written into.
TEST(SoundWriteFake, MismatchedLockRegionsDropTheRecord) {
  struct Case {
    const char* name;
    DWORD n1, n2;
  };
  const Case kCases[] = {
      {"short of the request", 50, 0},
      {"longer than the request", 100, 10},
      {"part 1 past the end of the buffer", 100, 0},
      {"part 2 without a full part 1", 40, 60},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetStream();
    FakeSoundBuffer buffer(1000);
    FakeDirectSound sound(&buffer);
    ASSERT_TRUE(CreateMovieSoundBuffer(stream, &sound, Format(667, 22050, false, true, false)));
    const Bytes lead = Pattern(940, 1);
    Write(lead, 940);
    ASSERT_EQ(stream.write_offset, 940u);
    const std::vector<uint8_t> before = buffer.memory;
    buffer.lie_about_lengths = true;
    buffer.lied_n1 = c.n1;
    buffer.lied_n2 = c.n2;
    const Bytes payload = Pattern(100, 2);
    Write(payload, 100);
    EXPECT_EQ(buffer.memory, before);
    EXPECT_EQ(buffer.unlocked_n1, 0u);
    EXPECT_EQ(buffer.unlocked_n2, 0u);
    EXPECT_EQ(stream.write_offset, 940u);
    EXPECT_EQ(stream.ring_write, 1u);
    ResetStream();
  }
}

}  // namespace

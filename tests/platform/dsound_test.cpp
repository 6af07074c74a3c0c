// The software DirectSound: buffer creation limits, Lock regions, the play
// cursor following the fast clock, underrun records, controls.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dsound.h>

#include "tests/support/headless_test.h"

namespace {

using cinerun::testing::FaultPoint;
using cinerun::testing::HeadlessPlatform;

// Derives the block align and byte rate from the other fields, so the format is consistent with
// itself: 22050 Hz, 2 channels and 16 bits give 2 * 16 / 8 = 4 bytes per frame and 88200 bytes per
// second. Cases that need a contradictory format alter the result through Changed.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Fixture that gives each test its own platform and device. The tests set the fake clock outright
// and then compute the cursor or byte count exactly, so an added or removed cursor or status call
// shifts the numbers that follow it.
class DirectSoundTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DirectSoundCreate(nullptr, &ds_, nullptr), DS_OK); }
  // Runs even when the assertion in SetUp fails, which is when ds_ can still be null.
  void TearDown() override {
    if (ds_ != nullptr) ds_->Release();
  }

  // Asks for the frequency, pan and volume controls, so tests that use them need no descriptor of
  // their own. The caller owns the returned buffer and must release it. A failed creation is
  // reported with EXPECT because ASSERT cannot be used in a function that returns a value.
  IDirectSoundBuffer* MakeBuffer(DWORD bytes, WAVEFORMATEX format) {
    DSBUFFERDESC desc{};
    desc.dwSize = kDsBufferDescSize;
    desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = bytes;
    // Points at the by-value parameter, which lives until MakeBuffer returns and so covers the
    // creation call.
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    return b;
  }

  // Writes `bytes` (wrapping) at `offset` through Lock and Unlock.
  static void Write(IDirectSoundBuffer* b, DWORD offset, const std::vector<uint8_t>& bytes) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // ASSERT needs a void function and leaves just this helper when it fails; the calling test
    // carries on.
    ASSERT_EQ(b->Lock(offset, static_cast<DWORD>(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
    // The two regions together must cover the request exactly. In a 1000-byte buffer, 300 bytes at
    // 850 split into 150 up to the end and 150 from the start.
    ASSERT_EQ(n1 + n2, bytes.size());
    std::memcpy(p1, bytes.data(), n1);
    // The second region is empty when the write does not reach the end, and its pointer is then
    // null, so the copy is skipped.
    if (n2 > 0) std::memcpy(p2, bytes.data() + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }

  // Reading the cursor is not passive: each call moves the fake clock by one millisecond, so a
  // playing buffer is seen one millisecond later than the time last set. The preset values make an
  // output that was left unwritten show up, and the write cursor is expected to equal the play
  // cursor.
  static DWORD PlayCursor(IDirectSoundBuffer* b) {
    DWORD play = 0xFFFFFFFF;
    DWORD write = 0xFFFFFFFF;
    EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    EXPECT_EQ(play, write);
    return play;
  }

  HeadlessPlatform platform_;
  IDirectSound* ds_ = nullptr;
};

// One creation attempt. desc_size goes into dwSize as given, so a row can present a wrong
// structure size, and null_format drops the format pointer while the format field stays filled.
struct CreateCase {
  const char* name;
  DWORD size;
  DWORD desc_size;
  DWORD flags;
  bool null_format;
  WAVEFORMATEX format;
  HRESULT want;
};

// Works on its own copy, so stereo16 stays intact for the other rows. The lambdas passed in
// capture nothing, which lets them convert to a plain function pointer.
WAVEFORMATEX Changed(WAVEFORMATEX f, void (*change)(WAVEFORMATEX&)) {
  change(f);
  return f;
}

// Most rows change one thing from a valid request, so a refusal points at that one limit. Both
// sides of a bound are tried: 3 and 4 bytes, 16 MiB and 4 bytes more, rates 99 and 100, 100000 and
// 100001.
TEST_F(DirectSoundTest, CreateSoundBufferLimits) {
  const WAVEFORMATEX stereo16 = Pcm(22050, 2, 16);
  const CreateCase kCases[] = {
      {"movie buffer", 66148, 20, 0, false, stereo16, DS_OK},
      {"smallest", 4, 20, 0, false, stereo16, DS_OK},
      {"below the smallest", 3, 20, 0, false, stereo16, DSERR_INVALIDPARAM},
      {"zero bytes", 0, 20, 0, false, stereo16, DSERR_INVALIDPARAM},
      {"16 MiB", 16u << 20, 20, 0, false, stereo16, DS_OK},
      {"above 16 MiB", (16u << 20) + 4, 20, 0, false, stereo16, DSERR_INVALIDPARAM},
      {"wrapped 32-bit size", 0xFFFFFFFCu, 20, 0, false, stereo16, DSERR_INVALIDPARAM},
      {"rate 0", 1024, 20, 0, false, Pcm(0, 1, 8), DSERR_INVALIDPARAM},
      {"rate 99", 1024, 20, 0, false, Pcm(99, 1, 8), DSERR_INVALIDPARAM},
      {"rate 100", 1024, 20, 0, false, Pcm(100, 1, 8), DS_OK},
      {"rate 100000", 1024, 20, 0, false, Pcm(100000, 2, 16), DS_OK},
      {"rate 100001", 1024, 20, 0, false, Pcm(100001, 1, 8), DSERR_INVALIDPARAM},
      {"8-bit mono", 1024, 20, 0, false, Pcm(11025, 1, 8), DS_OK},
      {"not PCM", 1024, 20, 0, false, Changed(stereo16, [](WAVEFORMATEX& f) { f.wFormatTag = 2; }), DSERR_BADFORMAT},
      {"three channels", 1024, 20, 0, false, Pcm(22050, 3, 16), DSERR_BADFORMAT},
      {"12-bit", 1024, 20, 0, false, Pcm(22050, 1, 12), DSERR_BADFORMAT},
      {"block align wrong", 1024, 20, 0, false, Changed(stereo16, [](WAVEFORMATEX& f) { f.nBlockAlign = 2; }),
       DSERR_BADFORMAT},
      {"bytes per second wrong", 1024, 20, 0, false,
       Changed(stereo16, [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 22050; }), DSERR_BADFORMAT},
      {"dwSize of the 64-bit struct", 1024, static_cast<DWORD>(sizeof(DSBUFFERDESC)), 0, false, stereo16,
       sizeof(DSBUFFERDESC) == kDsBufferDescSize ? DS_OK : DSERR_INVALIDPARAM},
      {"no format", 1024, 20, 0, true, stereo16, DSERR_INVALIDPARAM},
      {"primary buffer", 0, 20, DSBCAPS_PRIMARYBUFFER, true, stereo16, DSERR_UNSUPPORTED},
  };
  for (const CreateCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per row gives the descriptor a format it can point to, and the silence check
    // below reads the sample size from it.
    WAVEFORMATEX format = c.format;
    DSBUFFERDESC desc{};
    desc.dwSize = c.desc_size;
    desc.dwFlags = c.flags | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = c.size;
    desc.lpwfxFormat = c.null_format ? nullptr : &format;
    // Starts as a non-null junk pointer that is never dereferenced, so the null check after a
    // refusal proves that the call cleared it.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(this);
    ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), c.want);
    if (c.want != DS_OK) {
      EXPECT_EQ(b, nullptr);
      continue;
    }
    DSBCAPS caps{};
    caps.dwSize = kDsbCapsSize;
    ASSERT_EQ(b->GetCaps(&caps), DS_OK);
    EXPECT_EQ(caps.dwBufferBytes, c.size);
    EXPECT_EQ(caps.dwSize, kDsbCapsSize);
    // A new buffer holds silence of its format.
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(b->Lock(0, c.size, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    // 8-bit PCM is unsigned with its midpoint at 0x80, while 16-bit PCM is signed and rests at
    // zero.
    const uint8_t silence = format.wBitsPerSample == 8 ? 0x80 : 0x00;
    const auto* bytes = static_cast<const uint8_t*>(p1);
    EXPECT_EQ(bytes[0], silence);
    EXPECT_EQ(bytes[n1 - 1], silence);
    // The lock was for reading, so zero bytes are reported as written.
    ASSERT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK);
    EXPECT_EQ(b->Release(), 0u);
  }
}

// The size tag must match exactly: smaller and larger values are both refused.
TEST_F(DirectSoundTest, GetCapsChecksItsSizeTag) {
  IDirectSoundBuffer* b = MakeBuffer(4096, Pcm(22050, 1, 16));
  const DWORD kSizes[] = {0, 16, 24, kDsbCapsSize};
  for (DWORD size : kSizes) {
    SCOPED_TRACE(size);
    DSBCAPS caps{};
    caps.dwSize = size;
    EXPECT_EQ(b->GetCaps(&caps), size == kDsbCapsSize ? DS_OK : DSERR_INVALIDPARAM);
  }
  // Armed after the size loop so that those calls are not hit. The tag below is valid, so E_FAIL
  // can come only from the injected fault.
  cinerun::testing::FailCalls(FaultPoint::kBufferGetCaps);
  DSBCAPS caps{};
  caps.dwSize = kDsbCapsSize;
  EXPECT_EQ(b->GetCaps(&caps), E_FAIL);
  b->Release();
}

// One Lock request. With second_out false, both outputs for the second region are passed as null;
// want1 and want2 are the expected lengths of the two regions.
struct LockCase {
  const char* name;
  DWORD offset, bytes;
  bool second_out;
  HRESULT want;
  DWORD want1, want2;
};

// A request may start anywhere inside the buffer and be as long as the whole buffer. At offset 900
// of 1000, 200 bytes give 100 up to the end and 100 from the start. If such a request has nowhere
// to return the second region, it is refused rather than shortened.
TEST_F(DirectSoundTest, LockGivesOneOrTwoRegions) {
  IDirectSoundBuffer* b = MakeBuffer(1000, Pcm(8000, 1, 8));
  const LockCase kCases[] = {
      {"whole", 0, 1000, true, DS_OK, 1000, 0},
      {"inside", 100, 200, true, DS_OK, 200, 0},
      {"up to the end", 800, 200, true, DS_OK, 200, 0},
      {"wrapping", 900, 200, true, DS_OK, 100, 100},
      {"wrapping by one", 999, 2, true, DS_OK, 1, 1},
      {"whole from the middle", 500, 1000, true, DS_OK, 500, 500},
      {"zero bytes", 0, 0, true, DSERR_INVALIDPARAM, 0, 0},
      {"more than the buffer", 0, 1001, true, DSERR_INVALIDPARAM, 0, 0},
      {"offset at the end", 1000, 1, true, DSERR_INVALIDPARAM, 0, 0},
      {"wrap without a second region", 900, 200, false, DSERR_INVALIDPARAM, 0, 0},
  };
  for (const LockCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Junk presets: a null pointer or a right length afterwards must have been written by Lock.
    void* p1 = this;
    void* p2 = this;
    DWORD n1 = 77;
    DWORD n2 = 77;
    ASSERT_EQ(b->Lock(c.offset, c.bytes, &p1, &n1, c.second_out ? &p2 : nullptr, c.second_out ? &n2 : nullptr, 0),
              c.want);
    if (c.want != DS_OK) {
      EXPECT_EQ(p1, nullptr);
      continue;
    }
    EXPECT_EQ(n1, c.want1);
    EXPECT_EQ(n2, c.want2);
    if (c.want2 == 0) {
      // An unused second region comes back as an explicit null, which can be passed straight on to
      // Unlock.
      EXPECT_EQ(p2, nullptr);
    } else {
      // The second region starts at offset 0, where a lock at 0 starts.
      void* q1 = nullptr;
      DWORD m1 = 0;
      ASSERT_EQ(b->Lock(0, 1, &q1, &m1, nullptr, nullptr, 0), DS_OK);
      EXPECT_EQ(p2, q1);
      // The first region lies at the requested distance from the start of the buffer, so both
      // regions are views of the same memory.
      EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(q1), static_cast<ptrdiff_t>(c.offset));
      b->Unlock(q1, 0, nullptr, 0);
    }
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }
  b->Release();
}

TEST_F(DirectSoundTest, WrittenBytesStayAtTheirOffsets) {
  IDirectSoundBuffer* b = MakeBuffer(1000, Pcm(8000, 1, 8));
  std::vector<uint8_t> bytes(300);
  // Neighbouring values differ, and the sequence repeats only after 256 bytes, so data shifted by
  // a few bytes would not match. Byte 150, the first after the wrap, is 150 * 7 + 1 = 1051, stored
  // as 27 at offset 0.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  Write(b, 850, bytes);
  void* p1 = nullptr;
  DWORD n1 = 0;
  ASSERT_EQ(b->Lock(0, 1000, &p1, &n1, nullptr, nullptr, 0), DS_OK);
  const auto* all = static_cast<const uint8_t*>(p1);
  for (size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(all[(850 + i) % 1000], bytes[i]) << i;
  // The write covers [850, 1000) and [0, 150), so offset 500 must still hold 8-bit silence.
  EXPECT_EQ(all[500], 0x80);
  // Regions that are not the buffer's are refused.
  uint8_t outside[4] = {};
  EXPECT_EQ(b->Unlock(outside, 4, nullptr, 0), DSERR_INVALIDPARAM);
  // Starts inside the buffer but ends at 990 + 11 = 1001, one byte too far.
  EXPECT_EQ(b->Unlock(static_cast<uint8_t*>(p1) + 990, 11, nullptr, 0), DSERR_INVALIDPARAM);
  // The two refused calls must not have ended the lock: the right region is still accepted.
  EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
  b->Release();
}

// The expected cursor is computed from the total time since Play, not by adding up steps, so
// rounding does not build up. After 20 ms it is 441 frames, or 1764 bytes, where 20 rounded steps
// of 88 bytes would give 1760.
TEST_F(DirectSoundTest, CursorFollowsTheFastClock) {
  // 22050 Hz 16-bit stereo: 88.2 bytes per millisecond, in whole 4-byte frames.
  const DWORD kSize = 8820;
  IDirectSoundBuffer* b = MakeBuffer(kSize, Pcm(22050, 2, 16));
  cinerun::testing::SetClock(5000);
  DWORD status = 1;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(PlayCursor(b), 0u) << "a stopped buffer does not move";

  // Taken after the status and cursor reads above, which also moved the clock; Play has to start
  // from this same time for the formula to hold.
  const uint32_t start = cinerun::testing::ClockTime();
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  for (uint64_t call = 1; call <= 150; ++call) {
    // Each observation moves the clock by one millisecond.
    const DWORD cursor = PlayCursor(b);
    ASSERT_EQ(cinerun::testing::ClockTime(), start + call);
    // The division comes before the multiplication by 4 so that part frames are dropped: one
    // millisecond is 22.05 frames, giving 22 * 4 = 88 bytes.
    ASSERT_EQ(cursor, (call * 22050 / 1000 * 4) % kSize) << call;
  }
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

  // A jump of the clock wraps the cursor.
  cinerun::testing::SetClock(start + 1000);
  // The read itself adds one millisecond to the 1000 set above. That makes 22072 frames or 88288
  // bytes, which is ten laps and 88 bytes.
  const uint64_t ms = 1001;
  EXPECT_EQ(PlayCursor(b), (ms * 22050 / 1000 * 4) % kSize);

  // Stopped, the cursor stays put while time goes on; Play continues from it.
  ASSERT_EQ(b->Stop(), DS_OK);
  // Read after Stop, so time that passed before the stop is already included.
  const DWORD stopped_at = PlayCursor(b);
  cinerun::testing::SetClock(start + 5000);
  EXPECT_EQ(PlayCursor(b), stopped_at);
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);

  // Valid positions end one byte below the buffer size, so the size itself is refused.
  EXPECT_EQ(b->SetCurrentPosition(kSize), DSERR_INVALIDPARAM);
  ASSERT_EQ(b->SetCurrentPosition(400), DS_OK);
  EXPECT_EQ(PlayCursor(b), 400u);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(PlayCursor(b), 400u + 88u);  // one millisecond: 22 frames

  // The recorded cursors are the ones the caller saw.
  const std::vector<uint32_t> seen = cinerun::testing::PlayCursors(1);
  ASSERT_GE(seen.size(), 150u);
  EXPECT_EQ(seen[1], 0u);
  EXPECT_EQ(seen[2], 22u * 4);
  b->Release();
}

// A buffer played without looping ends by itself and goes back to offset 0.
TEST_F(DirectSoundTest, WithoutLoopingPlayStopsAtTheEnd) {
  IDirectSoundBuffer* b = MakeBuffer(1000, Pcm(1000, 1, 8));  // one byte per millisecond
  cinerun::testing::SetClock(100);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  cinerun::testing::SetClock(600);
  DWORD status = 0;
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  // GetStatus and this read each add a millisecond to 600, so 602 - 100 = 502 bytes have played.
  EXPECT_EQ(PlayCursor(b), 502u);
  cinerun::testing::SetClock(5000);
  // No cursor read comes between the clock jump and this call, so GetStatus has to notice the end
  // of the sound by itself.
  ASSERT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(PlayCursor(b), 0u);
  b->Release();
}

// A byte counts as fresh from the time it is written until it has played once. A stretch of stale
// bytes is one underrun however many reads it spans, so the count and the byte total grow
// separately.
TEST_F(DirectSoundTest, UnderrunsAreRecorded) {
  IDirectSoundBuffer* b = MakeBuffer(1000, Pcm(1000, 1, 8));  // one byte per millisecond
  cinerun::testing::SetClock(0);
  Write(b, 0, std::vector<uint8_t>(100, 0x90));
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  cinerun::testing::SetClock(49);
  EXPECT_EQ(PlayCursor(b), 50u);
  EXPECT_EQ(cinerun::testing::SoundTotalsSoFar().underruns, 0u);

  // The cursor runs 50 bytes past the written data.
  cinerun::testing::SetClock(149);
  EXPECT_EQ(PlayCursor(b), 150u);
  cinerun::testing::SoundTotals totals = cinerun::testing::SoundTotalsSoFar();
  EXPECT_EQ(totals.underruns, 1u);
  // Bytes [0, 100) were written and [100, 150) were not.
  EXPECT_EQ(totals.underrun_bytes, 50u);

  // The same run goes on while nothing is written, and ends once there is.
  cinerun::testing::SetClock(159);
  PlayCursor(b);
  // The cursor is at 160 and the new data covers [170, 370), so the run goes on for ten more bytes
  // and ends at 170.
  Write(b, 170, std::vector<uint8_t>(200, 0x91));
  cinerun::testing::SetClock(359);
  EXPECT_EQ(PlayCursor(b), 360u);
  totals = cinerun::testing::SoundTotalsSoFar();
  EXPECT_EQ(totals.underruns, 1u);
  // The run covered [100, 170). The following 190 bytes up to 360 were fresh and add nothing.
  EXPECT_EQ(totals.underrun_bytes, 70u);
  EXPECT_EQ(totals.bytes_played, 360u);

  // Bytes that have played are stale on the next lap.
  cinerun::testing::SetClock(1099);
  // 1100 bytes in total, one lap and 100. Of the 740 since the last read, the first ten, [360,
  // 370), were still fresh.
  EXPECT_EQ(PlayCursor(b), 100u);
  totals = cinerun::testing::SoundTotalsSoFar();
  EXPECT_EQ(totals.underruns, 2u);
  EXPECT_EQ(totals.underrun_bytes, 70u + 730u);  // [370, 1000) and [0, 100)

  // Several laps in one step (a long time inactive) count every byte.
  cinerun::testing::SetClock(4099);
  EXPECT_EQ(PlayCursor(b), 100u);
  // From 1100 to 4100 is three full laps with nothing written, so 3000 bytes are added even though
  // the cursor ends where it was.
  EXPECT_EQ(cinerun::testing::SoundTotalsSoFar().underrun_bytes, 70u + 730u + 3000u);

  int underrun_events = 0;
  for (const cinerun::testing::SoundEvent& e : cinerun::testing::SoundEvents()) {
    if (e.kind != cinerun::testing::SoundEventKind::kUnderrun) continue;
    ++underrun_events;
    EXPECT_EQ(e.buffer, 1u);
    if (underrun_events == 1) {
      EXPECT_EQ(e.bytes, 70u);
      // The event carries the offset where the run began and its final length, not the cursor at
      // the time it was noticed.
      EXPECT_EQ(e.play_cursor, 100u);
    }
  }
  EXPECT_EQ(underrun_events, 2);
  b->Release();
}

// The call is a plain function pointer, so each row's lambda captures nothing and gets the buffer
// as its argument.
struct ControlCase {
  const char* name;
  HRESULT (*call)(IDirectSoundBuffer*);
  HRESULT want;
};

// The rows share one buffer and run in order, and the values read back afterwards depend on that:
// each refused call follows an accepted one and must leave its setting alone.
TEST_F(DirectSoundTest, Controls) {
  IDirectSoundBuffer* b = MakeBuffer(1024, Pcm(22050, 1, 16));
  const ControlCase kCases[] = {
      {"volume max", [](IDirectSoundBuffer* x) { return x->SetVolume(DSBVOLUME_MAX); }, DS_OK},
      {"volume below min", [](IDirectSoundBuffer* x) { return x->SetVolume(DSBVOLUME_MIN - 1); }, DSERR_INVALIDPARAM},
      {"pan right", [](IDirectSoundBuffer* x) { return x->SetPan(DSBPAN_RIGHT); }, DS_OK},
      {"pan past right", [](IDirectSoundBuffer* x) { return x->SetPan(DSBPAN_RIGHT + 1); }, DSERR_INVALIDPARAM},
      {"own frequency", [](IDirectSoundBuffer* x) { return x->SetFrequency(22050); }, DS_OK},
      {"original frequency", [](IDirectSoundBuffer* x) { return x->SetFrequency(0); }, DS_OK},
      {"other frequency", [](IDirectSoundBuffer* x) { return x->SetFrequency(44100); }, DSERR_UNSUPPORTED},
      {"frequency out of range", [](IDirectSoundBuffer* x) { return x->SetFrequency(50); }, DSERR_INVALIDPARAM},
      {"set format", [](IDirectSoundBuffer* x) { return x->SetFormat(nullptr); }, DSERR_INVALIDCALL},
      {"restore", [](IDirectSoundBuffer* x) { return x->Restore(); }, DS_OK},
  };
  for (const ControlCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(b), c.want);
  }
  LONG pan = 0;
  ASSERT_EQ(b->GetPan(&pan), DS_OK);
  // Still the accepted value, so the refused pan after it changed nothing.
  EXPECT_EQ(pan, DSBPAN_RIGHT);
  DWORD frequency = 0;
  ASSERT_EQ(b->GetFrequency(&frequency), DS_OK);
  // Frequency 0 selected the rate from the format, and the refused 44100 and 50 did not replace
  // it.
  EXPECT_EQ(frequency, 22050u);
  WAVEFORMATEX format{};
  DWORD written = 0;
  ASSERT_EQ(b->GetFormat(&format, sizeof(format), &written), DS_OK);
  // The size of a packed WAVEFORMATEX, including its trailing cbSize field. The 16-byte room
  // offered below is too small for it.
  EXPECT_EQ(written, 18u);
  EXPECT_EQ(format.nAvgBytesPerSec, 44100u);
  EXPECT_EQ(b->GetFormat(&format, 16, &written), DSERR_INVALIDPARAM);
  b->Release();

  // Without the control flags the controls are unavailable.
  WAVEFORMATEX plain = Pcm(22050, 1, 16);
  DSBUFFERDESC desc{};
  // dwFlags stays zero here, unlike in MakeBuffer. The volume and frequency calls use values that
  // would otherwise be fine, so the missing flags are what refuses them.
  desc.dwSize = kDsBufferDescSize;
  desc.dwBufferBytes = 1024;
  desc.lpwfxFormat = &plain;
  ASSERT_EQ(ds_->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
  EXPECT_EQ(b->SetVolume(0), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(b->GetFrequency(&frequency), DSERR_CONTROLUNAVAIL);
  b->Release();
}

// Pairs a fault point with the label shown when its case fails.
struct DeviceFault {
  FaultPoint point;
  const char* name;
};

// Makes each call twice with the same arguments: the first must return the injected code and the
// second must succeed, which shows that the fault is used up and leaves the object usable.
TEST_F(DirectSoundTest, InjectedFaults) {
  IDirectSoundBuffer* b = MakeBuffer(1024, Pcm(22050, 1, 16));
  const DeviceFault kFaults[] = {
      {FaultPoint::kBufferLock, "Lock"},
      {FaultPoint::kBufferPlay, "Play"},
      {FaultPoint::kBufferGetStatus, "GetStatus"},
      {FaultPoint::kBufferGetCurrentPosition, "GetCurrentPosition"},
      {FaultPoint::kCreateSoundBuffer, "CreateSoundBuffer"},
      {FaultPoint::kDsSetCooperativeLevel, "SetCooperativeLevel"},
  };
  for (const DeviceFault& f : kFaults) {
    SCOPED_TRACE(f.name);
    cinerun::testing::FailCalls(f.point, 0, 1, DSERR_BUFFERLOST);
    void* p = nullptr;
    DWORD n = 0;
    DWORD value = 0;
    IDirectSoundBuffer* made = nullptr;
    WAVEFORMATEX format = Pcm(22050, 1, 16);
    DSBUFFERDESC desc{kDsBufferDescSize, 0, 1024, 0, &format};
    // Captures by reference, so both calls write to the same outputs, which the checks and the
    // cleanup below then read.
    auto call = [&]() -> HRESULT {
      switch (f.point) {
        case FaultPoint::kBufferLock:
          return b->Lock(0, 4, &p, &n, nullptr, nullptr, 0);
        case FaultPoint::kBufferPlay:
          return b->Play(0, 0, DSBPLAY_LOOPING);
        case FaultPoint::kBufferGetStatus:
          return b->GetStatus(&value);
        case FaultPoint::kBufferGetCurrentPosition:
          return b->GetCurrentPosition(&value, nullptr);
        case FaultPoint::kCreateSoundBuffer:
          return ds_->CreateSoundBuffer(&desc, &made, nullptr);
        // Takes the SetCooperativeLevel row; a new fault point needs its own case, or it would end
        // up testing this call instead.
        default:
          return ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
      }
    };
    EXPECT_EQ(call(), DSERR_BUFFERLOST);
    // A failed creation must leave no buffer behind; for the other rows the pointer is simply
    // untouched.
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(call(), DS_OK) << "only the armed call fails";
    // Set only in the Lock row, once the second call has succeeded. The same goes for the new
    // buffer in its own row.
    if (p != nullptr) b->Unlock(p, n, nullptr, 0);
    if (made != nullptr) made->Release();
  }
  b->Release();
}

// Does without the fixture because creation itself is under test, so it sets up its own platform
// and releases the device itself.
TEST(DirectSoundCreateTest, CreateAndEnumerate) {
  HeadlessPlatform platform;
  // A non-null junk value, so the null seen after the failed creation must have been written by
  // the call.
  IDirectSound* ds = reinterpret_cast<IDirectSound*>(&platform);
  EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
  cinerun::testing::FailCalls(FaultPoint::kDirectSoundCreate, 0, 1, DSERR_NODRIVER);
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  EXPECT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
  EXPECT_EQ(ds->SetCooperativeLevel(nullptr, 9), DSERR_INVALIDPARAM);
  DSCAPS caps{};
  caps.dwSize = kDsCapsSize;
  ASSERT_EQ(ds->GetCaps(&caps), DS_OK);
  // The same rate range that CreateSoundBufferLimits probes from both sides.
  EXPECT_EQ(caps.dwMinSecondarySampleRate, 100u);
  EXPECT_EQ(caps.dwMaxSecondarySampleRate, 100000u);
  EXPECT_EQ(ds->Release(), 0u);

  struct Seen {
    int calls = 0;
    bool null_guid = false;
    std::string description;
  } seen;
  // Has to convert to a plain function pointer, so it captures nothing and reaches its results
  // through the context argument.
  auto callback = [](GUID* guid, const char* description, const char*, void* context) -> BOOL {
    auto* s = static_cast<Seen*>(context);
    ++s->calls;
    s->null_guid = guid == nullptr;
    // Copied into a string, so the check after the enumeration does not depend on how long the
    // passed pointer stays valid.
    s->description = description;
    // TRUE asks for further devices, so the count of one below means that there was just one to
    // report.
    return TRUE;
  };
  ASSERT_EQ(DirectSoundEnumerateA(callback, &seen), DS_OK);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(seen.null_guid);
  EXPECT_FALSE(seen.description.empty());
  EXPECT_EQ(DirectSoundEnumerateA(nullptr, nullptr), DSERR_INVALIDPARAM);
}

}  // namespace

// Sound capture through the sound buffer's wrapper over the platform's
// software DirectSound: every unlocked region is appended to the track while
// saving (silence too), in the buffer's own format, inside the AVI file or in
// the WAVE file; read back by ffprobe and ffmpeg.
#include <cstring>
#include <string>
#include <vector>

#include "capture/General.h"
#include "capture/avi.h"
#include "capture/creation.h"
#include "capture/startup.h"
#include "engine/movie.h"
#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

// Sends known bytes through a wrapped DirectSound buffer and compares them with what ffmpeg
// decodes from the finished track. A recording test calls Start, OpenSound and CreateBuffer, then
// Write for each region, and releases the buffer and calls LibraryShutdown before it reads the
// file. Bytes steps by 7 from a seed, so two blocks with the seeds used here differ at each
// position and a swapped or missing block shows. The format globals are filled when a buffer is
// described, the counters when a region is unlocked.
std::vector<uint8_t> Bytes(size_t count, int seed) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
  return bytes;
}

class SoundCaptureTest : public CaptureTest {
 protected:
  // The buffer goes before the sound object that made it, and both before the fixture's own part.
  // Setting the pointers to null lets this run twice, as it does when a test calls it inside a
  // loop and the framework calls it again at the end.
  void TearDown() override {
    if (buffer_ != nullptr) buffer_->Release();
    if (sound_ != nullptr) sound_->Release();
    buffer_ = nullptr;
    sound_ = nullptr;
    CaptureTest::TearDown();
  }

  void OpenSound() { ASSERT_EQ(CreateSoundWrapper(&DirectSoundCreate, nullptr, &sound_, nullptr), DS_OK); }

  // A buffer as the engine describes one.
  IDirectSoundBuffer* CreateBuffer(uint32_t rate, uint16_t channels, uint16_t bits, uint32_t bytes) {
    // Bytes per sample frame: 2 channels of 16 bits give 4, so 22050 Hz makes 88200 bytes per
    // second; mono 8-bit gives 1. The cast is needed because the product is an int.
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    WAVEFORMATEX wave{WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
    DSBUFFERDESC desc{kDsBufferDescSize, DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME, bytes, 0,
                      &wave};
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(sound_->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    return buffer;
  }

  // One sound record: lock at `offset`, fill with `bytes`, unlock; for
  // silence the engine's currentSoundData is null.
  void Write(IDirectSoundBuffer* buffer, uint32_t offset, const std::vector<uint8_t>& bytes, bool silence) {
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // A range that passes the end of the ring comes back as two regions, and their sizes must add
    // up to the request. Without a wrap the second size is 0.
    ASSERT_EQ(buffer->Lock(offset, static_cast<DWORD>(bytes.size()), &p1, &n1, &p2, &n2, 0), DS_OK);
    ASSERT_EQ(n1 + n2, bytes.size());
    std::memcpy(p1, bytes.data(), n1);
    // The second pointer may be null when there is no second region, and memcpy must not be given
    // null even for zero bytes.
    if (n2 != 0) std::memcpy(p2, bytes.data() + n1, n2);
    // Set before Unlock, because the region is recorded during that call.
    currentSoundData = silence ? nullptr : bytes.data();
    ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
  }

  // The raw format carries no header, so the output can be compared byte for byte with what was
  // written. The string may hold zero bytes.
  std::string DecodedSound(const std::string& file, const char* format) {
    return RunCommand("ffmpeg -v error -i '" + file + "' -map 0:a:0 -f " + format + " -");
  }

  IDirectSound* sound_ = nullptr;
  // Holds one reference that TearDown gives up. A test that releases the buffer itself must set
  // this to null, or it would be released twice.
  IDirectSoundBuffer* buffer_ = nullptr;
};

TEST_F(SoundCaptureTest, EveryUnlockedRegionInOrderSilenceIncluded) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* file;
  };
  const Case cases[] = {
      {"inside_the_avi", {"-log", "x.zfx"}, "x.avi"},
      {"split_wave_file", {"-log", "-split", "x.zfx"}, "x.wav"},
      {"image_mode_wave_file", {"-log", "-bmp", "x.zfx"}, "x.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass leaves sound_ held; this releases it before the next pass opens a new one. On the
    // first pass both pointers are null.
    TearDown();
    Restart();
    Start(c.arguments);
    OpenSound();
    buffer_ = CreateBuffer(22050, 2, 16, 8192);
    const std::vector<uint8_t> first = Bytes(1000, 1);
    const std::vector<uint8_t> silence(400, 0);
    const std::vector<uint8_t> wrapping = Bytes(1200, 2);
    Write(buffer_, 0, first, false);
    Write(buffer_, 1000, silence, true);
    // Wraps at the end of the ring: the first region, then the second.
    Write(buffer_, 8192 - 600, wrapping, false);
    buffer_->Release();
    buffer_ = nullptr;
    LibraryShutdown();

    // 1000 + 400 + 1200 = 2600 bytes, the number the counter and the log must show.
    std::string want(first.begin(), first.end());
    want.append(silence.begin(), silence.end());
    want.append(wrapping.begin(), wrapping.end());
    EXPECT_EQ(DecodedSound(c.file, "s16le"), want);
    EXPECT_EQ(ProbeStreamField(c.file, "a:0", "codec_name"), "pcm_s16le");
    EXPECT_EQ(ProbeStreamField(c.file, "a:0", "sample_rate"), "22050");
    EXPECT_EQ(ProbeStreamField(c.file, "a:0", "channels"), "2");
    EXPECT_EQ(captureCounters.soundBytes, 2600);
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(LinesStartingWith(lines, "Sound length: "), (std::vector<std::string>{"Sound length: 2600 bytes"}));
  }
}

TEST_F(SoundCaptureTest, TrackRateAndBlockFollowTheBuffer) {
  Start({"-split", "x.zfx"});
  OpenSound();
  buffer_ = CreateBuffer(11025, 1, 8, 4096);
  // Checked before the first write: describing the buffer is enough to set these.
  EXPECT_EQ(sampleRate, 11025);
  EXPECT_EQ(blockAlign, 1);
  // Unsigned 8-bit samples have their midpoint at 0x80; zeros would be the lowest level, not
  // silence.
  const std::vector<uint8_t> silence(300, 0x80);
  const std::vector<uint8_t> data = Bytes(500, 3);
  Write(buffer_, 0, silence, true);
  Write(buffer_, 300, data, false);
  buffer_->Release();
  buffer_ = nullptr;
  LibraryShutdown();
  EXPECT_EQ(audioStreamInfo.dwScale, 1u);
  EXPECT_EQ(audioStreamInfo.dwRate, 11025u);
  EXPECT_EQ(ProbeStreamField("x.wav", "a:0", "codec_name"), "pcm_u8");
  EXPECT_EQ(ProbeStreamField("x.wav", "a:0", "sample_rate"), "11025");
  std::string want(silence.begin(), silence.end());
  want.append(data.begin(), data.end());
  EXPECT_EQ(DecodedSound("x.wav", "u8"), want);
}

TEST_F(SoundCaptureTest, NothingRecordedWithoutSaving) {
  Start({"-log", "-nosave", "x.zfx"});
  OpenSound();
  buffer_ = CreateBuffer(22050, 2, 16, 8192);
  // The call still reaches the real buffer and succeeds; only the recording is left out.
  Write(buffer_, 0, Bytes(800, 4), false);
  EXPECT_EQ(captureCounters.soundBytes, 0);
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(LinesStartingWith(lines, "MyIDirectSound(1).CreateSoundBuffer"),
            (std::vector<std::string>{"MyIDirectSound(1).CreateSoundBuffer called. 8192 bytes requested"}));
  EXPECT_EQ(LinesStartingWith(lines, "MyIDirectSoundBuffer(2): Stub object created"),
            (std::vector<std::string>{"MyIDirectSoundBuffer(2): Stub object created (secondary buffer)"}));
}

TEST_F(SoundCaptureTest, ALaterBufferOfAnotherFormatIsNotRecorded) {
  Start({"-log", "-split", "x.zfx"});
  OpenSound();
  IDirectSoundBuffer* first = CreateBuffer(22050, 2, 16, 8192);
  const std::vector<uint8_t> a = Bytes(400, 5);
  Write(first, 0, a, false);
  first->Release();
  // Same format: appended.
  IDirectSoundBuffer* same = CreateBuffer(22050, 2, 16, 4096);
  const std::vector<uint8_t> b = Bytes(200, 6);
  Write(same, 0, b, false);
  same->Release();
  // Another format: its bytes would not match the header.
  IDirectSoundBuffer* other = CreateBuffer(11025, 1, 8, 4096);
  Write(other, 0, Bytes(300, 7), false);
  // Written twice, while the log line about the format is expected once. The sound object is 1 and
  // the buffers 2, 3 and 4, so the line names 4. The count stays at 400 + 200 = 600.
  Write(other, 300, Bytes(300, 8), false);
  other->Release();
  LibraryShutdown();
  std::string want(a.begin(), a.end());
  want.append(b.begin(), b.end());
  EXPECT_EQ(DecodedSound("x.wav", "s16le"), want);
  EXPECT_EQ(ProbeStreamField("x.wav", "a:0", "sample_rate"), "22050");
  EXPECT_EQ(captureCounters.soundBytes, 600);
  EXPECT_EQ(LinesStartingWith(LogLines(), "MyIDirectSoundBuffer(4): sound format"),
            (std::vector<std::string>{"MyIDirectSoundBuffer(4): sound format differs from the sound track, not recorded"}));
}

TEST_F(SoundCaptureTest, EveryDescriptionRecordsItsFormatEvenWhenCreationFails) {
  Start({"-nosave", "x.zfx"});
  OpenSound();
  cinerun::testing::FailCalls(cinerun::testing::FaultPoint::kCreateSoundBuffer, 0, 1, DSERR_OUTOFMEMORY);
  WAVEFORMATEX wave{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
  DSBUFFERDESC desc{kDsBufferDescSize, DSBCAPS_CTRLVOLUME, 8192, 0, &wave};
  // Starts as a non-null pointer, never followed, so that the null found after the failed call
  // must have been stored by it.
  IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(&desc);
  EXPECT_EQ(sound_->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_OUTOFMEMORY);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(sampleRate, 44100);
  EXPECT_EQ(blockAlign, 2);
  EXPECT_EQ(waveFormat.nChannels, 1);
  EXPECT_EQ(waveFormat.nAvgBytesPerSec, 88200u);
  EXPECT_EQ(waveFormat.wBitsPerSample, 16);
  // A description without a format keeps the last one.
  DSBUFFERDESC bare{kDsBufferDescSize, DSBCAPS_CTRLVOLUME, 8192, 0, nullptr};
  (void)sound_->CreateSoundBuffer(&bare, &buffer, nullptr);
  if (buffer != nullptr) buffer->Release();
  EXPECT_EQ(sampleRate, 44100);
}

}  // namespace
}  // namespace capture_test

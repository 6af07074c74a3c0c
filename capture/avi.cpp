#include "avi.h"

#include <climits>
#include <cstring>

#include "General.h"

namespace {

constexpr AVISTREAMINFOA DefaultVideoStreamInfo() {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeVIDEO;
  info.dwFlags = AVISTREAMINFO_FORMATCHANGES;
  info.dwScale = 66728;
  info.dwRate = 1000000;
  info.dwQuality = 10000;
  return info;
}

constexpr AVISTREAMINFOA DefaultAudioStreamInfo() {
  AVISTREAMINFOA info{};
  info.fccType = streamtypeAUDIO;
  info.dwScale = 4;
  info.dwRate = 22050 * 4;
  info.dwQuality = 10000;
  info.dwSampleSize = 4;
  return info;
}

// Little-endian fields; each returns the byte after the field.
uint8_t* PutU16(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  return out + 2;
}
uint8_t* PutU32(uint8_t* out, uint32_t v) { return PutU16(PutU16(out, v & 0xFFFF), v >> 16); }

bool library_started = false;
PAVIFILE video_file = nullptr;
PAVIFILE sound_file = nullptr;  // may be the same file as video_file
PAVISTREAM video_stream = nullptr;
PAVISTREAM sound_stream = nullptr;
bool video_format_set = false;
// Bytes offered to the sound stream (as soundBytes, without its 32-bit
// limit): positions are time, so sound after a failed write keeps its place
// and the stream fills the gap with silence.
uint64_t sound_position_bytes = 0;

void StartLibrary() {
  if (library_started) return;
  AVIFileInit();
  library_started = true;
}

HRESULT OpenOutput(const char* name, PAVIFILE* file) {
  HRESULT opened = AVIFileOpenA(file, name, OF_CREATE | OF_WRITE, nullptr);
  if (opened != AVIERR_OK) {
    *file = nullptr;
    SetErrorText(kCannotCreateText, name);
  }
  return opened;
}

void ReleaseVideoStream() {
  if (video_stream == nullptr) return;
  if (!video_format_set) {
    uint8_t format[kFrameFormatBytes];
    SerializeFrameFormat(frameFormat, format);
    (void)AVIStreamSetFormat(video_stream, 0, format, kFrameFormatBytes);
  }
  AVIStreamRelease(video_stream);
  video_stream = nullptr;
  video_format_set = false;
}

HRESULT CreateVideoStream(const FrameFormat& format) {
  videoStreamInfo.rcFrame = {0, 0, format.biWidth, format.biHeight};
  HRESULT created = AVIFileCreateStreamA(video_file, &video_stream, &videoStreamInfo);
  if (created != AVIERR_OK) {
    video_stream = nullptr;
    SetErrorText("Cannot add video stream into AVI file");
  }
  return created;
}

HRESULT CreateSoundStream() {
  uint32_t block = blockAlign > 0 ? static_cast<uint32_t>(blockAlign) : 1;
  uint32_t rate = sampleRate > 0 ? static_cast<uint32_t>(sampleRate) : 0;
  uint64_t bytes_per_second = static_cast<uint64_t>(rate) * block;
  audioStreamInfo = DefaultAudioStreamInfo();
  audioStreamInfo.dwScale = block;
  audioStreamInfo.dwRate = bytes_per_second > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes_per_second);
  audioStreamInfo.dwSampleSize = block;
  HRESULT created = AVIFileCreateStreamA(sound_file, &sound_stream, &audioStreamInfo);
  if (created != AVIERR_OK) {
    sound_stream = nullptr;
    SetErrorText("Cannot add audio stream into AVI file");
    return created;
  }
  uint8_t format[kWaveFormatBytes];
  uint8_t* out = format;
  out = PutU16(out, waveFormat.wFormatTag);
  out = PutU16(out, waveFormat.nChannels);
  out = PutU32(out, waveFormat.nSamplesPerSec);
  out = PutU32(out, waveFormat.nAvgBytesPerSec);
  out = PutU16(out, waveFormat.nBlockAlign);
  PutU16(out, waveFormat.wBitsPerSample);
  HRESULT set = AVIStreamSetFormat(sound_stream, 0, format, kWaveFormatBytes);
  if (set != AVIERR_OK) {
    SetErrorText("Cannot set frame format");
    LogLine(lastErrorText);
  }
  return set;
}

}  // namespace

AVISTREAMINFOA videoStreamInfo = DefaultVideoStreamInfo();
AVISTREAMINFOA audioStreamInfo = DefaultAudioStreamInfo();
FrameFormat frameFormat;
int32_t sampleRate = 22050;
int32_t blockAlign = 4;
WaveFormat waveFormat;

void ForceThirtyFps() noexcept { videoStreamInfo.dwScale = 33360; }

void SerializeFrameFormat(const FrameFormat& format, uint8_t* out) noexcept {
  out = PutU32(out, format.biSize);
  out = PutU32(out, static_cast<uint32_t>(format.biWidth));
  out = PutU32(out, static_cast<uint32_t>(format.biHeight));
  out = PutU16(out, format.biPlanes);
  out = PutU16(out, format.biBitCount);
  out = PutU32(out, format.biCompression);
  out = PutU32(out, format.biSizeImage);
  out = PutU32(out, static_cast<uint32_t>(format.biXPelsPerMeter));
  out = PutU32(out, static_cast<uint32_t>(format.biYPelsPerMeter));
  out = PutU32(out, format.biClrUsed);
  out = PutU32(out, format.biClrImportant);
  for (const PALETTEENTRY& c : format.colors) {
    *out++ = c.peRed;
    *out++ = c.peGreen;
    *out++ = c.peBlue;
    *out++ = c.peFlags;
  }
}

HRESULT OpenSoundFile(const char* name) noexcept {
  StartLibrary();
  HRESULT opened = AVIERR_OK;
  if (video_file == nullptr) opened = OpenOutput(name, &video_file);
  sound_file = video_file;
  if (captureSettings.splitOnPaletteChange) video_file = nullptr;
  return opened;
}

HRESULT OpenVideoFile(const char* name) noexcept {
  StartLibrary();
  ReleaseVideoStream();
  if (video_file != nullptr && video_file != sound_file) AVIFileRelease(video_file);
  video_file = nullptr;
  return OpenOutput(name, &video_file);
}

void CloseOutputFiles() noexcept {
  if (video_file != nullptr && video_stream == nullptr && captureSettings.aviOutput) {
    (void)CreateVideoStream(frameFormat);
  }
  bool sound_is_wave = !captureSettings.aviOutput || captureSettings.splitOnPaletteChange;
  if (sound_file != nullptr && sound_is_wave && sound_stream == nullptr) {
    (void)CreateSoundStream();
  }
  if (sound_stream != nullptr) AVIStreamRelease(sound_stream);
  sound_stream = nullptr;
  ReleaseVideoStream();
  if (video_file != nullptr) AVIFileRelease(video_file);
  if (sound_file != nullptr && sound_file != video_file) AVIFileRelease(sound_file);
  video_file = nullptr;
  sound_file = nullptr;
  sound_position_bytes = 0;
  if (library_started) AVIFileExit();
  library_started = false;
}

bool OutputFilesOpen() noexcept { return video_file != nullptr || sound_file != nullptr; }

bool VideoStreamSize(int32_t* width, int32_t* height) noexcept {
  if (video_stream == nullptr) return false;
  *width = videoStreamInfo.rcFrame.right;
  *height = videoStreamInfo.rcFrame.bottom;
  return true;
}

HRESULT WriteVideoFrame(const FrameFormat& format, const uint8_t* pixels, uint32_t size,
                        bool palette_changed) noexcept {
  if (video_file == nullptr) return AVIERR_OK;
  if (video_stream == nullptr) {
    HRESULT created = CreateVideoStream(format);
    if (created != AVIERR_OK) return created;
  }
  int32_t position = captureCounters.frameCounter - 1;
  HRESULT result = AVIERR_OK;
  if (palette_changed) {
    LogText("Frame ");
    LogInt(captureCounters.frameCounter);
    LogLine(": palette changed");
    uint8_t bytes[kFrameFormatBytes];
    SerializeFrameFormat(format, bytes);
    result = AVIStreamSetFormat(video_stream, position, bytes, kFrameFormatBytes);
    if (result == AVIERR_OK) {
      video_format_set = true;
    } else {
      SetErrorText("Cannot set frame format");
      LogLine(lastErrorText);
    }
  }
  if (pixels == nullptr) return result;
  if (size > INT32_MAX) return AVIERR_BADSIZE;
  result = AVIStreamWrite(video_stream, position, 1, pixels, static_cast<LONG>(size), AVIIF_KEYFRAME,
                          nullptr, nullptr);
  if (result != AVIERR_OK) {
    SetErrorText("Cannot write frame data");
    LogInt(captureCounters.frameCounter);
    LogText(": ");
    LogLine(lastErrorText);
  }
  return result;
}

HRESULT WriteSound(const void* data, uint32_t count) noexcept {
  if (sound_file == nullptr) return AVIERR_OK;
  if (sound_stream == nullptr) {
    HRESULT created = CreateSoundStream();
    if (created != AVIERR_OK) return created;
  }
  if (data == nullptr) return AVIERR_OK;
  uint32_t block = blockAlign > 0 ? static_cast<uint32_t>(blockAlign) : 1;
  uint64_t position = sound_position_bytes / block;
  HRESULT result = AVIERR_BADSIZE;
  if (count <= INT32_MAX) {
    // Past 2^31 samples the position stays at its top; the stream appends
    // there, so nothing is lost.
    result = AVIStreamWrite(sound_stream, position > INT32_MAX ? INT32_MAX : static_cast<LONG>(position),
                            static_cast<LONG>(count / block), data, static_cast<LONG>(count), 0, nullptr,
                            nullptr);
  }
  if (result != AVIERR_OK) {
    SetErrorText("Cannot write sound data");
    LogInt(captureCounters.soundBytes);
    LogText(": ");
    LogLine(lastErrorText);
  }
  sound_position_bytes += count;
  int64_t total = static_cast<int64_t>(captureCounters.soundBytes) + count;
  captureCounters.soundBytes = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
  return result;
}

void ResetOutputWriters() noexcept {
  CloseOutputFiles();
  videoStreamInfo = DefaultVideoStreamInfo();
  audioStreamInfo = DefaultAudioStreamInfo();
  frameFormat = FrameFormat{};
  sampleRate = 22050;
  blockAlign = 4;
  waveFormat = WaveFormat{};
  video_format_set = false;
}

/*
 * Writes the captured frames and sound through the Windows AVIFile library. Files are opened by
 * name, but their streams are created only at the first write, when the format is known; closing
 * creates some that are still missing. All handles sit in one shared set, where the video and
 * sound entries may be the same file holding a single reference, so each release has to compare
 * them first. After a refused write, later writes do nothing and report success. Closing goes from
 * streams to files to library, after which new files can be opened.
 */
#include "capture/avi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "base/le_bytes.h"
#include "capture/General.h"
#include "capture/capture_state.h"
#include "capture/output_guard.h"

namespace {

// An alias, not a copy: changes made here are seen by other users of captureState.
constinit AviOutputs& outputs = captureState.outputs;

// The names the files were opened with, for the line that says which one
// the disk refused.
constinit char video_name[kNameCapacity] = {};
constinit char sound_name[kNameCapacity] = {};

// A name too long for the array is cut and still ends in a zero. The "%s" keeps a percent sign in
// a path from being read as a format.
void KeepName(char* target, const char* name) { std::snprintf(target, kNameCapacity, "%s", name); }

// The first refused write stops every output: the files are finished with
// what they hold when they close, and nothing more is written.
void WriteRefused(const char* name) {
  // Writers set errno to 0 before the call, so a value found here comes from that write. If the
  // library failed without setting one, EIO stands in, so that strerror does not describe a
  // success.
  const int error = errno != 0 ? errno : EIO;
  ReportWriteFailure(name, std::strerror(error));
}

// The flag pairs one AVIFileInit with the one AVIFileExit in CloseOutputFiles, however many files
// are opened in between.
void StartLibrary() {
  if (outputs.library_started) return;
  AVIFileInit();
  outputs.library_started = true;
}

HRESULT OpenOutput(const char* name, PAVIFILE* file) {
  HRESULT opened = AVIFileOpenA(file, name, OF_CREATE | OF_WRITE, nullptr);
  if (opened != AVIERR_OK) {
    *file = nullptr;
    // The handle is null after a failure, and the writers take null as "no file", so a recording
    // without its file passes quietly through them.
    SetErrorText(kCannotCreateText, name);
  }
  return opened;
}

void ReleaseVideoStream() {
  if (outputs.video_stream == nullptr) return;
  // A palette stream gets its format only with a palette change, and the earlier attempt for other
  // depths may have failed. This is the last chance to set one before the stream is released.
  if (!outputs.video_format_set) {
    uint8_t format[kFrameFormatBytes];
    SerializeFrameFormat(frameFormat, format);
    (void)AVIStreamSetFormat(outputs.video_stream, 0, format, static_cast<LONG>(FrameFormatBytes(frameFormat)));
  }
  AVIStreamRelease(outputs.video_stream);
  outputs.video_stream = nullptr;
  outputs.video_format_set = false;
}

HRESULT CreateVideoStream(const FrameFormat& format) {
  // With left and top at 0, right and bottom are the width and height themselves; VideoStreamSize
  // relies on this.
  videoStreamInfo.rcFrame = {0, 0, format.biWidth, format.biHeight};
  // Without a palette the format never changes.
  const bool colour_table = format.biBitCount <= 8;
  if (!colour_table) videoStreamInfo.dwFlags &= ~AVISTREAMINFO_FORMATCHANGES;
  HRESULT created = AVIFileCreateStreamA(outputs.video_file, &outputs.video_stream, &videoStreamInfo);
  if (created != AVIERR_OK) {
    outputs.video_stream = nullptr;
    SetErrorText("Cannot add video stream into AVI file");
    return created;
  }
  if (!colour_table) {
    uint8_t bytes[kFrameFormatHeaderBytes];
    // The array has room for the header only. This relies on FrameFormatBytes giving just the
    // header size for depths above 8 bits, otherwise the colour table would be written past its
    // end.
    SerializeFrameFormat(format, bytes);
    if (AVIStreamSetFormat(outputs.video_stream, 0, bytes, sizeof bytes) == AVIERR_OK) {
      outputs.video_format_set = true;
    } else {
      // Logged but not returned: the stream exists, and video_format_set stays false so that
      // ReleaseVideoStream tries again.
      SetErrorText("Cannot set frame format");
      LogLine(lastErrorText);
    }
  }
  return created;
}

HRESULT CreateSoundStream() {
  // The block size is used as a divisor in WriteSound, so zero or a negative value becomes 1 in
  // both places.
  uint32_t block = blockAlign > 0 ? static_cast<uint32_t>(blockAlign) : 1;
  uint32_t rate = sampleRate > 0 ? static_cast<uint32_t>(sampleRate) : 0;
  uint64_t bytes_per_second = static_cast<uint64_t>(rate) * block;
  audioStreamInfo = kDefaultAudioStreamInfo;
  audioStreamInfo.dwScale = block;
  // Rate divided by scale gives samples per second. At 22050 Hz with 4-byte blocks the rate is
  // 88200 and the scale 4, which gives 22050. The product is formed in 64 bits and limited to what
  // the field can hold.
  audioStreamInfo.dwRate = bytes_per_second > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes_per_second);
  audioStreamInfo.dwSampleSize = block;
  HRESULT created = AVIFileCreateStreamA(outputs.sound_file, &outputs.sound_stream, &audioStreamInfo);
  if (created != AVIERR_OK) {
    outputs.sound_stream = nullptr;
    SetErrorText("Cannot add audio stream into AVI file");
    return created;
  }
  uint8_t format[kWaveFormatBytes];
  // Stored field by field at fixed offsets, so the bytes do not depend on the padding or layout of
  // WaveFormat.
  base::StoreU16Le(format, waveFormat.wFormatTag);
  base::StoreU16Le(format + 2, waveFormat.nChannels);
  base::StoreU32Le(format + 4, waveFormat.nSamplesPerSec);
  base::StoreU32Le(format + 8, waveFormat.nAvgBytesPerSec);
  base::StoreU16Le(format + 12, waveFormat.nBlockAlign);
  base::StoreU16Le(format + 14, waveFormat.wBitsPerSample);
  HRESULT set = AVIStreamSetFormat(outputs.sound_stream, 0, format, kWaveFormatBytes);
  if (set != AVIERR_OK) {
    SetErrorText("Cannot set frame format");
    LogLine(lastErrorText);
  }
  return set;
}

}  // namespace

constinit AVISTREAMINFOA videoStreamInfo = kDefaultVideoStreamInfo;
constinit AVISTREAMINFOA audioStreamInfo = kDefaultAudioStreamInfo;
constinit FrameFormat frameFormat;
constinit int32_t sampleRate = kDefaultSampleRate;
constinit int32_t blockAlign = kDefaultBlockAlign;
constinit WaveFormat waveFormat;

// The frame rate is dwRate divided by dwScale, and only the scale changes here. The structure is
// read when a stream is created, so this has no effect on a video stream that already exists.
void ForceThirtyFps() noexcept { videoStreamInfo.dwScale = 33360; }

// The buffer must hold FrameFormatBytes(format) bytes. Signed fields keep their bit pattern: a
// height of -480 is stored as 0xFFFFFE20.
void SerializeFrameFormat(const FrameFormat& format, uint8_t* out) noexcept {
  base::StoreU32Le(out, format.biSize);
  base::StoreU32Le(out + 4, static_cast<uint32_t>(format.biWidth));
  base::StoreU32Le(out + 8, static_cast<uint32_t>(format.biHeight));
  base::StoreU16Le(out + 12, format.biPlanes);
  base::StoreU16Le(out + 14, format.biBitCount);
  base::StoreU32Le(out + 16, format.biCompression);
  base::StoreU32Le(out + 20, format.biSizeImage);
  base::StoreU32Le(out + 24, static_cast<uint32_t>(format.biXPelsPerMeter));
  base::StoreU32Le(out + 28, static_cast<uint32_t>(format.biYPelsPerMeter));
  base::StoreU32Le(out + 32, format.biClrUsed);
  base::StoreU32Le(out + 36, format.biClrImportant);
  if (FrameFormatBytes(format) == kFrameFormatHeaderBytes) return;
  out += kFrameFormatHeaderBytes;
  // Each entry takes 4 bytes directly after the header, so entry 10 starts 40 bytes into the
  // table.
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
  // A video file that is already open is shared instead of opening another one.
  if (outputs.video_file == nullptr) opened = OpenOutput(name, &outputs.video_file);
  outputs.sound_file = outputs.video_file;
  KeepName(sound_name, name);
  KeepName(video_name, name);
  // In split mode the sound entry alone keeps the file, which leaves the video entry free for
  // OpenVideoFile. Otherwise both entries name one file with one reference.
  if (captureSettings.splitOnPaletteChange) outputs.video_file = nullptr;
  return opened;
}

HRESULT OpenVideoFile(const char* name) noexcept {
  StartLibrary();
  // The stream belongs to the old file and has to go before it. The file itself is released only
  // if the sound does not still use it.
  ReleaseVideoStream();
  if (outputs.video_file != nullptr && outputs.video_file != outputs.sound_file) AVIFileRelease(outputs.video_file);
  outputs.video_file = nullptr;
  KeepName(video_name, name);
  return OpenOutput(name, &outputs.video_file);
}

void CloseOutputFiles() noexcept {
  // An AVI file that received no frame still gets a video stream, described by the current
  // frameFormat; ReleaseVideoStream then sets its format if needed.
  if (outputs.video_file != nullptr && outputs.video_stream == nullptr && captureSettings.aviOutput) {
    (void)CreateVideoStream(frameFormat);
  }
  // The sound has a file of its own in these cases, and that file gets a stream even if no sound
  // arrived. In a shared AVI file a missing sound stream is simply left out.
  bool sound_is_wave = !captureSettings.aviOutput || captureSettings.splitOnPaletteChange;
  if (outputs.sound_file != nullptr && sound_is_wave && outputs.sound_stream == nullptr) {
    (void)CreateSoundStream();
  }
  if (outputs.sound_stream != nullptr) AVIStreamRelease(outputs.sound_stream);
  outputs.sound_stream = nullptr;
  ReleaseVideoStream();
  if (outputs.video_file != nullptr) AVIFileRelease(outputs.video_file);
  // The video entry must keep its old value until this comparison is done, or a shared file would
  // be released twice.
  if (outputs.sound_file != nullptr && outputs.sound_file != outputs.video_file) AVIFileRelease(outputs.sound_file);
  outputs.video_file = nullptr;
  outputs.sound_file = nullptr;
  // The next sound file starts at sample 0 again.
  outputs.sound_position_bytes = 0;
  if (outputs.library_started) AVIFileExit();
  outputs.library_started = false;
}

bool OutputFilesOpen() noexcept { return outputs.video_file != nullptr || outputs.sound_file != nullptr; }

// When there is no stream, both outputs are left as they were.
bool VideoStreamSize(int32_t* width, int32_t* height) noexcept {
  if (outputs.video_stream == nullptr) return false;
  *width = videoStreamInfo.rcFrame.right;
  *height = videoStreamInfo.rcFrame.bottom;
  return true;
}

HRESULT WriteVideoFrame(const FrameFormat& format, const uint8_t* pixels, uint32_t size,
                        bool palette_changed) noexcept {
  return WriteVideoFrameAt(captureCounters.frameCounter, format, pixels, size, palette_changed);
}

HRESULT WriteVideoFrameAt(int32_t frame, const FrameFormat& format, const uint8_t* pixels, uint32_t size,
                          bool palette_changed) noexcept {
  // Returning success lets the caller carry on after a failed or missing output without reporting
  // it again for each frame.
  if (outputs.video_file == nullptr || WriteFailed()) return AVIERR_OK;
  if (outputs.video_stream == nullptr) {
    HRESULT created = CreateVideoStream(format);
    if (created != AVIERR_OK) return created;
  }
  // Wraps like the signed 32-bit counter it comes from.
  const int32_t position = static_cast<int32_t>(static_cast<uint32_t>(frame) - 1u);
  HRESULT result = AVIERR_OK;
  // The new format is set at the same position as the frame and before it, so the palette applies
  // from this frame on.
  if (palette_changed) {
    LogText("Frame ");
    LogInt(frame);
    LogLine(": palette changed");
    uint8_t bytes[kFrameFormatBytes];
    SerializeFrameFormat(format, bytes);
    result = AVIStreamSetFormat(outputs.video_stream, position, bytes, static_cast<LONG>(FrameFormatBytes(format)));
    if (result == AVIERR_OK) {
      outputs.video_format_set = true;
    } else {
      SetErrorText("Cannot set frame format");
      LogLine(lastErrorText);
    }
  }
  // A call without pixels records only the palette change and returns that step's result.
  if (pixels == nullptr) return result;
  // The library takes the size as a signed 32-bit value. An oversized frame is turned down without
  // stopping the other outputs.
  if (size > INT32_MAX) return AVIERR_BADSIZE;
  errno = 0;
  result = AVIStreamWrite(outputs.video_stream, position, 1, pixels, static_cast<LONG>(size), AVIIF_KEYFRAME,
                          nullptr, nullptr);
  if (result != AVIERR_OK) {
    WriteRefused(video_name);
    SetErrorText("Cannot write frame data");
    LogInt(frame);
    LogText(": ");
    LogLine(lastErrorText);
  }
  return result;
}

HRESULT WriteSound(const void* data, uint32_t count) noexcept {
  if (outputs.sound_file == nullptr || WriteFailed()) return AVIERR_OK;
  if (outputs.sound_stream == nullptr) {
    HRESULT created = CreateSoundStream();
    if (created != AVIERR_OK) return created;
  }
  if (data == nullptr) return AVIERR_OK;
  uint32_t block = blockAlign > 0 ? static_cast<uint32_t>(blockAlign) : 1;
  // Stream positions count sample blocks, not bytes: after 8000 bytes with 4-byte blocks, the next
  // write starts at 2000.
  uint64_t position = outputs.sound_position_bytes / block;
  // This stays the result when count is too large for the library, and such a block is then
  // reported like a refused write.
  HRESULT result = AVIERR_BADSIZE;
  errno = 0;
  if (count <= INT32_MAX) {
    // Past 2^31 samples the position stays at its top; the stream appends
    // there, so nothing is lost.
    result = AVIStreamWrite(outputs.sound_stream, position > INT32_MAX ? INT32_MAX : static_cast<LONG>(position),
                            static_cast<LONG>(count / block), data, static_cast<LONG>(count), 0, nullptr,
                            nullptr);
  }
  if (result != AVIERR_OK) {
    WriteRefused(sound_name);
    SetErrorText("Cannot write sound data");
    LogInt(captureCounters.soundBytes);
    LogText(": ");
    LogLine(lastErrorText);
  }
  outputs.sound_position_bytes += count;
  // Added in 64 bits and held at INT32_MAX, so the counter stops at its top instead of turning
  // negative.
  int64_t total = static_cast<int64_t>(captureCounters.soundBytes) + count;
  captureCounters.soundBytes = total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
  return result;
}

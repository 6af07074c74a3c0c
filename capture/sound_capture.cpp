#include "capture/sound_capture.h"

#include "capture/General.h"
#include "capture/avi.h"
#include "capture/capture_state.h"

namespace {

constinit SoundTrack& track = captureState.sound_track;

SoundTrackFormat CurrentFormat() { return SoundTrackFormat{waveFormat, sampleRate, blockAlign}; }

bool SameFormat(const SoundTrackFormat& a, const SoundTrackFormat& b) {
  return a.wave.wFormatTag == b.wave.wFormatTag && a.wave.nChannels == b.wave.nChannels &&
         a.wave.nSamplesPerSec == b.wave.nSamplesPerSec && a.wave.nAvgBytesPerSec == b.wave.nAvgBytesPerSec &&
         a.wave.nBlockAlign == b.wave.nBlockAlign && a.wave.wBitsPerSample == b.wave.wBitsPerSample &&
         a.sample_rate == b.sample_rate && a.block_align == b.block_align;
}

}  // namespace

SoundTrackFormat RecordSoundFormat(const DSBUFFERDESC* desc) noexcept {
  if (desc != nullptr && desc->lpwfxFormat != nullptr) {
    // Packed structure: fields are copied by value. The size field that may
    // follow the 16 PCM bytes is not part of the track's format.
    const WAVEFORMATEX& wave = *desc->lpwfxFormat;
    sampleRate = static_cast<int32_t>(wave.nSamplesPerSec);
    blockAlign = wave.nBlockAlign;
    waveFormat = WaveFormat{wave.wFormatTag,      wave.nChannels,   wave.nSamplesPerSec,
                            wave.nAvgBytesPerSec, wave.nBlockAlign, wave.wBitsPerSample};
  }
  return CurrentFormat();
}

void CaptureSound(SoundBufferCapture& buffer, const WrapperName& name, const void* part1, uint32_t part1_bytes,
                  const void* part2, uint32_t part2_bytes) noexcept {
  if (!captureSettings.saveEnabled) return;
  if (!track.fixed) {
    // The stream is created at this first write, from the current format.
    track.format = CurrentFormat();
    track.fixed = true;
  }
  if (!SameFormat(track.format, buffer.format)) {
    if (!buffer.mismatch_logged) {
      LogText(name.text);
      LogLine(": sound format differs from the sound track, not recorded");
      buffer.mismatch_logged = true;
    }
    return;
  }
  // Write failures are logged by the writer; the player's Unlock is unaffected.
  (void)WriteSound(part1, part1_bytes);
  (void)WriteSound(part2, part2_bytes);
}

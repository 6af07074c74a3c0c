/*
 * Implements a software sound buffer: it checks the format, lends memory to the program for
 * writing, and plays the result through an audio device. Samples go from Lock's staging copy to
 * the playing copy in Unlock, which also marks them fresh; Advance then moves the cursor over
 * them, clears the marks and reports bytes that were played without being rewritten. The cursor
 * moves either in Pull, when a device asks for samples, or in Skip, when time passes without
 * output. Methods that need the current cursor first call PlayUntil under AudioLock(), so that
 * playback has caught up with the clock.
 */
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/core/backend_registry.h"
#include "platform/core/test_control.h"
#include "platform/dsound/dsound_internal.h"
#include "platform/time/clock.h"

namespace cinerun::platform::dsound {
namespace {

constexpr DWORD kMinRate = DSBFREQUENCY_MIN;
constexpr DWORD kMaxRate = DSBFREQUENCY_MAX;

// Calls apply once for each 64-bit word that the bit range touches, with a mask of the bits inside
// the range. For offset 60 and count 10, the first call gets bits 60 to 63 of word 0 and the
// second gets bits 0 to 5 of word 1. A count of 0 makes no call.
template <typename Apply>
void ForEachWord(uint64_t* words, uint32_t offset, uint32_t count, Apply apply) {
  uint64_t at = offset;
  const uint64_t end = uint64_t{offset} + count;
  while (at < end) {
    const uint32_t bit = static_cast<uint32_t>(at % 64);
    const uint64_t n = std::min<uint64_t>(64 - bit, end - at);
    // A full word needs its own case, because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = (n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1)) << bit;
    apply(words[at / 64], mask);
    at += n;
  }
}

bool Bit(const uint64_t* words, uint32_t index) { return ((words[index / 64] >> (index % 64)) & 1) != 0; }

}  // namespace

bool FreshMap::Allocate(uint32_t bytes) noexcept {
  // Rounds up to whole words, so 100 bytes take 2. The trailing parentheses zero them, which makes
  // every byte stale until an Unlock marks it.
  words_.reset(new (std::nothrow) uint64_t[(uint64_t{bytes} + 63) / 64]());
  return words_ != nullptr;
}

void FreshMap::Mark(uint32_t offset, uint32_t count) noexcept {
  ForEachWord(words_.get(), offset, count, [](uint64_t& word, uint64_t mask) { word |= mask; });
}

FreshMap::Consumed FreshMap::Consume(uint32_t offset, uint32_t count) noexcept {
  Consumed c;
  // An empty range must leave here, since offset + count - 1 below would name a byte outside it.
  if (count == 0) return c;
  // Both ends are read before the walk below clears their bits.
  c.first_fresh = Bit(words_.get(), offset);
  c.last_fresh = Bit(words_.get(), offset + count - 1);
  uint64_t* const words = words_.get();
  ForEachWord(words, offset, count, [&c, words](uint64_t& word, uint64_t mask) {
    const uint64_t stale = ~word & mask;
    if (stale != 0 && c.stale == 0) {
      // Words are visited in rising order, so the lowest stale bit of the first word that has one
      // is the first stale byte. Bit 3 of word 1 gives offset 67.
      c.first_stale = static_cast<uint32_t>(&word - words) * 64 + static_cast<uint32_t>(std::countr_zero(stale));
    }
    c.stale += static_cast<uint64_t>(std::popcount(stale));
    word &= ~mask;
  });
  return c;
}

HRESULT SoundBuffer::Create(const DSBUFFERDESC& desc, SoundBuffer** buffer) noexcept {
  *buffer = nullptr;
  if ((desc.dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) return DSERR_UNSUPPORTED;  // buffers mix in no primary
  if (desc.lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
  WAVEFORMATEX format;
  std::memcpy(&format, desc.lpwfxFormat, sizeof(format));
  if (format.wFormatTag != WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
  if ((format.nChannels != 1 && format.nChannels != 2) ||
      (format.wBitsPerSample != 8 && format.wBitsPerSample != 16)) {
    return DSERR_BADFORMAT;
  }
  // Bytes per frame, one sample for each channel: 16-bit stereo gives 2 * 16 / 8 = 4. The block
  // size and byte rate supplied by the caller must agree with it.
  const uint32_t block = uint32_t{format.nChannels} * format.wBitsPerSample / 8;
  if (format.nBlockAlign != block) return DSERR_BADFORMAT;
  // A rate of 0 would freeze the cursor, and the engine would wait on it forever.
  if (format.nSamplesPerSec < kMinRate || format.nSamplesPerSec > kMaxRate) return DSERR_INVALIDPARAM;
  if (format.nAvgBytesPerSec != format.nSamplesPerSec * block) return DSERR_BADFORMAT;
  if (desc.dwBufferBytes < kMinBufferBytes || desc.dwBufferBytes > kMaxBufferBytes) return DSERR_INVALIDPARAM;
  format.cbSize = 0;

  SoundBuffer* made = new (std::nothrow) SoundBuffer(desc.dwFlags, format, desc.dwBufferBytes);
  if (made == nullptr) return DSERR_OUTOFMEMORY;
  made->data_.reset(new (std::nothrow) uint8_t[made->size_]);
  made->staging_.reset(new (std::nothrow) uint8_t[made->size_]);
  if (made->data_ == nullptr || made->staging_ == nullptr || !made->fresh_.Allocate(made->size_)) {
    // Drops the only reference, which deletes the object along with whichever arrays were
    // allocated. The destructor copes with device_ still being null.
    made->Release();
    return DSERR_OUTOFMEMORY;
  }
  std::memset(made->data_.get(), made->silence_, made->size_);
  std::memset(made->staging_.get(), made->silence_, made->size_);

  PcmFormat pcm;
  pcm.sample_rate = format.nSamplesPerSec;
  pcm.channels = format.nChannels;
  pcm.bits_per_sample = format.wBitsPerSample;
  // The device is opened last because it receives the buffer as its source, and a Pull needs the
  // arrays allocated and filled.
  made->device_ = OpenAudioDevice(pcm, made);
  if (made->device_ == nullptr) {
    made->Release();
    return DSERR_OUTOFMEMORY;
  }
  *buffer = made;
  return DS_OK;
}

SoundBuffer::SoundBuffer(DWORD flags, const WAVEFORMATEX& format, uint32_t size) noexcept
    : serial_(NextSoundBufferSerial()),
      flags_(flags),
      format_(format),
      size_(size),
      silence_(format.wBitsPerSample == 8 ? 0x80 : 0x00) {}

SoundBuffer::~SoundBuffer() {
  // Done in the body, while the arrays and the fresh map that Pull uses still exist.
  device_.reset();  // no Pull runs from here on
}

HRESULT SoundBuffer::QueryInterface(REFIID riid, void** object) noexcept {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer) {
    AddRef();
    *object = static_cast<IDirectSoundBuffer*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG SoundBuffer::AddRef() noexcept { return ++references_; }

ULONG SoundBuffer::Release() noexcept {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

void SoundBuffer::NoteStale(uint32_t at, uint64_t stale, bool starts_run) noexcept {
  RecordUnderrun(serial_, ClockNow(), at, stale, starts_run);
}

void SoundBuffer::Advance(uint64_t bytes) noexcept {
  // Laps beyond the first play nothing that was written: the first clears every bit.
  uint64_t whole_laps_stale = 0;
  if (looping_ && bytes > size_) {
    // Leaves at least one full lap, and less than two, for the loop below. With a size of 1000 and
    // 3500 bytes to play, 2000 are set aside and 1500 go through the loop; whole laps end where
    // they began, so the cursor is still right.
    whole_laps_stale = (bytes - size_) / size_ * size_;
    bytes -= whole_laps_stale;
  }
  while (bytes > 0 && playing_) {
    // A chunk stops at the end of the buffer, so the range given to Consume never wraps.
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(bytes, size_ - cursor_));
    const FreshMap::Consumed c = fresh_.Consume(cursor_, chunk);
    // The stale bytes continue an earlier run only if the last byte played was stale and this
    // chunk also starts stale. Otherwise they start a new one.
    if (c.stale > 0) NoteStale(c.first_stale, c.stale, !in_underrun_ || c.first_fresh);
    in_underrun_ = !c.last_fresh;
    CountBytesPlayed(chunk);
    bytes -= chunk;
    cursor_ += chunk;
    if (cursor_ == size_) {
      cursor_ = 0;
      // Ends the loop as well, so bytes asked for beyond the end of a one-shot buffer are dropped.
      // The cursor is back at 0, and the next Play starts from the beginning.
      if (!looping_) playing_ = false;
    }
  }
  if (whole_laps_stale > 0 && playing_) {
    NoteStale(cursor_, whole_laps_stale, !in_underrun_);
    in_underrun_ = true;
    CountBytesPlayed(whole_laps_stale);
  }
}

// Takes no lock, unlike Pull: the caller must already hold AudioLock(), which is a plain mutex and
// can't be taken twice by one thread.
void SoundBuffer::Skip(uint64_t bytes) noexcept { Advance(bytes); }

// Fills all of out, whatever the state. With a size of 1000, the cursor at 900 and 400 bytes
// wanted, a looping buffer copies 100 bytes from the end and 300 from the start, while a one-shot
// buffer copies 100 and pads 300 with silence.
void SoundBuffer::Pull(uint8_t* out, size_t bytes) noexcept {
  std::lock_guard<std::mutex> hold(AudioLock());
  while (bytes > 0 && playing_) {
    const size_t chunk = std::min<size_t>(bytes, size_ - cursor_);
    std::memcpy(out, data_.get() + cursor_, chunk);
    // Must follow the copy, because it moves cursor_ and may clear playing_.
    Advance(chunk);
    out += chunk;
    bytes -= chunk;
  }
  if (bytes > 0) std::memset(out, silence_, bytes);
}

bool SoundBuffer::RegionOffset(const void* part, DWORD bytes, uint32_t* offset) const noexcept {
  const uintptr_t base = reinterpret_cast<uintptr_t>(staging_.get());
  const uintptr_t at = reinterpret_cast<uintptr_t>(part);
  // The order of the tests keeps each subtraction from wrapping. In a buffer of 1000 bytes, a
  // region at offset 900 may hold 100 bytes but not 101.
  if (at < base || at - base > size_ || bytes > size_ - (at - base)) return false;
  *offset = static_cast<uint32_t>(at - base);
  return true;
}

HRESULT SoundBuffer::GetCaps(LPDSBCAPS caps) noexcept {
  if (caps == nullptr || caps->dwSize != kDsbCapsSize) return DSERR_INVALIDPARAM;
  if (const HRESULT fault = InjectedFault(FaultPoint::kBufferGetCaps); fault != 0) return fault;
  caps->dwFlags = flags_ | DSBCAPS_LOCSOFTWARE;
  caps->dwBufferBytes = size_;
  caps->dwUnlockTransferRate = 0;
  caps->dwPlayCpuOverhead = 0;
  return DS_OK;
}

HRESULT SoundBuffer::GetCurrentPosition(LPDWORD play_cursor, LPDWORD write_cursor) noexcept {
  if (play_cursor == nullptr && write_cursor == nullptr) return DSERR_INVALIDPARAM;
  if (const HRESULT fault = InjectedFault(FaultPoint::kBufferGetCurrentPosition); fault != 0) return fault;
  uint32_t cursor;
  bool playing;
  {
    std::lock_guard<std::mutex> hold(AudioLock());
    // Brings the cursor up to date before it is read. Cursor and playing state are copied under
    // one lock, so they belong to the same moment.
    device_->PlayUntil(ClockObserve());
    cursor = cursor_;
    playing = playing_;
  }
  RecordSoundPosition(serial_, ClockNow(), cursor, playing);
  // Software mixing has no lead: the next byte to write is the next to play.
  if (play_cursor != nullptr) *play_cursor = cursor;
  if (write_cursor != nullptr) *write_cursor = cursor;
  return DS_OK;
}

HRESULT SoundBuffer::GetStatus(LPDWORD status) noexcept {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  if (const HRESULT fault = InjectedFault(FaultPoint::kBufferGetStatus); fault != 0) return fault;
  uint32_t cursor;
  bool playing;
  bool looping;
  {
    std::lock_guard<std::mutex> hold(AudioLock());
    // Catching up may carry a one-shot buffer past its end and stop it, so the flags are read
    // afterwards.
    device_->PlayUntil(ClockObserve());
    cursor = cursor_;
    playing = playing_;
    looping = looping_;
  }
  RecordSoundPosition(serial_, ClockNow(), cursor, playing);
  *status = playing ? (DSBSTATUS_PLAYING | (looping ? DSBSTATUS_LOOPING : 0)) : 0;
  return DS_OK;
}

HRESULT SoundBuffer::GetFormat(LPWAVEFORMATEX format, DWORD size_allocated, LPDWORD size_written) noexcept {
  // A null format is a query for the size the caller should allocate.
  if (format == nullptr) {
    if (size_written == nullptr) return DSERR_INVALIDPARAM;
    *size_written = sizeof(WAVEFORMATEX);
    return DS_OK;
  }
  if (size_allocated < sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
  std::memcpy(format, &format_, sizeof(WAVEFORMATEX));
  if (size_written != nullptr) *size_written = sizeof(WAVEFORMATEX);
  return DS_OK;
}

HRESULT SoundBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD part1_bytes, LPVOID* part2,
                          LPDWORD part2_bytes, DWORD flags) noexcept {
  if (part1 == nullptr || part1_bytes == nullptr) return DSERR_INVALIDPARAM;
  *part1 = nullptr;
  *part1_bytes = 0;
  if (part2 != nullptr) *part2 = nullptr;
  if (part2_bytes != nullptr) *part2_bytes = 0;
  if (const HRESULT fault = InjectedFault(FaultPoint::kBufferLock); fault != 0) return fault;
  if ((flags & DSBLOCK_ENTIREBUFFER) != 0) bytes = size_;
  std::lock_guard<std::mutex> hold(AudioLock());
  if ((flags & DSBLOCK_FROMWRITECURSOR) != 0) {
    device_->PlayUntil(ClockNow());
    offset = cursor_;
  }
  // Limiting bytes to the buffer size also keeps the wrapped part from overlapping the first.
  if (offset >= size_ || bytes == 0 || bytes > size_) return DSERR_INVALIDPARAM;
  // A region that runs past the end is split in two. With a size of 1000, offset 900 and 300
  // bytes, the first part is 100 bytes at 900 and the second is 200 bytes at 0.
  const uint32_t first = std::min<uint32_t>(bytes, size_ - offset);
  const uint32_t second = bytes - first;
  if (second > 0 && (part2 == nullptr || part2_bytes == nullptr)) return DSERR_INVALIDPARAM;
  // The regions show what the buffer holds, as a lock of the real memory would.
  std::memcpy(staging_.get() + offset, data_.get() + offset, first);
  std::memcpy(staging_.get(), data_.get(), second);
  *part1 = staging_.get() + offset;
  *part1_bytes = first;
  if (second > 0) {
    *part2 = staging_.get();
    *part2_bytes = second;
  }
  return DS_OK;
}

HRESULT SoundBuffer::Unlock(LPVOID part1, DWORD part1_bytes, LPVOID part2, DWORD part2_bytes) noexcept {
  uint32_t offset1 = 0;
  uint32_t offset2 = 0;
  // Both regions are checked before either is copied, so a bad one leaves the playing data
  // unchanged. An empty region skips the check and keeps offset 0, where the copy and the mark do
  // nothing.
  if (part1_bytes > 0 && !RegionOffset(part1, part1_bytes, &offset1)) return DSERR_INVALIDPARAM;
  if (part2_bytes > 0 && !RegionOffset(part2, part2_bytes, &offset2)) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(AudioLock());
  std::memcpy(data_.get() + offset1, staging_.get() + offset1, part1_bytes);
  std::memcpy(data_.get() + offset2, staging_.get() + offset2, part2_bytes);
  // Only the byte counts given back here become fresh, so a caller that wrote less than it locked
  // can pass smaller counts.
  fresh_.Mark(offset1, part1_bytes);
  fresh_.Mark(offset2, part2_bytes);
  return DS_OK;
}

HRESULT SoundBuffer::Play(DWORD, DWORD, DWORD flags) noexcept {
  if (const HRESULT fault = InjectedFault(FaultPoint::kBufferPlay); fault != 0) return fault;
  bool started = false;
  {
    std::lock_guard<std::mutex> hold(AudioLock());
    // Looping is updated even if the buffer is already playing; in that case nothing restarts and
    // the cursor stays put.
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    if (!playing_) {
      playing_ = true;
      started = true;
      // Makes a stale first byte count as a new underrun instead of the continuation of one from
      // before the stop.
      in_underrun_ = false;
    }
  }
  if (started) device_->Start();
  return DS_OK;
}

HRESULT SoundBuffer::Stop() noexcept {
  {
    std::lock_guard<std::mutex> hold(AudioLock());
    // Plays what was due up to now while playing_ is still true; Advance would do nothing once it
    // is false.
    device_->PlayUntil(ClockNow());
  }
  // Called with the lock released, so a Pull waiting for it can finish. The cursor is kept, and a
  // later Play resumes from there.
  device_->Stop();
  std::lock_guard<std::mutex> hold(AudioLock());
  playing_ = false;
  return DS_OK;
}

HRESULT SoundBuffer::SetCurrentPosition(DWORD play_cursor) noexcept {
  if (play_cursor >= size_) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(AudioLock());
  // The time already elapsed must be played from the old position; otherwise the next catch-up
  // would charge it to the new one.
  device_->PlayUntil(ClockNow());
  cursor_ = play_cursor;
  return DS_OK;
}

HRESULT SoundBuffer::GetVolume(LPLONG volume) noexcept {
  if (volume == nullptr) return DSERR_INVALIDPARAM;
  // Volume, pan and frequency can be used only if the matching control flag was given when the
  // buffer was created.
  if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
  *volume = volume_;
  return DS_OK;
}

HRESULT SoundBuffer::GetPan(LPLONG pan) noexcept {
  if (pan == nullptr) return DSERR_INVALIDPARAM;
  if ((flags_ & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
  *pan = pan_;
  return DS_OK;
}

HRESULT SoundBuffer::GetFrequency(LPDWORD frequency) noexcept {
  if (frequency == nullptr) return DSERR_INVALIDPARAM;
  if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
  *frequency = format_.nSamplesPerSec;
  return DS_OK;
}

// Volume and pan are kept and reported but not applied: the platform plays
// the samples as they are.
HRESULT SoundBuffer::SetVolume(LONG volume) noexcept {
  if ((flags_ & DSBCAPS_CTRLVOLUME) == 0) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  volume_ = volume;
  return DS_OK;
}

HRESULT SoundBuffer::SetPan(LONG pan) noexcept {
  if ((flags_ & DSBCAPS_CTRLPAN) == 0) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  pan_ = pan;
  return DS_OK;
}

// Only the format's own rate plays: resampling is not offered.
HRESULT SoundBuffer::SetFrequency(DWORD frequency) noexcept {
  if ((flags_ & DSBCAPS_CTRLFREQUENCY) == 0) return DSERR_CONTROLUNAVAIL;
  // DSBFREQUENCY_ORIGINAL is 0, below the lowest rate, so it has to be accepted before the range
  // check.
  if (frequency == DSBFREQUENCY_ORIGINAL || frequency == format_.nSamplesPerSec) return DS_OK;
  if (frequency < kMinRate || frequency > kMaxRate) return DSERR_INVALIDPARAM;
  // A valid rate that differs from the format's own gets a different error from one that is out of
  // range.
  return DSERR_UNSUPPORTED;
}

// Only a primary buffer takes a new format.
HRESULT SoundBuffer::SetFormat(LPCWAVEFORMATEX) noexcept { return DSERR_INVALIDCALL; }
HRESULT SoundBuffer::Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) noexcept { return DSERR_ALREADYINITIALIZED; }
// Software buffers are never lost.
HRESULT SoundBuffer::Restore() noexcept { return DS_OK; }

}  // namespace cinerun::platform::dsound

// AVI 1.0 files that continue as OpenDML (AVI 2.0) past the RIFF limit.
//
// Layout:
//   RIFF 'AVI '  LIST hdrl (avih, strl per stream: strh strf [indx],
//                [LIST odml dmlh]) JUNK ... | LIST movi (chunks [ix##]) | idx1
//   RIFF 'AVIX'  LIST movi (chunks ix##)      one per further part
// The header region has a fixed size (kFirstChunkOffset), so that streams
// and formats that arrive after data are written in place; it is rebuilt
// from the in-memory state and rewritten whole at every update. Chunk data
// goes out as one gathered write per call, behind the caller where the disk
// has room (OutputFile); header updates wait for the writes before them.
// The index lives in memory until a part ends (ix##, idx1) or the file is
// finished.
//
// A file that never outgrows its first part is a plain AVI 1.0 file (idx1
// only); the indx and odml entries appear once a second part begins.
#include <cstring>

#include "base/le_bytes.h"
#include "platform/avifile/avifile_internal.h"
#include "platform/avifile/growable_array.h"
#include "platform/avifile/le_writer.h"
#include "platform/avifile/media_file.h"
#include "platform/avifile/output_file.h"

namespace avifile {
namespace {

constexpr uint32_t kDefaultRiffLimit = 1u << 30;
constexpr uint32_t kMinRiffLimit = 32u << 10;
uint32_t riff_limit = kDefaultRiffLimit;
bool write_behind = true;

constexpr int kMaxStreams = 2;
// Parts one file can have (each stream indexes each part once): 256 GiB
// at the default limit.
constexpr int kSuperIndexCapacity = 256;
constexpr uint32_t kFirstChunkOffset = 16384;
constexpr uint32_t kMoviListOffset = kFirstChunkOffset - 12;
// A part ends below the limit; one chunk larger than the limit gets a part
// of its own, up to what the 32-bit sizes hold.
constexpr uint64_t kHardPartLimit = 0xFFFF0000u;
// A frame written this far past the end is refused rather than padded.
constexpr int64_t kMaxFrameGap = 1 << 24;
constexpr int64_t kMaxSilenceGap = int64_t{1} << 31;

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kIndexKeyFrame = 0x10;   // idx1 dwFlags
constexpr uint32_t kIndexNoTime = 0x100;    // idx1: palette changes take no time
constexpr uint32_t kNotKeyFrameBit = 0x80000000u;  // ix## dwSize

constexpr size_t kPadChunks = 512;  // gap frames written per call
// Index entries reserved per stream when it is added (1 MiB, touched only as
// it fills), so that a capture's first hour of frames and sound chunks
// allocates nothing while it runs; beyond that the index doubles as needed.
constexpr size_t kReservedChunks = size_t{1} << 16;
constexpr size_t kReservedPaletteChanges = 1024;
constexpr size_t kSilenceBlock = 16384;
// The ring of the file's write-behind: about a second of 640 x 480 frames.
constexpr size_t kWriteBehindBytes = size_t{4} << 20;

struct Chunk {
  uint64_t offset;  // of the chunk header
  uint32_t size;    // data bytes, without the pad byte
  uint32_t flags;   // AVIIF_*
};

struct PaletteChange {
  uint64_t offset;
  uint32_t size;
  uint64_t position;  // the frame it precedes
};

struct SuperEntry {
  uint64_t offset;  // of the ix## chunk
  uint32_t size;    // whole chunk, header included
  uint32_t duration;  // stream ticks covered
};

struct Stream {
  AVISTREAMINFOA info{};
  bool video = false;
  uint32_t sample_size = 0;  // 0: one chunk per frame
  char data_id[4]{};
  char palette_id[4]{};
  uint8_t format[kMaxFormatBytes]{};   // the stream format (strf)
  uint8_t current[kMaxFormatBytes]{};  // with the palette changes applied
  size_t format_size = 0;
  bool has_format = false;
  GrowableArray<Chunk> chunks;  // frames: one per position
  GrowableArray<PaletteChange> palette_changes;
  uint64_t length = 0;  // frames, or whole samples of a sampled stream
  uint64_t bytes = 0;   // data bytes written (sampled streams)
  uint32_t max_chunk = 0;
  uint64_t unsynced = 0;        // ticks since the last header update
  uint64_t unsynced_bytes = 0;  // for streams without a rate
  size_t part_first_chunk = 0;
  size_t part_first_palette = 0;
  uint64_t part_first_tick = 0;
  uint64_t first_part_frames = 0;  // chunks in the first part, once it ended
  SuperEntry super[kSuperIndexCapacity]{};
  int super_count = 0;
};

void StreamId(int index, const char* suffix, char out[4]) {
  out[0] = static_cast<char>('0' + index / 10);
  out[1] = static_cast<char>('0' + index % 10);
  out[2] = suffix[0];
  out[3] = suffix[1];
}

uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

uint16_t Clamp16(int32_t v) {
  if (v < -32768) v = -32768;
  if (v > 32767) v = 32767;
  return static_cast<uint16_t>(static_cast<int16_t>(v));
}

// The colour range in which `next` differs from `current`, when both are the
// same BITMAPINFOHEADER with different colours. False for any other change.
bool PaletteSpan(const uint8_t* current, const uint8_t* next, size_t size, uint32_t* first,
                 uint32_t* count) {
  if (size < 40) return false;
  uint32_t header = base::LoadU32Le(current);
  if (header < 40 || header > size || base::LoadU32Le(next) != header) return false;
  if (std::memcmp(current, next, header) != 0) return false;
  size_t colours = (size - header) / 4;
  if (colours > 256) colours = 256;
  if ((size - header) % 4 != 0 || colours == 0) return false;
  size_t lo = colours, hi = 0;
  for (size_t i = 0; i < colours; ++i) {
    if (std::memcmp(current + header + 4 * i, next + header + 4 * i, 4) != 0) {
      if (lo == colours) lo = i;
      hi = i;
    }
  }
  if (lo == colours) return false;
  *first = static_cast<uint32_t>(lo);
  *count = static_cast<uint32_t>(hi - lo + 1);
  return true;
}

class AviWriter final : public MediaFile {
 public:
  explicit AviWriter(uint32_t limit) : limit_(limit) {}
  ~AviWriter() override { Finish(); }

  HRESULT Open(const char* name) noexcept {
    finished_ = true;  // until the file exists with its first header
    if (!file_.Create(name)) return AVIERR_FILEOPEN;
    if (!WriteHeader()) {
      file_.Close();
      return AVIERR_FILEWRITE;
    }
    finished_ = false;
    // Without the thread the file is written in step, as fast as before.
    if (write_behind) (void)file_.StartWriteBehind(kWriteBehindBytes);
    return AVIERR_OK;
  }

  HRESULT AddStream(const AVISTREAMINFOA& info, int* index) noexcept override {
    if (finished_) return AVIERR_BADHANDLE;
    if (stream_count_ == kMaxStreams) return AVIERR_UNSUPPORTED;
    if (info.fccType != streamtypeVIDEO && info.fccType != streamtypeAUDIO) return AVIERR_UNSUPPORTED;
    int i = stream_count_;
    Stream& s = streams_[i];
    s.info = info;
    s.info.szName[sizeof s.info.szName - 1] = '\0';
    s.video = info.fccType == streamtypeVIDEO;
    s.sample_size = info.dwSampleSize;
    StreamId(i, s.video ? "dc" : "wb", s.data_id);
    StreamId(i, "pc", s.palette_id);
    // Without the reservation the index grows as it is written.
    (void)s.chunks.Reserve(kReservedChunks);
    if (s.video) (void)s.palette_changes.Reserve(kReservedPaletteChanges);
    ++stream_count_;
    (void)WriteHeader();  // retried at the next update when it fails
    *index = i;
    return AVIERR_OK;
  }

  HRESULT SetFormat(int index, int32_t position, const uint8_t* format, size_t size) noexcept override {
    if (finished_) return AVIERR_BADHANDLE;
    Stream& s = streams_[index];
    if (format == nullptr || size == 0 || size > kMaxFormatBytes) return AVIERR_BADPARAM;
    if (!s.has_format || position < 0) {
      std::memcpy(s.format, format, size);
      std::memcpy(s.current, format, size);
      s.format_size = size;
      s.has_format = true;
      (void)WriteHeader();
      return AVIERR_OK;
    }
    if (size == s.format_size && std::memcmp(s.current, format, size) == 0) return AVIERR_OK;
    uint32_t first = 0, count = 0;
    if (!s.video || s.sample_size != 0 || size != s.format_size ||
        !PaletteSpan(s.current, format, size, &first, &count)) {
      return AVIERR_UNSUPPORTED;
    }
    uint64_t before = s.length;
    if (static_cast<uint64_t>(position) > s.length) {
      HRESULT padded = PadFrames(s, static_cast<uint64_t>(position));
      if (padded != AVIERR_OK) return padded;
    }
    // AVIPALCHANGE: first entry, count (0 = 256), flags, then red, green,
    // blue, flags per entry; the format's table is blue, green, red, 0.
    uint8_t change[4 + 256 * 4];
    LeWriter w(change, sizeof change);
    w.U8(first);
    w.U8(count == 256 ? 0 : count);
    w.U16(0);
    const uint8_t* colours = format + base::LoadU32Le(format) + 4 * first;
    for (uint32_t i = 0; i < count; ++i) {
      w.U8(colours[4 * i + 2]);
      w.U8(colours[4 * i + 1]);
      w.U8(colours[4 * i]);
      w.U8(0);
    }
    if (!s.palette_changes.Reserve(s.palette_changes.size() + 1)) return AVIERR_MEMORY;
    uint64_t offset = 0;
    HRESULT written = AppendChunk(s, s.palette_id, change, w.size(), 0, 1, true, &offset);
    if (written != AVIERR_OK) return written;
    s.palette_changes.PushReserved({offset, static_cast<uint32_t>(w.size()), ChangeTakesEffect(s, position)});
    std::memcpy(s.current, format, size);
    Advance(s, s.length - before, 0);
    return AVIERR_OK;
  }

  HRESULT Write(int index, int32_t start, int32_t samples, const uint8_t* data, size_t size,
                uint32_t flags, int32_t* samples_written) noexcept override {
    *samples_written = 0;
    if (finished_) return AVIERR_BADHANDLE;
    Stream& s = streams_[index];
    if (samples < 0 || (data == nullptr && size != 0)) return AVIERR_BADPARAM;
    if (s.sample_size == 0 && samples != 1) return AVIERR_BADPARAM;
    if (size > 0x7FFFFFF0u) return AVIERR_BADSIZE;
    if (start < 0) return AVIERR_OK;  // before the stream begins: dropped
    return s.sample_size == 0 ? WriteFrame(s, static_cast<uint64_t>(start), data, size, flags, samples_written)
                              : WriteSamples(s, static_cast<uint64_t>(start), data, size, flags,
                                             samples_written);
  }

  void Finish() noexcept override {
    if (finished_) return;
    finished_ = true;
    if (part_ == 0) {
      if (WriteFirstIndex(end_)) has_index_ = true;
    } else {
      uint64_t ix_bytes = 0;
      if (BuildPartIndexes(&ix_bytes) && file_.WriteAt(end_, scratch_.data(), scratch_.size())) {
        CommitPartIndexes(end_);
        end_ += ix_bytes;
      }
      (void)WritePartHeader();
    }
    (void)WriteHeader();
    file_.Truncate(end_);
    file_.Close();
  }

 private:
  HRESULT WriteFrame(Stream& s, uint64_t position, const uint8_t* data, size_t size, uint32_t flags,
                     int32_t* samples_written) noexcept {
    if (position < s.length) return ReplaceFrame(s, position, data, size, flags);
    if (position - s.length > static_cast<uint64_t>(kMaxFrameGap)) return AVIERR_BADPARAM;
    if (position >= 0x7FFFFFFFu) return AVIERR_FILEWRITE;  // dwLength and positions stay 31-bit
    uint64_t before = s.length;
    HRESULT padded = PadFrames(s, position);
    if (padded != AVIERR_OK) {
      Advance(s, s.length - before, 0);
      return padded;
    }
    if (!s.chunks.Reserve(s.chunks.size() + 1)) return AVIERR_MEMORY;
    uint64_t offset = 0;
    HRESULT written = AppendChunk(s, s.data_id, data, size, 1, 0, true, &offset);
    if (written != AVIERR_OK) {
      Advance(s, s.length - before, 0);
      return written;
    }
    s.chunks.PushReserved({offset, static_cast<uint32_t>(size), flags});
    s.length = s.chunks.size();
    if (size > s.max_chunk) s.max_chunk = static_cast<uint32_t>(size);
    Advance(s, s.length - before, size);
    *samples_written = 1;
    return AVIERR_OK;
  }

  // The frame a palette change set at `position` comes before. A change at
  // the last written frame, while that frame is in the current part, comes
  // before it, so that rewriting the frame (which then goes after the
  // change) gives it the new colours; any other change at a written
  // position comes before the next frame, as the file order has it.
  uint64_t ChangeTakesEffect(const Stream& s, int32_t position) const {
    const uint64_t last = s.length - 1;
    if (s.length == 0 || static_cast<uint64_t>(position) != last) return s.length;
    if (s.chunks[last].offset < part_start_) return s.length;
    const size_t changes = s.palette_changes.size();
    if (changes != 0 && s.palette_changes[changes - 1].position > last) return s.length;
    return last;
  }

  // A frame that lies before a palette change meant to colour it: its
  // rewrite must come after that change in the file.
  static bool LiesBeforeItsChange(const Stream& s, uint64_t position, const Chunk& chunk) {
    const size_t changes = s.palette_changes.size();
    if (changes == 0) return false;
    const PaletteChange& last = s.palette_changes[changes - 1];
    return last.position <= position && last.offset > chunk.offset;
  }

  // Last write wins. Readers that go through the file in order (ffmpeg does)
  // take a frame's time from its place, so the new frame goes where the old
  // one lies whenever it fits: same size anywhere; smaller, with the rest
  // made JUNK, in the current part (whose index is not written yet).
  // Otherwise, and when a palette change written after the old frame is to
  // colour it, the new chunk is appended, the index points at it and the old
  // one becomes JUNK: right for readers that follow the index, and for
  // readers in file order when the frame is the last one.
  HRESULT ReplaceFrame(Stream& s, uint64_t position, const uint8_t* data, size_t size,
                       uint32_t flags) noexcept {
    Chunk& old = s.chunks[position];
    if (LiesBeforeItsChange(s, position, old)) return AppendReplacement(s, position, data, size, flags);
    if (old.size == size) {
      if (size != 0 && !file_.WriteAt(old.offset + 8, data, size)) return AVIERR_FILEWRITE;
      old.flags = flags;
      return AVIERR_OK;
    }
    if (old.offset < part_start_) return AVIERR_UNSUPPORTED;
    uint64_t old_bytes = 8 + old.size + (old.size & 1);
    uint64_t new_bytes = 8 + size + (size & 1);
    if (new_bytes == old_bytes || new_bytes + 8 <= old_bytes) {
      uint8_t header[8], junk[8];
      LeWriter h(header, sizeof header);
      h.Tag(s.data_id);
      h.U32(static_cast<uint32_t>(size));
      LeWriter j(junk, sizeof junk);
      j.Tag("JUNK");
      j.U32(static_cast<uint32_t>(old_bytes - new_bytes - 8));
      static const uint8_t kPadByte = 0;
      iovec pieces[4] = {{header, sizeof header},
                         {const_cast<uint8_t*>(data), size},
                         {const_cast<uint8_t*>(&kPadByte), size & 1},
                         {junk, new_bytes == old_bytes ? 0 : sizeof junk}};
      if (!file_.WriteAt(old.offset, pieces, 4)) return AVIERR_FILEWRITE;
      old.size = static_cast<uint32_t>(size);
      old.flags = flags;
      return AVIERR_OK;
    }
    return AppendReplacement(s, position, data, size, flags);
  }

  HRESULT AppendReplacement(Stream& s, uint64_t position, const uint8_t* data, size_t size,
                            uint32_t flags) noexcept {
    if (s.chunks[position].offset < part_start_) return AVIERR_UNSUPPORTED;
    uint64_t offset = 0;
    HRESULT written = AppendChunk(s, s.data_id, data, size, 0, 0, false, &offset);
    if (written != AVIERR_OK) return written;
    (void)file_.WriteAt(s.chunks[position].offset, "JUNK", 4);  // else a sequential reader sees both
    s.chunks[position] = {offset, static_cast<uint32_t>(size), flags};
    if (size > s.max_chunk) s.max_chunk = static_cast<uint32_t>(size);
    Advance(s, 0, size);
    return AVIERR_OK;
  }

  HRESULT WriteSamples(Stream& s, uint64_t start, const uint8_t* data, size_t size, uint32_t flags,
                       int32_t* samples_written) noexcept {
    uint64_t before = s.length;
    if (start > UINT64_MAX / s.sample_size) return AVIERR_BADPARAM;
    uint64_t target = start * s.sample_size;
    if (target > s.bytes) {
      if (target - s.bytes > static_cast<uint64_t>(kMaxSilenceGap)) return AVIERR_BADPARAM;
      HRESULT padded = PadSilence(s, target - s.bytes);
      if (padded != AVIERR_OK) {
        Advance(s, s.length - before, 0);
        return padded;
      }
    }
    if (size != 0) {
      if ((s.bytes + size) / s.sample_size > 0xFFFFFFFFu) return AVIERR_FILEWRITE;
      HRESULT written = AppendSampleChunk(s, data, size, flags);
      if (written != AVIERR_OK) {
        Advance(s, s.length - before, 0);
        return written;
      }
    }
    *samples_written = static_cast<int32_t>(s.length - before);
    Advance(s, s.length - before, size);
    return AVIERR_OK;
  }

  HRESULT AppendSampleChunk(Stream& s, const uint8_t* data, size_t size, uint32_t flags) noexcept {
    if (!s.chunks.Reserve(s.chunks.size() + 1)) return AVIERR_MEMORY;
    uint64_t offset = 0;
    HRESULT written = AppendChunk(s, s.data_id, data, size, 1, 0, true, &offset);
    if (written != AVIERR_OK) return written;
    s.chunks.PushReserved({offset, static_cast<uint32_t>(size), flags});
    s.bytes += size;
    s.length = s.bytes / s.sample_size;
    if (size > s.max_chunk) s.max_chunk = static_cast<uint32_t>(size);
    return AVIERR_OK;
  }

  // Empty frames up to `position`, so that later frames keep their time.
  HRESULT PadFrames(Stream& s, uint64_t position) noexcept {
    while (s.length < position) {
      size_t n = position - s.length < kPadChunks ? static_cast<size_t>(position - s.length) : kPadChunks;
      if (!s.chunks.Reserve(s.chunks.size() + n)) return AVIERR_MEMORY;
      HRESULT room = MakeRoom(s, 8 * n, n, 0, true);
      if (room != AVIERR_OK) return room;
      LeWriter w(pad_, sizeof pad_);
      for (size_t i = 0; i < n; ++i) {
        w.Tag(s.data_id);
        w.U32(0);
      }
      if (!file_.WriteAt(end_, pad_, w.size())) return AVIERR_FILEWRITE;
      for (size_t i = 0; i < n; ++i) s.chunks.PushReserved({end_ + 8 * i, 0, AVIIF_KEYFRAME});
      end_ += w.size();
      s.length = s.chunks.size();
    }
    return AVIERR_OK;
  }

  HRESULT PadSilence(Stream& s, uint64_t bytes) noexcept {
    std::memset(pad_, SilenceByte(s.has_format ? s.format : nullptr, s.format_size), kSilenceBlock);
    while (bytes != 0) {
      size_t n = bytes < kSilenceBlock ? static_cast<size_t>(bytes) : kSilenceBlock;
      HRESULT written = AppendSampleChunk(s, pad_, n, AVIIF_KEYFRAME);
      if (written != AVIERR_OK) return written;
      bytes -= n;
    }
    return AVIERR_OK;
  }

  // One chunk at the end of the file; `entries` data entries and
  // `palette_entries` palette entries join the current part's index.
  HRESULT AppendChunk(Stream& s, const char* id, const uint8_t* data, size_t size, size_t entries,
                      size_t palette_entries, bool may_start_part, uint64_t* offset) noexcept {
    uint64_t bytes = 8 + size + (size & 1);
    HRESULT room = MakeRoom(s, bytes, entries, palette_entries, may_start_part);
    if (room != AVIERR_OK) return room;
    uint8_t header[8];
    LeWriter w(header, sizeof header);
    w.Tag(id);
    w.U32(static_cast<uint32_t>(size));
    static const uint8_t kPadByte = 0;
    iovec pieces[3] = {{header, sizeof header},
                       {const_cast<uint8_t*>(data), size},
                       {const_cast<uint8_t*>(&kPadByte), size & 1}};
    if (!file_.WriteAt(end_, pieces, 3)) return AVIERR_FILEWRITE;
    *offset = end_;
    end_ += bytes;
    return AVIERR_OK;
  }

  // Index bytes the current part will need, with `extra` more entries for
  // stream `with` and `extra_palette` more palette entries.
  uint64_t PartIndexBytes(const Stream* with, size_t extra, size_t extra_palette) const {
    uint64_t total = 0, first_index_entries = 0;
    for (int i = 0; i < stream_count_; ++i) {
      const Stream& s = streams_[i];
      uint64_t n = s.chunks.size() - s.part_first_chunk + (&s == with ? extra : 0);
      if (n != 0) total += 32 + 8 * n;
      first_index_entries += n + (s.palette_changes.size() - s.part_first_palette) +
                             (&s == with ? extra_palette : 0);
    }
    if (part_ == 0) total += 8 + 16 * first_index_entries;
    return total;
  }

  bool PartHasData() const {
    for (int i = 0; i < stream_count_; ++i) {
      if (streams_[i].chunks.size() != streams_[i].part_first_chunk) return true;
    }
    return false;
  }

  HRESULT MakeRoom(Stream& s, uint64_t bytes, size_t entries, size_t palette_entries,
                   bool may_start_part) noexcept {
    uint64_t projected = end_ - part_start_ + bytes + PartIndexBytes(&s, entries, palette_entries);
    if (projected <= limit_) return AVIERR_OK;
    if (!PartHasData()) return projected <= kHardPartLimit ? AVIERR_OK : AVIERR_FILEWRITE;
    if (!may_start_part) return AVIERR_UNSUPPORTED;
    HRESULT started = StartPart();
    if (started != AVIERR_OK) return started;
    projected = end_ - part_start_ + bytes + PartIndexBytes(&s, entries, palette_entries);
    return projected <= kHardPartLimit ? AVIERR_OK : AVIERR_FILEWRITE;
  }

  // Ends the current part with its indexes and begins a RIFF AVIX part.
  HRESULT StartPart() noexcept {
    // Keep one super index entry per stream for the part that follows.
    for (int i = 0; i < stream_count_; ++i) {
      if (streams_[i].super_count >= kSuperIndexCapacity - 1) return AVIERR_FILEWRITE;
    }
    uint64_t ix_bytes = 0;
    if (!BuildPartIndexes(&ix_bytes)) return AVIERR_MEMORY;
    uint64_t movi_end = end_ + ix_bytes;
    uint64_t idx1_bytes = 0;
    if (part_ == 0) {
      if (!AppendFirstIndex(&idx1_bytes)) return AVIERR_MEMORY;
    }
    uint64_t next_part = movi_end + idx1_bytes;
    uint8_t part_header[24];
    LeWriter w(part_header, sizeof part_header);
    w.Tag("RIFF");
    w.U32(16);
    w.Tag("AVIX");
    w.Tag("LIST");
    w.U32(4);
    w.Tag("movi");
    if (!scratch_.Reserve(scratch_.size() + sizeof part_header)) return AVIERR_MEMORY;
    for (uint8_t b : part_header) scratch_.PushReserved(b);
    if (!file_.WriteAt(end_, scratch_.data(), scratch_.size())) return AVIERR_FILEWRITE;

    CommitPartIndexes(end_);
    if (part_ == 0) {
      first_movi_end_ = movi_end;
      first_riff_end_ = next_part;
      has_index_ = true;
      for (int i = 0; i < stream_count_; ++i) streams_[i].first_part_frames = streams_[i].chunks.size();
    } else {
      end_ = movi_end;
      (void)WritePartHeader();  // final sizes of the part just ended
    }
    ++part_;
    part_start_ = next_part;
    end_ = next_part + sizeof part_header;
    for (int i = 0; i < stream_count_; ++i) {
      Stream& s = streams_[i];
      s.part_first_chunk = s.chunks.size();
      s.part_first_palette = s.palette_changes.size();
      s.part_first_tick = s.sample_size == 0 ? s.length : s.bytes / s.sample_size;
    }
    (void)WriteHeader();
    return AVIERR_OK;
  }

  // ix## chunks of the current part into scratch_ (replacing its contents).
  bool BuildPartIndexes(uint64_t* bytes) noexcept {
    scratch_.Clear();
    for (int i = 0; i < stream_count_; ++i) {
      const Stream& s = streams_[i];
      size_t n = s.chunks.size() - s.part_first_chunk;
      if (n == 0) continue;
      size_t chunk_bytes = 32 + 8 * n;
      size_t at = scratch_.size();
      if (!scratch_.Reserve(at + chunk_bytes)) return false;
      for (size_t k = 0; k < chunk_bytes; ++k) scratch_.PushReserved(0);
      LeWriter w(scratch_.data() + at, chunk_bytes);
      char id[4] = {'i', 'x', s.data_id[0], s.data_id[1]};
      w.Tag(id);
      w.U32(static_cast<uint32_t>(chunk_bytes - 8));
      w.U16(2);  // longs per entry
      w.U8(0);   // sub-type
      w.U8(1);   // AVI_INDEX_OF_CHUNKS
      w.U32(static_cast<uint32_t>(n));
      w.Tag(s.data_id);
      w.U64(part_start_);
      w.U32(0);
      for (size_t k = s.part_first_chunk; k < s.chunks.size(); ++k) {
        const Chunk& c = s.chunks[k];
        w.U32(static_cast<uint32_t>(c.offset + 8 - part_start_));
        w.U32(c.size | ((c.flags & AVIIF_KEYFRAME) ? 0 : kNotKeyFrameBit));
      }
      if (!w.ok()) return false;
    }
    *bytes = scratch_.size();
    return true;
  }

  // Records the super index entries of ix## chunks built by
  // BuildPartIndexes and written at `at`.
  void CommitPartIndexes(uint64_t at) noexcept {
    for (int i = 0; i < stream_count_; ++i) {
      Stream& s = streams_[i];
      size_t n = s.chunks.size() - s.part_first_chunk;
      if (n == 0 || s.super_count == kSuperIndexCapacity) continue;
      uint64_t tick = s.sample_size == 0 ? s.length : s.bytes / s.sample_size;
      uint32_t bytes = static_cast<uint32_t>(32 + 8 * n);
      s.super[s.super_count++] = {at, bytes, Clamp32(tick - s.part_first_tick)};
      at += bytes;
    }
  }

  // Appends idx1 to scratch_: every chunk of the first part, each stream's
  // entries in position order (the order that gives them their time), the
  // streams merged by file offset, a palette change before the frame it
  // precedes.
  bool AppendFirstIndex(uint64_t* bytes) noexcept {
    size_t entries = 0;
    for (int i = 0; i < stream_count_; ++i) {
      entries += streams_[i].chunks.size() + streams_[i].palette_changes.size();
    }
    size_t at = scratch_.size();
    size_t chunk_bytes = 8 + 16 * entries;
    if (!scratch_.Reserve(at + chunk_bytes)) return false;
    for (size_t k = 0; k < chunk_bytes; ++k) scratch_.PushReserved(0);
    LeWriter w(scratch_.data() + at, chunk_bytes);
    w.Tag("idx1");
    w.U32(static_cast<uint32_t>(16 * entries));
    size_t next_chunk[kMaxStreams] = {};
    size_t next_palette[kMaxStreams] = {};
    const uint64_t base = kMoviListOffset + 8;  // offsets count from the 'movi' tag
    for (size_t done = 0; done < entries; ++done) {
      int best = -1;
      bool best_is_palette = false;
      uint64_t best_offset = 0;
      for (int i = 0; i < stream_count_; ++i) {
        const Stream& s = streams_[i];
        bool palette = next_palette[i] < s.palette_changes.size() &&
                       (next_chunk[i] == s.chunks.size() ||
                        s.palette_changes[next_palette[i]].position <= next_chunk[i]);
        if (!palette && next_chunk[i] == s.chunks.size()) continue;
        uint64_t offset = palette ? s.palette_changes[next_palette[i]].offset : s.chunks[next_chunk[i]].offset;
        if (best < 0 || offset < best_offset) {
          best = i;
          best_is_palette = palette;
          best_offset = offset;
        }
      }
      const Stream& s = streams_[best];
      if (best_is_palette) {
        const PaletteChange& p = s.palette_changes[next_palette[best]++];
        w.Tag(s.palette_id);
        w.U32(kIndexNoTime);
        w.U32(static_cast<uint32_t>(p.offset - base));
        w.U32(p.size);
      } else {
        const Chunk& c = s.chunks[next_chunk[best]++];
        w.Tag(s.data_id);
        w.U32((c.flags & AVIIF_KEYFRAME) ? kIndexKeyFrame : 0);
        w.U32(static_cast<uint32_t>(c.offset - base));
        w.U32(c.size);
      }
    }
    *bytes = chunk_bytes;
    return w.ok();
  }

  bool WriteFirstIndex(uint64_t movi_end) noexcept {
    scratch_.Clear();
    uint64_t bytes = 0;
    if (!AppendFirstIndex(&bytes)) return false;
    if (!file_.WriteAt(movi_end, scratch_.data(), scratch_.size())) return false;
    first_movi_end_ = movi_end;
    first_riff_end_ = movi_end + bytes;
    end_ = first_riff_end_;
    return true;
  }

  // RIFF AVIX and LIST movi sizes of the current part.
  bool WritePartHeader() noexcept {
    uint8_t sizes[24];
    LeWriter w(sizes, sizeof sizes);
    w.Tag("RIFF");
    w.U32(Clamp32(end_ - part_start_ - 8));
    w.Tag("AVIX");
    w.Tag("LIST");
    w.U32(Clamp32(end_ - part_start_ - 20));
    w.Tag("movi");
    return file_.WriteAt(part_start_, sizes, w.size());
  }

  // Brings the file's headers up to date once a second of any stream has
  // been written since the last update, in step with the writes. While
  // writes go behind, an update comes every half second instead and goes
  // behind them too, after the previous update has reached the kernel: a
  // killed process still keeps a header at most a second old, and every
  // chunk it declares.
  void Advance(Stream& s, uint64_t ticks, uint64_t bytes) noexcept {
    s.unsynced += ticks;
    s.unsynced_bytes += bytes;
    const uint64_t per_second = file_.Mark() != last_update_ ? 2 : 1;
    bool due = s.info.dwRate != 0 && s.info.dwScale != 0
                   ? per_second * s.unsynced * s.info.dwScale >= s.info.dwRate
                   : per_second * s.unsynced_bytes >= (1u << 20);
    if (!due) return;
    if (!file_.WaitFor(last_update_)) return;  // the failure comes with the next write
    if (part_ > 0) (void)WritePartHeader();
    if (!WriteHeader(true)) return;  // tried again at the next write
    last_update_ = file_.Mark();
    for (int i = 0; i < stream_count_; ++i) {
      streams_[i].unsynced = 0;
      streams_[i].unsynced_bytes = 0;
    }
  }

  const Stream* VideoStream() const {
    for (int i = 0; i < stream_count_; ++i) {
      if (streams_[i].video) return &streams_[i];
    }
    return nullptr;
  }

  // Rebuilds the header region (up to the first chunk) and writes it; in
  // step with the writes before it unless `behind`.
  bool WriteHeader(bool behind = false) noexcept {
    LeWriter w(header_, sizeof header_);
    bool first_part_open = part_ == 0 && first_riff_end_ == 0;
    uint64_t movi_end = first_part_open ? end_ : first_movi_end_;
    uint64_t riff_end = first_part_open ? end_ : first_riff_end_;
    w.Tag("RIFF");
    w.U32(Clamp32(riff_end - 8));
    w.Tag("AVI ");
    size_t hdrl = w.size();
    w.Tag("LIST");
    w.U32(0);
    w.Tag("hdrl");

    const Stream* video = VideoStream();
    uint32_t width = 0, height = 0, frame_us = 0;
    uint64_t max_bytes_per_second = 0;
    uint32_t largest = 0;
    for (int i = 0; i < stream_count_; ++i) {
      const Stream& s = streams_[i];
      if (s.max_chunk > largest) largest = s.max_chunk;
      if (s.info.dwScale != 0) {
        uint64_t per_tick = s.sample_size != 0 ? s.sample_size : s.max_chunk;
        max_bytes_per_second += per_tick * s.info.dwRate / s.info.dwScale;
      }
    }
    if (video != nullptr) {
      if (video->info.dwRate != 0) {
        frame_us = Clamp32((static_cast<uint64_t>(video->info.dwScale) * 1000000 + video->info.dwRate / 2) /
                           video->info.dwRate);
      }
      uint8_t format[kMaxFormatBytes];
      const uint8_t* f = video->has_format ? video->format : format;
      size_t f_size = video->has_format ? video->format_size : DefaultFormat(video->info, format, sizeof format);
      if (f_size >= 12) {
        width = base::LoadU32Le(f + 4);
        int32_t h = static_cast<int32_t>(base::LoadU32Le(f + 8));
        height = h < 0 ? 0u - static_cast<uint32_t>(h) : static_cast<uint32_t>(h);
      }
    }
    w.Tag("avih");
    w.U32(56);
    w.U32(frame_us);
    w.U32(Clamp32(max_bytes_per_second));
    w.U32(0);  // padding granularity
    w.U32(has_index_ ? kAvifHasIndex : 0);
    uint64_t first_part_frames = 0;
    if (video != nullptr) first_part_frames = part_ == 0 ? video->length : video->first_part_frames;
    w.U32(Clamp32(first_part_frames));
    w.U32(0);  // initial frames
    w.U32(static_cast<uint32_t>(stream_count_));
    w.U32(largest + 8);
    w.U32(width);
    w.U32(height);
    w.Zeros(16);

    for (int i = 0; i < stream_count_; ++i) {
      const Stream& s = streams_[i];
      size_t strl = w.size();
      w.Tag("LIST");
      w.U32(0);
      w.Tag("strl");
      w.Tag("strh");
      w.U32(56);
      w.U32(s.info.fccType);
      w.U32(s.info.fccHandler);
      w.U32(s.info.dwFlags);
      w.U16(s.info.wPriority);
      w.U16(s.info.wLanguage);
      w.U32(s.info.dwInitialFrames);
      w.U32(s.info.dwScale);
      w.U32(s.info.dwRate);
      w.U32(s.info.dwStart);
      w.U32(Clamp32(s.length));
      w.U32(s.max_chunk);
      w.U32(s.info.dwQuality);
      w.U32(s.info.dwSampleSize);
      w.U16(Clamp16(s.info.rcFrame.left));
      w.U16(Clamp16(s.info.rcFrame.top));
      w.U16(Clamp16(s.info.rcFrame.right));
      w.U16(Clamp16(s.info.rcFrame.bottom));

      uint8_t fallback[kMaxFormatBytes];
      const uint8_t* format = s.has_format ? s.format : fallback;
      size_t format_size = s.has_format ? s.format_size : DefaultFormat(s.info, fallback, sizeof fallback);
      w.Tag("strf");
      w.U32(static_cast<uint32_t>(format_size));
      w.Bytes(format, format_size);
      if (format_size & 1) w.U8(0);

      if (part_ > 0) {
        w.Tag("indx");
        w.U32(24 + 16 * kSuperIndexCapacity);
        w.U16(4);  // longs per entry
        w.U8(0);
        w.U8(0);   // AVI_INDEX_OF_INDEXES
        w.U32(static_cast<uint32_t>(s.super_count));
        w.Tag(s.data_id);
        w.Zeros(12);
        for (int k = 0; k < kSuperIndexCapacity; ++k) {
          w.U64(s.super[k].offset);
          w.U32(s.super[k].size);
          w.U32(s.super[k].duration);
        }
      }
      w.PatchU32(strl + 4, static_cast<uint32_t>(w.size() - strl - 8));
    }
    if (part_ > 0) {
      w.Tag("LIST");
      w.U32(4 + 8 + 248);
      w.Tag("odml");
      w.Tag("dmlh");
      w.U32(248);
      w.U32(video != nullptr ? Clamp32(video->length) : 0);
      w.Zeros(244);
    }
    w.PatchU32(hdrl + 4, static_cast<uint32_t>(w.size() - hdrl - 8));
    if (!w.ok() || w.size() + 8 > kMoviListOffset) return false;
    size_t junk = kMoviListOffset - w.size() - 8;
    w.Tag("JUNK");
    w.U32(static_cast<uint32_t>(junk));
    w.Zeros(junk);
    w.Tag("LIST");
    w.U32(Clamp32(movi_end - kMoviListOffset - 8));
    w.Tag("movi");
    if (!w.ok() || w.size() != kFirstChunkOffset) return false;
    return file_.WriteAt(0, header_, w.size()) && (behind || file_.Flush());
  }

  OutputFile file_;
  const uint32_t limit_;
  Stream streams_[kMaxStreams];
  int stream_count_ = 0;
  uint64_t end_ = kFirstChunkOffset;  // where the next chunk goes
  uint64_t part_start_ = 0;           // RIFF header of the current part
  int part_ = 0;
  uint64_t first_movi_end_ = 0;  // set once the first part has its idx1
  uint64_t first_riff_end_ = 0;
  bool has_index_ = false;
  bool finished_ = false;
  uint64_t last_update_ = 0;  // the file's Mark after the last header update
  GrowableArray<uint8_t> scratch_;  // index chunks being built
  uint8_t header_[kFirstChunkOffset];
  uint8_t pad_[kSilenceBlock > 8 * kPadChunks ? kSilenceBlock : 8 * kPadChunks];
};

static_assert(12 + 12 + 64 + kMaxStreams * (12 + 64 + 8 + kMaxFormatBytes + 32 + 16 * kSuperIndexCapacity) +
                  12 + 8 + 248 + 8 <= kMoviListOffset,
              "the header region holds every stream at its largest");

}  // namespace

uint32_t RiffLimit() noexcept { return riff_limit; }

HRESULT CreateAviFile(const char* name, std::unique_ptr<MediaFile>* file) noexcept {
  std::unique_ptr<AviWriter> writer(new (std::nothrow) AviWriter(riff_limit));
  if (!writer) return AVIERR_MEMORY;
  HRESULT opened = writer->Open(name);
  if (opened != AVIERR_OK) return opened;
  *file = std::move(writer);
  return AVIERR_OK;
}

}  // namespace avifile

extern "C" CINESYS_API uint32_t AviSetRiffLimitForTesting(uint32_t bytes) noexcept {
  uint32_t previous = avifile::riff_limit;
  if (bytes == 0) bytes = avifile::kDefaultRiffLimit;
  if (bytes < avifile::kMinRiffLimit) bytes = avifile::kMinRiffLimit;
  if (bytes > avifile::kDefaultRiffLimit) bytes = avifile::kDefaultRiffLimit;
  avifile::riff_limit = bytes;
  return previous;
}

extern "C" CINESYS_API int AviSetWriteBehindForTesting(int on) noexcept {
  const int previous = avifile::write_behind ? 1 : 0;
  avifile::write_behind = on != 0;
  return previous;
}

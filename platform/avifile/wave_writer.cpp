// RIFF WAVE files: 'fmt ' and 'data', one sound stream.
//
// The header is written when the file is created (with the default format,
// so an empty file is valid) and rewritten when the format arrives and once
// per second of sound, so a killed process leaves a file whose sizes cover
// all but the last second. The format's size fixes where the data starts,
// so once data is written only a format of the same size can replace it.
#include <cstring>

#include "base/le_bytes.h"
#include "platform/avifile/le_writer.h"
#include "platform/avifile/media_file.h"
#include "platform/avifile/output_file.h"

namespace avifile {
namespace {

constexpr size_t kSilenceBlock = 16384;
constexpr int64_t kMaxSilenceGap = int64_t{1} << 31;

class WaveWriter final : public MediaFile {
 public:
  ~WaveWriter() override { Finish(); }

  HRESULT Open(const char* name) noexcept {
    finished_ = true;  // until the file exists with its first header
    AVISTREAMINFOA pcm{};
    pcm.fccType = streamtypeAUDIO;
    pcm.dwScale = 4;
    pcm.dwRate = 22050 * 4;
    pcm.dwSampleSize = 4;
    format_size_ = DefaultFormat(pcm, format_, sizeof format_);
    if (!file_.Create(name)) return AVIERR_FILEOPEN;
    if (!WriteHeader()) {
      file_.Close();
      return AVIERR_FILEWRITE;
    }
    finished_ = false;
    return AVIERR_OK;
  }

  HRESULT AddStream(const AVISTREAMINFOA& info, int* index) noexcept override {
    if (finished_) return AVIERR_BADHANDLE;
    if (has_stream_ || info.fccType != streamtypeAUDIO) return AVIERR_UNSUPPORTED;
    has_stream_ = true;
    sample_size_ = info.dwSampleSize != 0 ? info.dwSampleSize : 1;
    uint8_t format[kMaxFormatBytes];
    size_t size = DefaultFormat(info, format, sizeof format);
    if (size == format_size_) {
      std::memcpy(format_, format, size);
      (void)WriteHeader();
    }
    *index = 0;
    return AVIERR_OK;
  }

  HRESULT SetFormat(int, int32_t position, const uint8_t* format, size_t size) noexcept override {
    if (finished_) return AVIERR_BADHANDLE;
    if (format == nullptr || size < 16 || size > kMaxFormatBytes) return AVIERR_BADPARAM;
    if (has_format_ && position >= 0) {
      return size == format_size_ && std::memcmp(format_, format, size) == 0 ? AVIERR_OK
                                                                              : AVIERR_UNSUPPORTED;
    }
    if (data_bytes_ != 0 && Padded(size) != Padded(format_size_)) return AVIERR_UNSUPPORTED;
    std::memcpy(format_, format, size);
    format_size_ = size;
    has_format_ = true;
    (void)WriteHeader();
    return AVIERR_OK;
  }

  HRESULT Write(int, int32_t start, int32_t samples, const uint8_t* data, size_t size, uint32_t,
                int32_t* samples_written) noexcept override {
    *samples_written = 0;
    if (finished_) return AVIERR_BADHANDLE;
    if (samples < 0 || (data == nullptr && size != 0)) return AVIERR_BADPARAM;
    if (size > 0x7FFFFFF0u) return AVIERR_BADSIZE;
    if (start < 0) return AVIERR_OK;  // before the stream begins: dropped
    uint64_t before = data_bytes_ / sample_size_;
    uint64_t target = static_cast<uint64_t>(start) * sample_size_;
    if (target > data_bytes_) {
      if (target - data_bytes_ > static_cast<uint64_t>(kMaxSilenceGap)) return AVIERR_BADPARAM;
      std::memset(silence_, SilenceByte(format_, format_size_), sizeof silence_);
      while (data_bytes_ < target) {
        uint64_t gap = target - data_bytes_;
        HRESULT written = Append(silence_, gap < kSilenceBlock ? static_cast<size_t>(gap) : kSilenceBlock);
        if (written != AVIERR_OK) {
          Advance();
          return written;
        }
      }
    }
    HRESULT written = Append(data, size);
    *samples_written = static_cast<int32_t>(data_bytes_ / sample_size_ - before);
    Advance();
    return written;
  }

  void Finish() noexcept override {
    if (finished_) return;
    finished_ = true;
    static const uint8_t kPadByte = 0;
    uint64_t end = DataOffset() + data_bytes_;
    padded_ = (data_bytes_ & 1) && file_.WriteAt(end, &kPadByte, 1);
    if (padded_) ++end;
    (void)WriteHeader();
    file_.Truncate(end);
    file_.Close();
  }

 private:
  static size_t Padded(size_t n) { return n + (n & 1); }
  uint64_t DataOffset() const { return 12 + 8 + Padded(format_size_) + 8; }

  HRESULT Append(const uint8_t* data, size_t size) noexcept {
    if (size == 0) return AVIERR_OK;
    // RIFF size: everything after its own field, with the data's pad byte.
    uint64_t riff = DataOffset() - 8 + data_bytes_ + size + 1;
    if (riff > 0xFFFFFFFFu) return AVIERR_FILEWRITE;
    if (!file_.WriteAt(DataOffset() + data_bytes_, data, size)) return AVIERR_FILEWRITE;
    data_bytes_ += size;
    unsynced_ += size;
    return AVIERR_OK;
  }

  void Advance() noexcept {
    uint32_t per_second = format_size_ >= 12 ? base::LoadU32Le(format_ + 8) : 0;
    if (per_second == 0) per_second = 1u << 20;
    if (unsynced_ < per_second) return;
    if (WriteHeader()) unsynced_ = 0;
  }

  bool WriteHeader() noexcept {
    uint8_t header[12 + 8 + kMaxFormatBytes + 8];
    LeWriter w(header, sizeof header);
    w.Tag("RIFF");
    // The pad byte of odd data counts once it is written, at the end.
    w.U32(static_cast<uint32_t>(DataOffset() - 8 + data_bytes_ + (padded_ ? 1 : 0)));
    w.Tag("WAVE");
    w.Tag("fmt ");
    w.U32(static_cast<uint32_t>(format_size_));
    w.Bytes(format_, format_size_);
    if (format_size_ & 1) w.U8(0);
    w.Tag("data");
    w.U32(static_cast<uint32_t>(data_bytes_));
    return w.ok() && file_.WriteAt(0, header, w.size());
  }

  OutputFile file_;
  bool has_stream_ = false;
  bool has_format_ = false;
  bool finished_ = false;
  uint32_t sample_size_ = 1;
  uint8_t format_[kMaxFormatBytes]{};
  size_t format_size_ = 0;
  uint64_t data_bytes_ = 0;
  uint64_t unsynced_ = 0;
  bool padded_ = false;
  uint8_t silence_[kSilenceBlock];
};

}  // namespace

HRESULT CreateWaveFile(const char* name, std::unique_ptr<MediaFile>* file) noexcept {
  std::unique_ptr<WaveWriter> writer(new (std::nothrow) WaveWriter());
  if (!writer) return AVIERR_MEMORY;
  HRESULT opened = writer->Open(name);
  if (opened != AVIERR_OK) return opened;
  *file = std::move(writer);
  return AVIERR_OK;
}

}  // namespace avifile

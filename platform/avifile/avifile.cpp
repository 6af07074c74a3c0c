// The AVIFile calls over the two writers: handles, reference counts and
// the choice of writer by file name.
#include <vfw.h>

#include <cstring>
#include <memory>
#include <new>

#include "platform/avifile/media_file.h"

// What a PAVIFILE points to. AVIFileOpenA hands one out only after a writer was created for it, so
// the other calls use `media` without a null check.
struct AviFileObject {
  std::unique_ptr<avifile::MediaFile> media;
  // One for the file handle, one per unreleased stream; the file is
  // finished when the count reaches 0.
  ULONG references = 1;
};

// `file` is a plain pointer, kept valid by the reference the stream holds. `index` is the number
// AddStream gave, passed back on later calls.
struct AviStreamObject {
  AviFileObject* file;
  int index;
};

namespace {

int library_users = 0;

// Compares the last four characters with .wav, folding ASCII capitals: "a.WAV" matches, "a.wave"
// does not.
bool IsWaveName(const char* name) {
  size_t n = std::strlen(name);
  if (n < 4) return false;
  const char* ext = name + n - 4;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return ext[0] == '.' && lower(ext[1]) == 'w' && lower(ext[2]) == 'a' && lower(ext[3]) == 'v';
}

// Finish runs before the delete, while the writer is still whole. After a return of 0 the object
// is gone.
ULONG DropReference(AviFileObject* file) {
  ULONG left = --file->references;
  if (left == 0) {
    file->media->Finish();
    delete file;
  }
  return left;
}

}  // namespace

extern "C" {

CINESYS_API void AVIFileInit(void) noexcept { ++library_users; }

CINESYS_API void AVIFileExit(void) noexcept {
  if (library_users > 0) --library_users;
}

CINESYS_API HRESULT AVIFileOpenA(PAVIFILE* file, LPCSTR name, UINT mode, const GUID*) noexcept {
  if (file == nullptr) return AVIERR_BADPARAM;
  *file = nullptr;
  if (name == nullptr || name[0] == '\0') return AVIERR_BADPARAM;
  // The mode must be exactly these two flags; another bit beside them is refused too.
  if (mode != (OF_CREATE | OF_WRITE)) return AVIERR_BADFLAGS;
  std::unique_ptr<AviFileObject> object(new (std::nothrow) AviFileObject());
  if (!object) return AVIERR_MEMORY;
  HRESULT created = IsWaveName(name) ? avifile::CreateWaveFile(name, &object->media)
                                     : avifile::CreateAviFile(name, &object->media);
  if (created != AVIERR_OK) return created;
  *file = object.release();
  return AVIERR_OK;
}

CINESYS_API HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream,
                                         const AVISTREAMINFOA* info) noexcept {
  if (stream == nullptr) return AVIERR_BADPARAM;
  *stream = nullptr;
  if (file == nullptr) return AVIERR_BADHANDLE;
  if (info == nullptr) return AVIERR_BADPARAM;
  std::unique_ptr<AviStreamObject> object(new (std::nothrow) AviStreamObject{file, 0});
  if (!object) return AVIERR_MEMORY;
  HRESULT added = file->media->AddStream(*info, &object->index);
  if (added != AVIERR_OK) return added;
  // Counted once AddStream has succeeded, so a refused stream leaves the count alone. With two
  // streams the count is 3: AVIFileRelease returns 2, and the file stays open until both streams
  // are released.
  ++file->references;
  *stream = object.release();
  return AVIERR_OK;
}

CINESYS_API HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format,
                                       LONG size) noexcept {
  if (stream == nullptr) return AVIERR_BADHANDLE;
  // Checked before the cast to size_t, which would turn -1 into a huge length.
  if (size < 0) return AVIERR_BADPARAM;
  return stream->file->media->SetFormat(stream->index, position, static_cast<const uint8_t*>(format),
                                        static_cast<size_t>(size));
}

CINESYS_API HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer,
                                   LONG size, DWORD flags, LONG* samples_written,
                                   LONG* bytes_written) noexcept {
  if (samples_written != nullptr) *samples_written = 0;
  if (bytes_written != nullptr) *bytes_written = 0;
  if (stream == nullptr) return AVIERR_BADHANDLE;
  if (size < 0) return AVIERR_BADPARAM;
  int32_t grown = 0;
  HRESULT written = stream->file->media->Write(stream->index, start, samples,
                                               static_cast<const uint8_t*>(buffer),
                                               static_cast<size_t>(size), flags, &grown);
  if (written == AVIERR_OK) {
    if (samples_written != nullptr) *samples_written = grown;
    // A write before position 0 is dropped yet succeeds, so it reports 0 bytes. A write that
    // replaces samples reports its full size here, though its sample count is 0.
    if (bytes_written != nullptr) *bytes_written = start < 0 ? 0 : size;
  }
  return written;
}

CINESYS_API ULONG AVIStreamRelease(PAVISTREAM stream) noexcept {
  if (stream == nullptr) return 0;
  // Read before the delete, because dropping the reference needs it afterwards; this may be the
  // last reference and finish the file.
  AviFileObject* file = stream->file;
  delete stream;
  DropReference(file);
  return 0;
}

CINESYS_API ULONG AVIFileRelease(PAVIFILE file) noexcept {
  if (file == nullptr) return 0;
  return DropReference(file);
}

}  // extern "C"

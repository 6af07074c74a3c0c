#include "capture/frame_capture.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "capture/General.h"
#include "capture/avi.h"
#include "capture/capture_state.h"
#include "capture/image_files.h"
#include "capture/output_guard.h"
#include "capture/palette_blank.h"
#include "engine/movie.h"

namespace {

// Larger frames are not captured: no surface of this system comes near.
constexpr uint64_t kMaxFrameBytes = uint64_t{1} << 28;

constinit PendingImage& pending_image = captureState.pending_image;

// One locked 8-bit frame with contiguous rows.
struct LockedFrame {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  uint32_t bytes;
};

int32_t Wrapped(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

bool FrameBytes(int64_t width, int64_t height, uint32_t* bytes) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t product = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (product > kMaxFrameBytes) return false;
  *bytes = static_cast<uint32_t>(product);
  return true;
}

bool EnsureBuffer(uint8_t** buffer, size_t* capacity, size_t bytes) {
  if (*capacity >= bytes) return true;
  void* grown = std::realloc(*buffer, bytes);
  if (grown == nullptr) return false;
  *buffer = static_cast<uint8_t*>(grown);
  *capacity = bytes;
  return true;
}

void SetFrameGeometry(int32_t width, int32_t height, uint32_t bytes) {
  frameFormat.biWidth = width;
  frameFormat.biHeight = height;
  frameFormat.biSizeImage = bytes;
}

bool DescribeLockedFrame(const DDSURFACEDESC& desc, LockedFrame* frame) {
  if (desc.lpSurface == nullptr) return false;
  if (desc.dwWidth > INT32_MAX || desc.dwHeight > INT32_MAX) return false;
  uint32_t bytes = 0;
  if (!FrameBytes(desc.dwWidth, desc.dwHeight, &bytes)) return false;
  // Only 8-bit frames with rows exactly one width apart can be stored.
  if (desc.lPitch != static_cast<LONG>(desc.dwWidth)) return false;
  *frame = LockedFrame{static_cast<const uint8_t*>(desc.lpSurface), static_cast<int32_t>(desc.dwWidth),
                       static_cast<int32_t>(desc.dwHeight), bytes};
  return true;
}

void RearrangeToBgr(PALETTEENTRY* colors) {
  for (int i = 0; i < 256; ++i) {
    const PALETTEENTRY c = colors[i];
    colors[i] = PALETTEENTRY{c.peBlue, c.peGreen, c.peRed, 0};
  }
}

// Entries 0 to 254; entry 255 does not count.
bool IsBlack(const PALETTEENTRY* colors) {
  for (int i = 0; i < 255; ++i) {
    if (colors[i].peRed != 0 || colors[i].peGreen != 0 || colors[i].peBlue != 0) return false;
  }
  return true;
}

HRESULT WriteFrame(const uint8_t* pixels, bool palette_changed) {
  return WriteVideoFrame(frameFormat, pixels, frameFormat.biSizeImage, palette_changed);
}

// The split: the next AVI part. False when it cannot be opened (the error
// box was shown).
bool StartNextPart() {
  // Once the disk refused a write, no further part is started.
  if (WriteFailed()) return false;
  captureCounters.splitPart = Wrapped(int64_t{captureCounters.splitPart} + 1);
  char name[kNameCapacity];
  const int n = std::snprintf(name, sizeof name, "%s_%.2d.avi", captureSettings.outputBase,
                              static_cast<int>(captureCounters.splitPart));
  LogText("Palette changed. Saved ");
  LogInt(Wrapped(int64_t{captureCounters.frameCounter} - 2));
  LogLine(" frames.");
  if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
    // Too long to be created; outputName keeps the last part's name.
    LogText("Starting ");
    LogLine(name);
    ShowCannotCreate(name);
    return false;
  }
  std::memcpy(captureSettings.outputName, name, static_cast<size_t>(n) + 1);
  LogText("Starting ");
  LogLine(captureSettings.outputName);
  if (const char* reason = OutputRefusal(captureSettings.outputName)) {
    RefuseOutput(captureSettings.outputName, reason);
    return false;
  }
  bool created = false;
  if (!LockOutput(captureSettings.outputName, &created) && errno == EWOULDBLOCK) {
    RefuseOutput(captureSettings.outputName, "another cinerun is writing it");
    return false;
  }
  errno = 0;
  if (OpenVideoFile(captureSettings.outputName) != AVIERR_OK) {
    ReportCannotCreate(captureSettings.outputName, errno, created);
    return false;
  }
  captureCounters.frameCounter = 2;
  return true;
}

// A blanked frame leaves black remembered, so the restored colours count as
// a change however few entries the engine changed.
void RememberPalette(const PALETTEENTRY* colors, bool blanked) {
  if (blanked) {
    std::memset(previousPalette, 0, sizeof previousPalette);
  } else {
    std::memcpy(previousPalette, colors, sizeof previousPalette);
  }
}

HRESULT CaptureAviFrame(const LockedFrame& frame, bool blanked, HRESULT result) {
  PALETTEENTRY* colors = frameFormat.colors;
  RearrangeToBgr(colors);
  const bool black = blanked || IsBlack(colors);
  int32_t stream_width = 0;
  int32_t stream_height = 0;
  const bool size_differs = VideoStreamSize(&stream_width, &stream_height) &&
                            (frame.width != stream_width || frame.height != stream_height);
  if (size_differs) {
    if (black) {
      RememberPalette(colors, blanked);
      return result;
    }
    if (!captureSettings.splitOnPaletteChange) {
      SetErrorText("Cannot write frame data");
      LogInt(captureCounters.frameCounter);
      LogText(": ");
      LogLine(lastErrorText);
      return result;
    }
  }
  const bool changed = !black && (size_differs || std::memcmp(colors, previousPalette, sizeof previousPalette) != 0);
  if (changed && captureSettings.splitOnPaletteChange && !StartNextPart()) return result;
  if (!black) {
    if (!EnsureBuffer(&frameBuffer, &captureState.frame_buffer_capacity, frame.bytes)) return result;
    SetFrameGeometry(frame.width, frame.height, frame.bytes);
  }
  if (changed) {
    // The black frame carries the new colours, one position before the frame.
    std::memset(frameBuffer, 0, frame.bytes);
    captureCounters.frameCounter = Wrapped(int64_t{captureCounters.frameCounter} - 1);
    (void)WriteFrame(frameBuffer, true);
    captureCounters.frameCounter = Wrapped(int64_t{captureCounters.frameCounter} + 1);
  }
  if (!black) {
    // Bottom-up: buffer row 0 is the surface's last row.
    const size_t row = static_cast<size_t>(frame.width);
    for (int32_t y = 0; y < frame.height; ++y) {
      std::memcpy(frameBuffer + static_cast<size_t>(y) * row,
                  frame.pixels + static_cast<size_t>(frame.height - 1 - y) * row, row);
    }
    if (WriteFrame(frameBuffer, false) != AVIERR_OK) result = DDERR_SURFACELOST;
  }
  RememberPalette(colors, blanked);
  return result;
}

// colors: as read (red, green, blue, flags).
void WriteImage(int32_t number, const uint8_t* pixels, int32_t width, int32_t height, uint32_t bytes,
                const PALETTEENTRY* colors) {
  if (WriteFailed()) return;
  char name[kNameCapacity];
  if (!ImageFileName(number, name, sizeof name)) {
    LogText("Cannot write image file: ");
    LogLine(captureSettings.outputBase);
    return;
  }
  if (OutputRefusal(name) != nullptr) {
    LogText("Cannot write image file: ");
    LogLine(name);
    return;
  }
  // Failures are logged by the writers; the image is dropped and playing
  // goes on. An image the disk refused is removed, not left cut short, and
  // no further image is started.
  const ImageFrame image{width, height, pixels, bytes, colors};
  errno = 0;
  const ImageStatus status = captureSettings.bmpImages ? WriteBmpImage(name, image) : WriteGifImage(name, image);
  const int error = errno;
  const bool disk_refused = status == ImageStatus::kWriteFailed ||
                            (status == ImageStatus::kCannotCreate && (error == ENOSPC || error == EDQUOT));
  if (!disk_refused) return;
  (void)std::remove(name);
  ReportWriteFailure(name, std::strerror(error != 0 ? error : EIO));
}

void CaptureImage(const LockedFrame& frame, bool blanked) {
  if (!blanked) {
    WriteImage(captureCounters.frameCounter, frame.pixels, frame.width, frame.height, frame.bytes,
               frameFormat.colors);
    return;
  }
  if (!EnsureBuffer(&pending_image.pixels, &pending_image.capacity, frame.bytes)) {
    // No room to wait: the frame is written as shown.
    WriteImage(captureCounters.frameCounter, frame.pixels, frame.width, frame.height, frame.bytes,
               frameFormat.colors);
    return;
  }
  std::memcpy(pending_image.pixels, frame.pixels, frame.bytes);
  std::memcpy(pending_image.colors, frameFormat.colors, sizeof pending_image.colors);
  pending_image.frame = captureCounters.frameCounter;
  pending_image.width = frame.width;
  pending_image.height = frame.height;
  pending_image.pending = true;
}

}  // namespace

constinit uint8_t* frameBuffer = nullptr;
constinit uint8_t previousPalette[1024] = {};

void SetUpFrameSize(int32_t width, int32_t height) noexcept {
  uint32_t bytes = 0;
  if (!FrameBytes(width, height, &bytes)) return;
  SetFrameGeometry(width, height, bytes);
  if (!captureSettings.saveEnabled || !captureSettings.aviOutput) return;
  if (!EnsureBuffer(&frameBuffer, &captureState.frame_buffer_capacity, bytes)) return;
  // Creates the video stream when a video file is open.
  (void)WriteFrame(nullptr, false);
}

HRESULT CaptureFrame(IDirectDrawSurface* primary, IDirectDrawSurface* source, HRESULT blit_result) noexcept {
  if (captureSettings.saveEnabled) frameDroppedFlag = 1;
  captureCounters.frameCounter = Wrapped(int64_t{captureCounters.frameCounter} + 1);
  const bool blanked = TakeBlankedBlit();
  if (!captureSettings.saveEnabled) return blit_result;
  FinishPendingImage();
  if (source == nullptr || primary == nullptr) return blit_result;

  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  if (FAILED(source->Lock(nullptr, &desc, 0, nullptr))) return blit_result;
  HRESULT result = blit_result;
  IDirectDrawPalette* palette = nullptr;
  LockedFrame frame{};
  // The primary surface carries the system palette (SetPalette unwraps it);
  // GetPalette gives no new reference.
  if (SUCCEEDED(primary->GetPalette(&palette)) && palette != nullptr &&
      SUCCEEDED(palette->GetEntries(0, 0, 256, frameFormat.colors)) && DescribeLockedFrame(desc, &frame)) {
    if (captureSettings.aviOutput) {
      result = CaptureAviFrame(frame, blanked, blit_result);
    } else {
      CaptureImage(frame, blanked);
    }
  }
  source->Unlock(nullptr);
  return result;
}

void FreeFrameBuffer() noexcept {
  std::free(frameBuffer);
  frameBuffer = nullptr;
  captureState.frame_buffer_capacity = 0;
  if (!pending_image.pending) {
    std::free(pending_image.pixels);
    pending_image.pixels = nullptr;
    pending_image.capacity = 0;
  }
}

void ColourPendingImage(IDirectDrawPalette* palette) noexcept {
  if (!pending_image.pending || palette == nullptr) return;
  if (SUCCEEDED(palette->GetEntries(0, 0, 256, pending_image.colors))) FinishPendingImage();
}

void FinishPendingImage() noexcept {
  if (!pending_image.pending) return;
  pending_image.pending = false;
  uint32_t bytes = 0;
  if (!FrameBytes(pending_image.width, pending_image.height, &bytes)) return;
  WriteImage(pending_image.frame, pending_image.pixels, pending_image.width, pending_image.height, bytes,
             pending_image.colors);
}

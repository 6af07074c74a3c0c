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

constinit PendingFrame& pending_frame = captureState.pending_frame;
constinit FadesPalette& fades_palette = captureState.fades_palette;

// One locked frame with contiguous rows: 8-bit palette indices, or 16-bit
// 5-5-5 words (hi_colour).
struct LockedFrame {
  const uint8_t* pixels;
  int32_t width;
  int32_t height;
  uint32_t bytes;  // width x height x bytes per pixel
  bool hi_colour;
};

int32_t Wrapped(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

bool FrameBytes(int64_t width, int64_t height, uint32_t* bytes, uint32_t bytes_per_pixel = 1) {
  if (width <= 0 || height <= 0) return false;
  // Each factor is below 2^31: the product fits 64 bits.
  const uint64_t product = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytes_per_pixel;
  if (product > kMaxFrameBytes) return false;
  *bytes = static_cast<uint32_t>(product);
  return true;
}

// The 16-bit format the capture stores: 5-5-5, as the hi-colour screen.
bool IsRgb555(const DDPIXELFORMAT& format) {
  return (format.dwFlags & DDPF_RGB) != 0 && (format.dwFlags & DDPF_PALETTEINDEXED8) == 0 &&
         format.dwRGBBitCount == 16 && format.dwRBitMask == 0x7C00 && format.dwGBitMask == 0x03E0 &&
         format.dwBBitMask == 0x001F;
}

bool EnsureBuffer(uint8_t** buffer, size_t* capacity, size_t bytes) {
  if (*capacity >= bytes) return true;
  void* grown = std::realloc(*buffer, bytes);
  if (grown == nullptr) return false;
  *buffer = static_cast<uint8_t*>(grown);
  *capacity = bytes;
  return true;
}

void SetFrameGeometry(int32_t width, int32_t height, uint32_t bytes, bool hi_colour = false) {
  frameFormat.biWidth = width;
  frameFormat.biHeight = height;
  frameFormat.biSizeImage = bytes;
  frameFormat.biBitCount = hi_colour ? 16 : 8;
  frameFormat.biClrUsed = hi_colour ? 0 : 256;
}

bool DescribeLockedFrame(const DDSURFACEDESC& desc, LockedFrame* frame) {
  if (desc.lpSurface == nullptr) return false;
  if (desc.dwWidth > INT32_MAX || desc.dwHeight > INT32_MAX) return false;
  const bool hi_colour = (desc.dwFlags & DDSD_PIXELFORMAT) != 0 && IsRgb555(desc.ddpfPixelFormat);
  const uint32_t bytes_per_pixel = hi_colour ? 2 : 1;
  uint32_t bytes = 0;
  if (!FrameBytes(desc.dwWidth, desc.dwHeight, &bytes, bytes_per_pixel)) return false;
  // Only frames with rows exactly one width apart can be stored.
  if (desc.lPitch != static_cast<LONG>(desc.dwWidth * bytes_per_pixel)) return false;
  *frame = LockedFrame{static_cast<const uint8_t*>(desc.lpSurface), static_cast<int32_t>(desc.dwWidth),
                       static_cast<int32_t>(desc.dwHeight), bytes, hi_colour};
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

// -fades counts in AVI mode without -split only.
bool KeepsFades() { return captureSettings.keepFades && !captureSettings.splitOnPaletteChange; }

HRESULT WriteFrame(const uint8_t* pixels, bool palette_changed) {
  return WriteVideoFrame(frameFormat, pixels, frameFormat.biSizeImage, palette_changed);
}

// The split: the next AVI part. False when it cannot be opened (the error
// box was shown). A hi-colour part has no palette to tell of and no black
// frame before its first: that frame goes to position 0.
bool StartNextPart(bool hi_colour = false) {
  // Once the disk refused a write, no further part is started.
  if (WriteFailed()) return false;
  captureCounters.splitPart = Wrapped(int64_t{captureCounters.splitPart} + 1);
  char name[kNameCapacity];
  const int n = std::snprintf(name, sizeof name, "%s_%.2d.avi", captureSettings.outputBase,
                              static_cast<int>(captureCounters.splitPart));
  if (!hi_colour) {
    LogText("Palette changed. Saved ");
    LogInt(Wrapped(int64_t{captureCounters.frameCounter} - 2));
    LogLine(" frames.");
  }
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
  captureCounters.frameCounter = hi_colour ? 1 : 2;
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

// Bottom-up: buffer row 0 is the surface's last row. 16-bit words lose bit
// 15, which is not part of the colour, so every output stores the same.
void CopyBottomUp(const uint8_t* top_down, int32_t width, int32_t height, bool hi_colour = false) {
  const size_t row = static_cast<size_t>(width) * (hi_colour ? 2 : 1);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* to = frameBuffer + static_cast<size_t>(y) * row;
    const uint8_t* from = top_down + static_cast<size_t>(height - 1 - y) * row;
    if (hi_colour) {
      CopyRgb555(to, from, row);
    } else {
      std::memcpy(to, from, row);
    }
  }
}

// Every hi-colour frame is written at once, at consecutive positions: there
// is no palette, hence no black frame, no change to mark and nothing to hold
// back (so -fades changes nothing). With -split the first frame opens the
// first part, and a change of size the next.
HRESULT CaptureHiColourAviFrame(const LockedFrame& frame, HRESULT result) {
  int32_t stream_width = 0;
  int32_t stream_height = 0;
  const bool has_stream = VideoStreamSize(&stream_width, &stream_height);
  const bool size_differs = has_stream && (frame.width != stream_width || frame.height != stream_height);
  const bool split = captureSettings.splitOnPaletteChange;
  if (!captureState.hi_colour || (size_differs && !split)) {
    // The stream was made for another kind or size of frame.
    SetErrorText("Cannot write frame data");
    LogInt(captureCounters.frameCounter);
    LogText(": ");
    LogLine(lastErrorText);
    return result;
  }
  if (split && (captureCounters.splitPart == 0 || size_differs) && !StartNextPart(true)) return result;
  if (!EnsureBuffer(&frameBuffer, &captureState.frame_buffer_capacity, frame.bytes)) return result;
  SetFrameGeometry(frame.width, frame.height, frame.bytes, true);
  CopyBottomUp(frame.pixels, frame.width, frame.height, true);
  if (WriteFrame(frameBuffer, false) != AVIERR_OK) result = DDERR_SURFACELOST;
  return result;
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
    CopyBottomUp(frame.pixels, frame.width, frame.height);
    if (WriteFrame(frameBuffer, false) != AVIERR_OK) result = DDERR_SURFACELOST;
  }
  RememberPalette(colors, blanked);
  return result;
}

// -fades: one frame as it was seen, at its own position, its palette written
// as a change just before it when it differs from the last one written.
// colors: as read (red, green, blue, flags).
HRESULT WriteFadesFrame(int32_t number, const uint8_t* pixels, int32_t width, int32_t height, uint32_t bytes,
                        const PALETTEENTRY* colors) {
  int32_t stream_width = 0;
  int32_t stream_height = 0;
  if (VideoStreamSize(&stream_width, &stream_height) && (width != stream_width || height != stream_height)) {
    SetErrorText("Cannot write frame data");
    LogInt(number);
    LogText(": ");
    LogLine(lastErrorText);
    return AVIERR_OK;
  }
  if (!EnsureBuffer(&frameBuffer, &captureState.frame_buffer_capacity, bytes)) return AVIERR_OK;
  if (colors != frameFormat.colors) std::memcpy(frameFormat.colors, colors, sizeof frameFormat.colors);
  RearrangeToBgr(frameFormat.colors);
  SetFrameGeometry(width, height, bytes);
  CopyBottomUp(pixels, width, height);
  const bool palette_changed =
      !fades_palette.written || std::memcmp(frameFormat.colors, fades_palette.colors, sizeof fades_palette.colors) != 0;
  if (palette_changed) {
    std::memcpy(fades_palette.colors, frameFormat.colors, sizeof fades_palette.colors);
    fades_palette.written = true;
  }
  return WriteVideoFrameAt(number, frameFormat, frameBuffer, bytes, palette_changed);
}

// colors: as read (red, green, blue, flags); null for a hi-colour frame.
// A BMP written behind the capture that failed since: said as at its own
// frame, and no further image is started.
bool LateImageFailure() {
  char failed[kNameCapacity];
  const int error = CollectImageFailure(failed, sizeof failed);
  if (error == 0) return false;
  ReportWriteFailure(failed, std::strerror(error));
  return true;
}

void WriteImage(int32_t number, const uint8_t* pixels, int32_t width, int32_t height, uint32_t bytes,
                const PALETTEENTRY* colors, bool hi_colour = false) {
  if (WriteFailed() || LateImageFailure()) return;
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
  const ImageFrame image{width, height, pixels, bytes, colors, hi_colour};
  errno = 0;
  const ImageStatus status = captureSettings.bmpImages   ? WriteBmpImage(name, image)
                             : captureSettings.pngImages ? WritePngImage(name, image)
                                                         : WriteGifImage(name, image);
  const int error = errno;
  const bool disk_refused = status == ImageStatus::kWriteFailed ||
                            (status == ImageStatus::kCannotCreate && (error == ENOSPC || error == EDQUOT));
  if (!disk_refused) return;
  (void)std::remove(name);
  ReportWriteFailure(name, std::strerror(error != 0 ? error : EIO));
}

// An image, or with -fades an AVI frame, as shown. Returns the AVI write's code.
HRESULT WriteShownFrame(int32_t number, const uint8_t* pixels, int32_t width, int32_t height, uint32_t bytes,
                        const PALETTEENTRY* colors) {
  if (captureSettings.aviOutput) return WriteFadesFrame(number, pixels, width, height, bytes, colors);
  WriteImage(number, pixels, width, height, bytes, colors);
  return AVIERR_OK;
}

// A blanked frame waits for its restoring palette call; any other is written.
HRESULT CaptureShownFrame(const LockedFrame& frame, bool blanked) {
  if (!blanked || !EnsureBuffer(&pending_frame.pixels, &pending_frame.capacity, frame.bytes)) {
    // Without room to wait, a blanked frame is written as shown.
    return WriteShownFrame(captureCounters.frameCounter, frame.pixels, frame.width, frame.height, frame.bytes,
                           frameFormat.colors);
  }
  std::memcpy(pending_frame.pixels, frame.pixels, frame.bytes);
  std::memcpy(pending_frame.colors, frameFormat.colors, sizeof pending_frame.colors);
  pending_frame.frame = captureCounters.frameCounter;
  pending_frame.width = frame.width;
  pending_frame.height = frame.height;
  pending_frame.pending = true;
  return AVIERR_OK;
}

}  // namespace

constinit uint8_t* frameBuffer = nullptr;
constinit uint8_t previousPalette[1024] = {};

void SetUpFrameSize(int32_t width, int32_t height) noexcept {
  const bool hi_colour = captureState.hi_colour;
  uint32_t bytes = 0;
  if (!FrameBytes(width, height, &bytes, hi_colour ? 2 : 1)) return;
  SetFrameGeometry(width, height, bytes, hi_colour);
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
  FinishPendingFrame();
  if (source == nullptr || primary == nullptr) return blit_result;

  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  if (FAILED(source->Lock(nullptr, &desc, 0, nullptr))) return blit_result;
  HRESULT result = blit_result;
  IDirectDrawPalette* palette = nullptr;
  LockedFrame frame{};
  if (DescribeLockedFrame(desc, &frame) && frame.hi_colour) {
    // No palette: the words are the colours. A GIF cannot hold them (the
    // start-up refuses -gif for a hi-colour movie), so none is written.
    if (captureSettings.aviOutput) {
      result = CaptureHiColourAviFrame(frame, blit_result);
    } else if (captureSettings.bmpImages || captureSettings.pngImages) {
      WriteImage(captureCounters.frameCounter, frame.pixels, frame.width, frame.height, frame.bytes, nullptr, true);
    }
  } else if (SUCCEEDED(primary->GetPalette(&palette)) && palette != nullptr &&
             SUCCEEDED(palette->GetEntries(0, 0, 256, frameFormat.colors)) && DescribeLockedFrame(desc, &frame)) {
    // The primary surface carries the system palette (SetPalette unwraps it);
    // GetPalette gives no new reference.
    if (captureSettings.aviOutput && !KeepsFades()) {
      result = CaptureAviFrame(frame, blanked, blit_result);
    } else if (CaptureShownFrame(frame, blanked) != AVIERR_OK) {
      result = DDERR_SURFACELOST;
    }
  }
  source->Unlock(nullptr);
  return result;
}

void FreeFrameBuffer() noexcept {
  std::free(frameBuffer);
  frameBuffer = nullptr;
  captureState.frame_buffer_capacity = 0;
  if (!pending_frame.pending) {
    std::free(pending_frame.pixels);
    pending_frame.pixels = nullptr;
    pending_frame.capacity = 0;
  }
  FinishImageOutput();
  FreeImageBuffers();
}

void FinishImageOutput() noexcept {
  char failed[kNameCapacity];
  const int error = FinishImages(failed, sizeof failed);
  if (error != 0) ReportWriteFailure(failed, std::strerror(error));
}

void ColourPendingFrame(IDirectDrawPalette* palette) noexcept {
  if (!pending_frame.pending || palette == nullptr) return;
  if (SUCCEEDED(palette->GetEntries(0, 0, 256, pending_frame.colors))) FinishPendingFrame();
}

void FinishPendingFrame() noexcept {
  if (!pending_frame.pending) return;
  pending_frame.pending = false;
  uint32_t bytes = 0;
  if (!FrameBytes(pending_frame.width, pending_frame.height, &bytes)) return;
  // A failed AVI write is logged; there is no blit left to report it.
  (void)WriteShownFrame(pending_frame.frame, pending_frame.pixels, pending_frame.width, pending_frame.height, bytes,
                        pending_frame.colors);
}

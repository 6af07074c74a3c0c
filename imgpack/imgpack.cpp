#include "imgpack/imgpack.h"

#include "imgpack/gif_writer.h"

namespace {
// One image at a time for the whole process; closed at unload if left open,
// and its memory, kept from image to image, freed then.
constinit imgpack::GifWriter g_writer;
}  // namespace

extern "C" int GIF_Create(const char* fileName, int width, int height, int colourCount,
                          int colourBits) noexcept {
  return static_cast<int>(g_writer.Create(fileName, width, height, colourCount, colourBits));
}

extern "C" void GIF_SetColor(int index, int red, int green, int blue) noexcept {
  g_writer.SetColor(index, red, green, blue);
}

extern "C" int GIF_CompressImage(int left, int top, int width, int height, const unsigned char* pixels) noexcept {
  return static_cast<int>(g_writer.CompressImage(left, top, width, height, pixels));
}

extern "C" int GIF_Close(void) noexcept { return static_cast<int>(g_writer.Close()); }

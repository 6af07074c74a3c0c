/* The public header used from C, as a C caller sees it. */
#include "imgpack/imgpack.h"

int WriteTinyGifFromC(const char* path);

/* A 2x2 black and white checker; returns the first failing result, or 0. */
int WriteTinyGifFromC(const char* path) {
  static const unsigned char pixels[4] = {0, 1, 1, 0};
  int result = GIF_Create(path, 2, 2, 2, 1);
  if (result != kGifOk) return result;
  GIF_SetColor(1, 1, 1, 1);
  result = GIF_CompressImage(0, 0, -1, -1, pixels);
  const int closed = GIF_Close();
  return result != kGifOk ? result : closed;
}

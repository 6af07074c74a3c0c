/* libimgpack: writes one palettised 8-bit image as a GIF87a file.
 *
 * Calls go in a fixed order: GIF_Create, GIF_SetColor any number of times,
 * GIF_CompressImage once, GIF_Close. The library keeps its state in the
 * module, so it writes one image at a time and is not thread-safe.
 *
 * Result codes: kGifOk, kGifCannotOpen (also: a bad argument, or a call made
 * without an open file), kGifWriteFailed, kGifOutOfMemory.
 *
 * Failure and ownership: a failure after GIF_Create opened the file leaves
 * it open; GIF_Close always closes it, returning kGifWriteFailed when the
 * trailer (or a header still waiting) could not be written. The library's
 * memory is taken by the first image that needs it and kept for the next
 * ones, so later images allocate nothing; it is freed when it is unloaded.
 */
#ifndef IMGPACK_IMGPACK_H_
#define IMGPACK_IMGPACK_H_

#define IMGPACK_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define IMGPACK_NOEXCEPT noexcept
extern "C" {
#else
#define IMGPACK_NOEXCEPT
#endif

enum {
  kGifOk = 0,
  kGifCannotOpen = 1,
  kGifWriteFailed = 2,
  kGifOutOfMemory = 3
};

/* Closes a file a previous call left open (without a trailer), then creates
 * or truncates fileName and prepares the header and logical screen
 * descriptor, which are written with the image (or by GIF_Close), so a
 * write failure shows there.
 * width and height: 0 to 65535. colourCount: 1 to 256; the table gets
 * 2^bitlen(colourCount - 1) entries, at least 2, all black.
 * colourBits: 1 to 8, the bits of each component given to GIF_SetColor.
 * Out-of-range arguments return kGifCannotOpen and create no file. */
IMGPACK_EXPORT int GIF_Create(const char* fileName, int width, int height,
                              int colourCount, int colourBits) IMGPACK_NOEXCEPT;

/* Sets table entry index to the components scaled from colourBits to 8 bits
 * (c * 255 / (2^colourBits - 1), truncated). Components are clamped to
 * 0 .. 2^colourBits - 1 first. Does nothing without a table or when index
 * is outside the table. Colours set after GIF_CompressImage are not written. */
IMGPACK_EXPORT void GIF_SetColor(int index, int red, int green, int blue) IMGPACK_NOEXCEPT;

/* Writes the colour table, the image descriptor and the LZW-compressed
 * pixels. A negative width (height) means the image width (height) at
 * left (top) 0; a negative left or top becomes 0. left and top only go into
 * the descriptor: pixels always start at the pointer, width * height bytes,
 * row after row, top row first, no padding. A width or height of 0 writes an
 * empty image. Pixel values are reduced to the table's index range (their low
 * bits), so the data always decodes. Fields above 65535, or no pixels for a
 * non-empty image, return kGifCannotOpen and write nothing.
 * kGifOutOfMemory is returned before anything of the image is written. */
IMGPACK_EXPORT int GIF_CompressImage(int left, int top, int width, int height,
                                     const unsigned char* pixels) IMGPACK_NOEXCEPT;

/* Writes the trailer and closes the file. Returns kGifCannotOpen when no
 * file is open. */
IMGPACK_EXPORT int GIF_Close(void) IMGPACK_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* IMGPACK_IMGPACK_H_ */

// Result codes, module state and failures of the four exported functions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/imgpack/gif_probe.h"
#include "imgpack/imgpack.h"

// Repeated by hand because the C source has no header of its own. The linker does not compare
// parameter types across C linkage, so both declarations must be changed together.
extern "C" int WriteTinyGifFromC(const char* path);

namespace imgpack_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each case breaks one argument and keeps the rest valid. The arguments must be checked before the
// file is opened, which is why the path may not exist afterwards. 65536 is the first size that no
// longer fits the 16-bit fields of a GIF.
TEST(GifApi, CreateRejectsBadArgumentsWithoutMakingAFile) {
  struct Case {
    const char* name;
    bool null_name;
    int width, height, colour_count, colour_bits;
  };
  const Case cases[] = {
      {"no name", true, 4, 4, 256, 8},
      {"no colours", false, 4, 4, 0, 8},
      {"negative colours", false, 4, 4, -5, 8},
      {"257 colours", false, 4, 4, 257, 8},
      {"huge colour count", false, 4, 4, INT_MAX, 8},
      {"0 colour bits", false, 4, 4, 256, 0},
      {"9 colour bits", false, 4, 4, 256, 9},
      {"negative colour bits", false, 4, 4, 256, -1},
      {"negative width", false, -1, 4, 256, 8},
      {"width beyond 16 bits", false, 65536, 4, 256, 8},
      {"negative height", false, 4, -1, 256, 8},
      {"height beyond 16 bits", false, 4, 65536, 256, 8},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("bad.gif");
    EXPECT_EQ(GIF_Create(c.null_name ? nullptr : path.c_str(), c.width, c.height, c.colour_count, c.colour_bits),
              kGifCannotOpen);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Nothing is open afterwards.
    const Bytes pixels(16, 0);
    // A refused Create must leave no file open, so the next two calls give the result they give
    // when nothing was ever created.
    EXPECT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifCannotOpen);
    EXPECT_EQ(GIF_Close(), kGifCannotOpen);
  }
}

// The full screen would be over four billion pixels, so one row of it stands in. That still takes
// the image width to the limit of its 16-bit field.
TEST(GifApi, LargestSizesAreAccepted) {
  TempDir dir;
  const std::string path = dir.File("large.gif");
  ASSERT_EQ(GIF_Create(path.c_str(), 65535, 65535, 256, 8), kGifOk);
  // A strip of the screen: the descriptor takes any size up to 16 bits.
  const Bytes pixels(65535, 9);
  EXPECT_EQ(GIF_CompressImage(0, 0, 65535, 1, pixels.data()), kGifOk);
  ASSERT_EQ(GIF_Close(), kGifOk);
  const DecodedGif gif = DecodeGif(path);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.screen_width, 65535);
  EXPECT_EQ(gif.screen_height, 65535);
  EXPECT_EQ(gif.pixels, pixels);
}

// A bad image field spoils only that call. The file stays open, Close succeeds, and the 14 bytes
// show that neither the colour table nor a part of the descriptor was written before the check.
TEST(GifApi, CompressImageRejectsFieldsBeyondSixteenBits) {
  struct Case {
    const char* name;
    int left, top, width, height;
  };
  const Case cases[] = {
      {"left", 65536, 0, 2, 2},
      {"top", 0, 65536, 2, 2},
      {"width", 0, 0, 65536, 1},
      {"height", 0, 0, 1, 65536},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("fields.gif");
    ASSERT_EQ(GIF_Create(path.c_str(), 2, 2, 256, 8), kGifOk);
    // Far fewer pixels than the width and height cases claim, so the fields have to be checked
    // before any pixel is read.
    const Bytes pixels(4, 1);
    EXPECT_EQ(GIF_CompressImage(c.left, c.top, c.width, c.height, pixels.data()), kGifCannotOpen);
    ASSERT_EQ(GIF_Close(), kGifOk);
    EXPECT_EQ(ReadFileBytes(path).size(), 13u + 1u);  // header, screen, trailer: nothing else
  }
}

// The two -1 arguments select the size given to Create, here 2 x 2, so pixels are needed and a
// null pointer is refused. As with bad fields, nothing reaches the file and it can still be closed
// normally.
TEST(GifApi, MissingPixelsForANonEmptyImageAreRejected) {
  TempDir dir;
  const std::string path = dir.File("nopixels.gif");
  ASSERT_EQ(GIF_Create(path.c_str(), 2, 2, 256, 8), kGifOk);
  EXPECT_EQ(GIF_CompressImage(0, 0, -1, -1, nullptr), kGifCannotOpen);
  ASSERT_EQ(GIF_Close(), kGifOk);
  EXPECT_EQ(ReadFileBytes(path).size(), 13u + 1u);
}

TEST(GifApi, SetColorIgnoresIndexesOutsideTheTable) {
  // 3 colours get a table of 4: index 3 is inside, 4 is not.
  struct Case {
    int index;
    bool lands;
  };
  // 256 and the two extremes check that an index is compared in full and not cut down to a byte
  // first, which would turn 256 into entry 0.
  const Case cases[] = {{0, true}, {3, true}, {4, false}, {-1, false}, {256, false}, {INT_MAX, false}, {INT_MIN, false}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index));
    const std::string path = dir.File("index.gif");
    ASSERT_EQ(GIF_Create(path.c_str(), 2, 1, 3, 8), kGifOk);
    GIF_SetColor(c.index, 1, 2, 3);
    const Bytes pixels{0, 1};
    ASSERT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifOk);
    ASSERT_EQ(GIF_Close(), kGifOk);
    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    // Entries that were never set must be black. Since the cases run one after another, this also
    // shows that Create clears the table: the colour set at index 0 in the first case must be gone
    // in the second.
    std::vector<Rgb> want(4, Rgb{0, 0, 0});
    if (c.lands) want[static_cast<std::size_t>(c.index)] = {1, 2, 3};
    EXPECT_EQ(gif.colours, want);
  }
}

// The colour count is rounded up to a power of two and pixels are masked to that size. 1 colour
// gives a table of 2, so 255 becomes 1; 3 give 4, so 200 becomes 0; 20 give 32, so 100 becomes 100
// - 96 = 4. Index 3 with 3 colours is kept, as the table has that entry.
TEST(GifApi, PixelsBeyondTheTableKeepTheirLowBits) {
  struct Case {
    int colour_count;
    Bytes given;
    Bytes want;
  };
  const Case cases[] = {
      {1, {0, 1, 2, 3, 255}, {0, 1, 0, 1, 1}},
      {3, {3, 4, 7, 200}, {3, 0, 3, 0}},
      {20, {31, 32, 100}, {31, 0, 4}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE("colours " + std::to_string(c.colour_count));
    const std::string path = dir.File("mask.gif");
    const int width = static_cast<int>(c.given.size());
    ASSERT_EQ(GIF_Create(path.c_str(), width, 1, c.colour_count, 8), kGifOk);
    ASSERT_EQ(GIF_CompressImage(0, 0, -1, -1, c.given.data()), kGifOk);
    ASSERT_EQ(GIF_Close(), kGifOk);
    const LzwCodes codes = ReadLzwCodes(path);
    ASSERT_TRUE(codes.ok) << codes.error;
    const DecodedGif gif = DecodeGif(path);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.pixels, c.want);
  }
}

// The library keeps its open file in state shared by the whole process, so the first part holds
// only if the tests run earlier have closed their files.
TEST(GifApi, CallsWithoutAnOpenFileDoNothing) {
  TempDir dir;
  const Bytes pixels(4, 0);
  // Never opened.
  GIF_SetColor(0, 1, 2, 3);
  EXPECT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifCannotOpen);
  EXPECT_EQ(GIF_Close(), kGifCannotOpen);
  // Opened and closed.
  const std::string path = dir.File("once.gif");
  ASSERT_EQ(GIF_Create(path.c_str(), 2, 2, 2, 8), kGifOk);
  ASSERT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifOk);
  ASSERT_EQ(GIF_Close(), kGifOk);
  const Bytes written = ReadFileBytes(path);
  GIF_SetColor(0, 1, 2, 3);
  EXPECT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifCannotOpen);
  EXPECT_EQ(GIF_Close(), kGifCannotOpen);
  // The calls after Close must not reach the finished file either.
  EXPECT_EQ(ReadFileBytes(path), written);
}

TEST(GifApi, FileThatCannotBeOpenedGivesOne) {
  TempDir dir;
  const std::string paths[] = {dir.File("missing/dir/a.gif"), dir.File("")};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_EQ(GIF_Create(path.c_str(), 2, 2, 256, 8), kGifCannotOpen);
    const Bytes pixels(4, 0);
    EXPECT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifCannotOpen);
    EXPECT_EQ(GIF_Close(), kGifCannotOpen);
  }
}

// Only one file can be open at a time, so each Create has to close the one before. After 51 calls
// a single descriptor more than at the start may be in use; a leak would show as up to 51.
TEST(GifApi, CreateClosesAFileLeftOpen) {
  TempDir dir;
  const std::size_t open_before = OpenFileCount();
  const std::string first = dir.File("first.gif");
  ASSERT_EQ(GIF_Create(first.c_str(), 3, 3, 256, 8), kGifOk);
  for (int i = 0; i < 50; ++i) {
    const std::string path = dir.File("again" + std::to_string(i) + ".gif");
    ASSERT_EQ(GIF_Create(path.c_str(), 3, 3, 256, 8), kGifOk);
  }
  EXPECT_EQ(OpenFileCount(), open_before + 1);
  // The abandoned file was closed with what it had: header and screen.
  EXPECT_EQ(ReadFileBytes(first).size(), 13u);
  ASSERT_EQ(GIF_Close(), kGifOk);
  EXPECT_EQ(OpenFileCount(), open_before);
}

// Whether the image or only the header is lost, Close must report the failure, release the
// descriptor and leave nothing open. In the case without an image the error first appears in
// Close, when the buffered header is written out.
TEST(GifApi, FullDiskGivesTwoAndCloseStillCloses) {
  struct Case {
    const char* name;
    int width, height;
    bool compress;
  };
  const Case cases[] = {
      {"tiny image", 2, 2, true},
      {"image larger than the stream buffer", 320, 200, true},
      {"no image", 2, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t open_before = OpenFileCount();
    // The header fits the stream buffer, so the failure shows later.
    ASSERT_EQ(GIF_Create("/dev/full", c.width, c.height, 256, 8), kGifOk);
    if (c.compress) {
      const Bytes pixels = NoisePixels(static_cast<std::size_t>(c.width * c.height), 256, 1);
      EXPECT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifWriteFailed);
    }
    // Reported again although GIF_CompressImage has already returned it: a failed write marks the
    // file until it is closed.
    EXPECT_EQ(GIF_Close(), kGifWriteFailed);
    EXPECT_EQ(OpenFileCount(), open_before);
    EXPECT_EQ(GIF_Close(), kGifCannotOpen);
  }
}

// Holds the process's file size limit at `bytes` (writes beyond it fail with
// EFBIG instead of raising SIGXFSZ) until destroyed.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Done before the limit is lowered, because the default action of SIGXFSZ ends the process at
    // the first write beyond it.
    saved_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit changes. An unprivileged process cannot raise its hard limit again, so
    // lowering that would make the restore in the destructor fail.
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal handler, so there is no moment with the low limit and
    // the default action together.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, saved_handler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
  bool ok_ = false;
};

// Writes the image once without a limit to learn its size, then repeats it with the file cut off
// at chosen offsets. Noise hardly compresses, which keeps the data large enough to be written in
// several pieces.
TEST(GifApi, WriteFailureAtAnyOffsetIsReported) {
  TempDir dir;
  const Bytes pixels = NoisePixels(200 * 150, 256, 17);
  const std::string reference = dir.File("reference.gif");
  ASSERT_EQ(GIF_Create(reference.c_str(), 200, 150, 256, 8), kGifOk);
  ASSERT_EQ(GIF_CompressImage(0, 0, -1, -1, pixels.data()), kGifOk);
  ASSERT_EQ(GIF_Close(), kGifOk);
  const std::size_t size = ReadFileBytes(reference).size();
  ASSERT_GT(size, 20000u);  // several stream buffers of image data

  struct Case {
    std::size_t limit;
    int want_compress;
    int want_close;
  };
  // The end of the file is the last data byte, the block terminator and the trailer. With a limit
  // of size - 1 everything GIF_CompressImage writes still fits, so it succeeds and only Close
  // fails; one byte less loses the terminator and the image call must report it.
  const Case cases[] = {
      {0, kGifWriteFailed, kGifWriteFailed},
      {6, kGifWriteFailed, kGifWriteFailed},           // inside the screen descriptor
      {13 + 100, kGifWriteFailed, kGifWriteFailed},    // inside the colour table
      {13 + 768 + 5, kGifWriteFailed, kGifWriteFailed},  // inside the image descriptor
      {5000, kGifWriteFailed, kGifWriteFailed},        // inside the image data
      {size / 2, kGifWriteFailed, kGifWriteFailed},
      {size - 3, kGifWriteFailed, kGifWriteFailed},    // the last data byte
      {size - 2, kGifWriteFailed, kGifWriteFailed},    // the terminator
      {size - 1, kGifOk, kGifWriteFailed},             // only the trailer is lost
      {size, kGifOk, kGifOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit));
    const std::string path = dir.File("limited.gif");
    // Results are stored here and checked after the limit is lifted, because it applies to the
    // whole process and could cut off the test's own output if that goes to a file.
    int create = -1, compress = -1, close = -1;
    {
      FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.ok());
      create = GIF_Create(path.c_str(), 200, 150, 256, 8);
      compress = GIF_CompressImage(0, 0, -1, -1, pixels.data());
      close = GIF_Close();
    }
    // Succeeds even with a limit of 0, because the header only goes into the stream buffer at this
    // point.
    EXPECT_EQ(create, kGifOk);
    EXPECT_EQ(compress, c.want_compress);
    EXPECT_EQ(close, c.want_close);
    EXPECT_EQ(GIF_Close(), kGifCannotOpen);
  }
}

// Asks nm for the symbols the built library defines for others. A helper that becomes visible by
// accident fails the test just as a missing function does.
TEST(GifLibrary, ExportsExactlyTheFourFunctions) {
  const std::string command = std::string("nm -D --defined-only '") + IMGPACK_LIBRARY_PATH + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::vector<std::string> names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    // "<address> <type> <name>"
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t space = text.rfind(' ');
    const std::string name = text.substr(space + 1);
    const char type = space >= 2 ? text[space - 1] : '?';
    names.push_back(name + " " + type);
  }
  // Also catches nm being absent or unable to read the library, which would otherwise look like an
  // empty list of names.
  ASSERT_EQ(pclose(pipe), 0);
  std::sort(names.begin(), names.end());
  // T marks a global symbol in the code section. Sorting first makes the comparison independent of
  // the order in which nm lists them.
  EXPECT_EQ(names, (std::vector<std::string>{"GIF_Close T", "GIF_CompressImage T", "GIF_Create T",
                                             "GIF_SetColor T"}));
}

TEST(GifLibrary, CallableFromC) {
  TempDir dir;
  const std::string path = dir.File("from-c.gif");
  ASSERT_EQ(WriteTinyGifFromC(path.c_str()), 0);
  const DecodedGif gif = DecodeGif(path);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.pixels, (Bytes{0, 1, 1, 0}));
  ASSERT_EQ(gif.colours.size(), 2u);
  // The C code sets this colour to 1, 1, 1 with 1 colour bit, where 1 is the largest value. The
  // library scales components to 8 bits, so it is stored as 255.
  EXPECT_EQ(gif.colours[1], (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace imgpack_test

// The software blitter: its check values called directly, its edges (clipping
// to the buffer and the screen, line skipping, 4:3 widening, banked windows
// smaller than a row or than the screen step), and frames with presentation
// flags through StepMovie. Screen memory and windows are heap blocks of
// exactly their size, so a write outside them trips the sanitizer build.
#include <optional>

#include "tests/engine/engine_test_support.h"
#include "tests/engine/fake_ddraw.h"
#include "tests/engine/picture.h"

namespace enginetest {
namespace {

// Screen memory seen through a window of its own block. A bank switch puts
// the window's bytes back where they showed and shows the new bank; bytes
// written before the first switch are lost, as on a real banked screen.
struct BankedScreen {
  // The window and the memory are separate blocks, so what is drawn reaches memory only at the
  // next Switch or a final Flush. Until the first Switch, shown is empty and Flush does nothing.
  BankedScreen(size_t memory_bytes, uint32_t window_size, uint32_t granularity_)
      : memory(memory_bytes), window(window_size), granularity(granularity_) {}
  void Switch(uint32_t start_bank, uint32_t bank) {
    calls.emplace_back(start_bank, bank);
    // The old bank has to be stored before shown changes and the window is reloaded. With a
    // 24-byte window and granules of 16, banks 0 and 1 both show bytes 16 to 23; storing first
    // lets bytes drawn there through bank 0 reappear through bank 1.
    Flush();
    shown = bank;
    for (size_t i = 0; i < window.size(); ++i) {
      const size_t at = size_t{bank} * granularity + i;
      window[i] = at < memory.size() ? memory[at] : 0;
    }
  }
  void Flush() {
    if (!shown) return;
    for (size_t i = 0; i < window.size(); ++i) {
      const size_t at = size_t{*shown} * granularity + i;
      if (at < memory.size()) {
        memory[at] = window[i];
      } else if (window[i] != 0) {
        // Switch loads 0 for positions past the end of memory, so a byte there that is not 0 was
        // put there by drawing.
        ADD_FAILURE() << "a byte drawn past the screen memory at " << at;
      }
    }
  }
  std::vector<uint8_t> memory, window;
  uint32_t granularity;
  std::optional<uint32_t> shown;
  std::vector<std::pair<uint32_t, uint32_t>> calls;
};

// The bank switch callback is a plain function with no context argument, so it finds its screen
// here. A test sets this before drawing and clears it before the screen goes away.
BankedScreen* g_banked = nullptr;
void BankSwitch(uint32_t start_bank, uint32_t bank) { g_banked->Switch(start_bank, bank); }

// Source byte at buffer row r, column c.
uint8_t Src(uint32_t r, uint32_t c) { return static_cast<uint8_t>(r * 67 + c + 1); }
// The source pattern steps by 1 along a row and by 67 between rows, modulo 256, so a wrong row or
// column shows up as wrong bytes. Row 2 from column 8 starts 143, 144, 145.
std::vector<uint8_t> SrcRow(uint32_t r, uint32_t c, uint32_t n) {
  std::vector<uint8_t> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(Src(r, c + i));
  return v;
}

// Bytes expected at a screen row, from a column on.
struct ScreenRun {
  // The row counts rows of screen memory and the column counts bytes, on hi-colour screens too. A
  // run must lie inside the memory, since Blit copies it without a check.
  uint32_t row, column;
  std::vector<uint8_t> bytes;
};

// The defaults describe a 64 x 8 byte buffer drawn at x 4, y 1 on a linear screen of 128 x 16, so
// a case names only what it changes. Leaving want empty means the screen must stay blank.
struct BlitCase {
  const char* name;
  uint32_t row_bytes = 64, buffer_height = 8;
  std::vector<uint8_t> source = {};  // empty: Src()
  uint32_t screen_width = 128, screen_height = 16, screen_row_bytes = 128;
  bool hi_colour_screen = false;
  uint32_t display_mode = 0;  // when the screen is described
  int32_t scale = 4;
  ChangedRect rect = {};
  uint64_t x = 4, y = 1;
  uint32_t flags = 2;
  std::vector<ScreenRun> want = {};
  // Banked screens.
  uint32_t window_size = 0, granularity = 0, start_bank = 0;
  std::vector<std::pair<uint32_t, uint32_t>> calls = {};
};

class BlitterTest : public EngineTest {
 protected:
  // Sets up the screen a case describes, makes one BlitToScreen call and compares the whole screen
  // memory with a blank one holding just the expected runs. A stray byte anywhere in it therefore
  // fails the case, as does a missing one.
  void Blit(const BlitCase& c) {
    std::vector<uint8_t> source = c.source;
    if (source.empty()) {
      for (uint32_t r = 0; r < c.buffer_height; ++r) {
        const std::vector<uint8_t> row = SrcRow(r, 0, c.row_bytes);
        source.insert(source.end(), row.begin(), row.end());
      }
    }
    const size_t memory_bytes = size_t{c.screen_height} * c.screen_row_bytes;
    std::vector<uint8_t> linear(memory_bytes);
    std::optional<BankedScreen> banked;
    SetMovieDisplayMode(c.display_mode);
    SetMovieScale(c.scale);
    // Either value being set makes the screen banked, so a case can give a window with granularity
    // 0 and still go through the banked path.
    if (c.granularity != 0 || c.window_size != 0) {
      banked.emplace(memory_bytes, c.window_size, c.granularity);
      g_banked = &*banked;
      SetMovieScreen(c.screen_width, c.screen_height, c.screen_row_bytes, c.start_bank, banked->window.data(),
                     c.window_size, c.granularity, BankSwitch, c.hi_colour_screen);
    } else {
      SetMovieScreen(c.screen_width, c.screen_height, c.screen_row_bytes, 0, linear.data(), 0, 0, nullptr,
                     c.hi_colour_screen);
    }
    engine::BlitToScreen(source.data(), c.row_bytes, c.buffer_height, c.rect, c.x, c.y, c.flags);
    std::vector<uint8_t>* memory = &linear;
    if (banked) {
      // The last bank drawn is still only in the window and has to be stored before memory is
      // compared.
      banked->Flush();
      memory = &banked->memory;
      // The order and number of the switches count as well: a repeated switch to the same bank
      // would leave the picture right but fail here.
      EXPECT_EQ(banked->calls, c.calls);
    }
    std::vector<uint8_t> want(memory_bytes);
    for (const ScreenRun& run : c.want) {
      std::copy(run.bytes.begin(), run.bytes.end(), want.begin() + run.row * c.screen_row_bytes + run.column);
    }
    EXPECT_EQ(*memory, want);
    // The screen is a local of this call, so the pointer must not outlive it.
    g_banked = nullptr;
  }
};

// Pairs the listed screen rows with consecutive source rows: {6, 8, 10} from source row 2 expects
// source rows 2, 3 and 4 there, each n bytes from source_column.
std::vector<ScreenRun> Rows(std::initializer_list<uint32_t> screen_rows, uint32_t column, uint32_t first_source_row,
                      uint32_t source_column, uint32_t n) {
  std::vector<ScreenRun> runs;
  uint32_t r = first_source_row;
  for (uint32_t row : screen_rows) runs.push_back({row, column, SrcRow(r++, source_column, n)});
  return runs;
}

// Buffer rows land two screen rows apart, so y 1 plus changed y 2 gives screen row 2 * 3 = 6, and
// flags 1 or 3 move that to 7. The column is 4 + 8 = 12. With line skipping the step is 4 rows and
// flags 1 adds 2, which gives 12 and 14.
TEST_F(BlitterTest, LinearScreen) {
  // Screen rows of 128 bytes (a step of 256); rectangle x 8, y 2, 16 x 3;
  // position x 4, y 1.
  const ChangedRect rect{8, 2, 16, 3};
  // In the right half the column drops by half the 64 row bytes: changed x 40 lands at 4 + 40 - 32
  // = 12, though the source is still read from column 40. The clipping cases leave 8 of 16 bytes
  // because 20 - 12 = 8, whether the 20 comes from the width, from 10 pixels of 2 bytes or from
  // the row bytes. A width of 15 is cut to 12, whole groups of 4.
  const BlitCase cases[] = {
      {.name = "flags 2: even rows", .rect = rect, .want = Rows({6, 8, 10}, 12, 2, 8, 16)},
      {.name = "flags 1: the rows below", .rect = rect, .flags = 1, .want = Rows({7, 9, 11}, 12, 2, 8, 16)},
      {.name = "flags 3: as 1", .rect = rect, .flags = 3, .want = Rows({7, 9, 11}, 12, 2, 8, 16)},
      {.name = "a rectangle in the right half moves left by half the row bytes",
       .rect = {40, 2, 16, 3},
       .want = Rows({6, 8, 10}, 12, 2, 40, 16)},
      {.name = "changed x of exactly half the row bytes lands at x",
       .rect = {32, 2, 16, 3},
       .want = Rows({6, 8, 10}, 4, 2, 32, 16)},
      {.name = "line skipping: stored rows of two memory rows",
       .screen_height = 24,
       .display_mode = 4,
       .rect = rect,
       .want = Rows({12, 16, 20}, 12, 2, 8, 16)},
      {.name = "line skipping, flags 1",
       .screen_height = 24,
       .display_mode = 4,
       .rect = rect,
       .flags = 1,
       .want = Rows({14, 18, 22}, 12, 2, 8, 16)},
      {.name = "clipped at the screen's right edge",
       .screen_width = 20,
       .rect = rect,
       .want = Rows({6, 8, 10}, 12, 2, 8, 8)},
      {.name = "a hi-colour screen's pixels are 2 bytes",
       .screen_width = 10,
       .hi_colour_screen = true,
       .rect = rect,
       .want = Rows({6, 8, 10}, 12, 2, 8, 8)},
      {.name = "clipped at rows shorter than the screen's width",
       .screen_row_bytes = 20,
       .rect = rect,
       .want = Rows({6, 8, 10}, 12, 2, 8, 8)},
      {.name = "clipped at the screen's last row",
       .screen_height = 9,
       .rect = rect,
       .want = Rows({6, 8}, 12, 2, 8, 16)},
      {.name = "a rectangle past the buffer is clipped to it",
       .screen_height = 24,
       .rect = {56, 6, 16, 8},
       .want = Rows({14, 16}, 28, 6, 56, 8)},
      {.name = "a rectangle below the buffer draws nothing", .rect = {8, 8, 16, 2}, .want = {}},
      {.name = "a rectangle right of the buffer draws nothing", .rect = {64, 0, 16, 2}, .want = {}},
      {.name = "placed right of the screen", .rect = rect, .x = 120, .want = {}},
      {.name = "placed far right of the screen", .rect = rect, .x = uint64_t{1} << 40, .want = {}},
      {.name = "placed below the screen", .rect = rect, .y = 8, .want = {}},
      {.name = "placed far below the screen", .rect = rect, .y = uint64_t{1} << 40, .want = {}},
      {.name = "width not a multiple of 4 bytes", .rect = {8, 2, 15, 1}, .want = Rows({6}, 12, 2, 8, 12)},
  };
  for (const BlitCase& c : cases) {
    // Names the case in a failure message, since the cases share the same expectations inside
    // Blit.
    SCOPED_TRACE(c.name);
    Blit(c);
  }
}

// Under scale 3 the presentation passes changed x 0 and the shown width; each
// group of 3 source bytes becomes 4, the 4th repeating the next group's first
// byte. The last row's last group repeats its own last byte instead.
TEST_F(BlitterTest, Widening) {
  // Two rows of 12 bytes whose high digit is the row and low digit the column, so the expected
  // bytes show where each was read.
  const std::vector<uint8_t> twelve = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                       0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B};
  // At 6 bytes a row the second group ends exactly at the row's end, so its 4th byte is read from
  // the next row: 03 04 05 is followed by 10.
  const std::vector<uint8_t> six = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
  // Group k reads source bytes 3k to 3k + 3. The rectangle's width counts output bytes: 8 are two
  // groups, and 12 are three, ending 16 17 18 18 on a last row. Clipping may cut a group short: a
  // 14-byte screen drawn from column 8 has room for 6 bytes, one group and half of the next.
  const BlitCase cases[] = {
      {.name = "00 01 02 03 04 05 06 becomes 00 01 02 03 03 04 05 06",
       .row_bytes = 12,
       .buffer_height = 2,
       .source = twelve,
       .scale = 3,
       .rect = {0, 0, 8, 2},
       .x = 0,
       .y = 0,
       .want = {{0, 0, {0x00, 0x01, 0x02, 0x03, 0x03, 0x04, 0x05, 0x06}},
                {2, 0, {0x10, 0x11, 0x12, 0x13, 0x13, 0x14, 0x15, 0x15}}}},
      {.name = "a row's last group takes the next row's first byte",
       .row_bytes = 6,
       .buffer_height = 2,
       .source = six,
       .scale = 3,
       .rect = {0, 0, 8, 2},
       .x = 0,
       .y = 0,
       .want = {{0, 0, {0x00, 0x01, 0x02, 0x03, 0x03, 0x04, 0x05, 0x10}},
                {2, 0, {0x10, 0x11, 0x12, 0x13, 0x13, 0x14, 0x15, 0x15}}}},
      {.name = "the changed rows only, placed",
       .row_bytes = 12,
       .buffer_height = 2,
       .source = twelve,
       .scale = 3,
       .rect = {0, 1, 12, 1},
       .x = 8,
       .y = 2,
       .flags = 1,
       .want = {{7, 8, {0x10, 0x11, 0x12, 0x13, 0x13, 0x14, 0x15, 0x16, 0x16, 0x17, 0x18, 0x18}}}},
      {.name = "clipped at the screen's right edge",
       .row_bytes = 12,
       .buffer_height = 2,
       .source = twelve,
       .screen_width = 14,
       .scale = 3,
       .rect = {0, 0, 12, 1},
       .x = 8,
       .y = 0,
       .want = {{0, 8, {0x00, 0x01, 0x02, 0x03, 0x03, 0x04}}}},
      // A buffer row of 8 bytes wraps the shown width: no more than the row's
      // groups are drawn.
      {.name = "a shown width that wrapped",
       .row_bytes = 8,
       .buffer_height = 1,
       .source = {0, 1, 2, 3, 4, 5, 6, 7},
       .scale = 3,
       .rect = {0, 0, 0xFFFFFFFC, 1},
       .x = 0,
       .y = 0,
       .want = {{0, 0, {0, 1, 2, 3, 3, 4, 5, 5}}}},
  };
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Blit(c);
  }
}

TEST_F(BlitterTest, BankedScreen) {
  // The expected banks follow from byte positions, with rows two screen rows apart. In a
  // 64-byte-wide screen at x 8, row 0 covers bytes 8 to 39 and row 1 bytes 136 to 167. Windows of
  // 16 with granules of 16 need banks 0, 1, 2 and then 8, 9, 10. With granules of 8 a window can
  // start right at byte 8, so banks 1 and 3 are enough for the first row and 17 and 19 for the
  // second.
  const BlitCase cases[] = {
      // The fourth row starts 16 bytes before the first window's end: its
      // first half goes before the second call, the rest to the moved window.
      {.name = "window and granularity 4096, a row split by the window end",
       .row_bytes = 32,
       .buffer_height = 5,
       .screen_width = 640,
       .screen_height = 16,
       .screen_row_bytes = 640,
       .rect = {0, 0, 32, 5},
       .x = 240,
       .y = 0,
       .want = Rows({0, 2, 4, 6, 8}, 240, 0, 0, 32),
       .window_size = 4096,
       .granularity = 4096,
       .calls = {{0, 0}, {0, 1}}},
      {.name = "the start bank's low 8 bits go to every call",
       .row_bytes = 32,
       .buffer_height = 5,
       .screen_width = 640,
       .screen_height = 16,
       .screen_row_bytes = 640,
       .rect = {0, 0, 32, 5},
       .x = 240,
       .y = 0,
       .want = Rows({0, 2, 4, 6, 8}, 240, 0, 0, 32),
       .window_size = 4096,
       .granularity = 4096,
       .start_bank = 0x1A3,
       .calls = {{0xA3, 0}, {0xA3, 1}}},
      {.name = "a window smaller than a row moves within the row",
       .row_bytes = 32,
       .buffer_height = 2,
       .screen_width = 64,
       .screen_height = 4,
       .screen_row_bytes = 64,
       .rect = {0, 0, 32, 2},
       .x = 8,
       .y = 0,
       .want = Rows({0, 2}, 8, 0, 0, 32),
       .window_size = 16,
       .granularity = 16,
       .calls = {{0, 0}, {0, 1}, {0, 2}, {0, 8}, {0, 9}, {0, 10}}},
      {.name = "two granules a window",
       .row_bytes = 32,
       .buffer_height = 2,
       .screen_width = 64,
       .screen_height = 4,
       .screen_row_bytes = 64,
       .rect = {0, 0, 32, 2},
       .x = 8,
       .y = 0,
       .want = Rows({0, 2}, 8, 0, 0, 32),
       .window_size = 16,
       .granularity = 8,
       .calls = {{0, 1}, {0, 3}, {0, 17}, {0, 19}}},
      {.name = "a window smaller than the screen step: rows start windows on",
       .row_bytes = 32,
       .buffer_height = 3,
       .screen_width = 640,
       .screen_height = 6,
       .screen_row_bytes = 640,
       .rect = {0, 0, 32, 3},
       .x = 0,
       .y = 0,
       .want = Rows({0, 2, 4}, 0, 0, 0, 32),
       .window_size = 256,
       .granularity = 256,
       .calls = {{0, 0}, {0, 5}, {0, 10}}},
      {.name = "a window that is not a whole number of granules",
       .row_bytes = 32,
       .buffer_height = 1,
       .screen_width = 64,
       .screen_height = 2,
       .screen_row_bytes = 64,
       .rect = {0, 0, 32, 1},
       .x = 8,
       .y = 0,
       .want = Rows({0}, 8, 0, 0, 32),
       .window_size = 24,
       .granularity = 16,
       .calls = {{0, 0}, {0, 1}}},
      {.name = "clipped at the screen's last row",
       .row_bytes = 32,
       .buffer_height = 5,
       .screen_width = 640,
       .screen_height = 7,
       .screen_row_bytes = 640,
       .rect = {0, 0, 32, 5},
       .x = 240,
       .y = 0,
       .want = Rows({0, 2, 4, 6}, 240, 0, 0, 32),
       .window_size = 4096,
       .granularity = 4096,
       .calls = {{0, 0}, {0, 1}}},
      {.name = "granularity 0 draws nothing",
       .row_bytes = 32,
       .buffer_height = 1,
       .screen_width = 64,
       .screen_height = 2,
       .screen_row_bytes = 64,
       .rect = {0, 0, 32, 1},
       .want = {},
       .window_size = 64,
       .granularity = 0},
      {.name = "a window smaller than a granule draws nothing",
       .row_bytes = 32,
       .buffer_height = 1,
       .screen_width = 64,
       .screen_height = 2,
       .screen_row_bytes = 64,
       .rect = {0, 0, 32, 1},
       .want = {},
       .window_size = 8,
       .granularity = 16},
  };
  for (const BlitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Blit(c);
  }
}

// Calls with a null source, with 0 row bytes and with a changed height of 0 must each return
// without drawing. They share one screen, which is checked once at the end.
TEST_F(BlitterTest, NothingWithoutASource) {
  uint8_t screen[64] = {};
  SetMovieScreen(8, 8, 8, 0, screen, 0, 0, nullptr, 0);
  engine::BlitToScreen(nullptr, 8, 8, ChangedRect{0, 0, 8, 8}, 0, 0, 2);
  // The first byte is 1 rather than 0, so drawing it at the screen's start would be noticed.
  const uint8_t source[64] = {1};
  engine::BlitToScreen(source, 0, 8, ChangedRect{0, 0, 8, 8}, 0, 0, 2);
  engine::BlitToScreen(source, 8, 8, ChangedRect{0, 0, 8, 0}, 0, 0, 2);
  for (uint8_t b : screen) EXPECT_EQ(b, 0);
}

// Frames with presentation flags through StepMovie: drawn into the screen
// window instead of going to the show-frame callback.
class PresentationTest : public EngineTest {
 protected:
  // Stands in for DirectDraw; its surfaces can be asked afterwards whether they are still locked.
  FakeDirectDraw fake_;
};

struct Placed {
  // Buffer row r is expected at screen row first_row + row_step * r, so the third buffer row of
  // Placed{17, 2, 16, 16} is at row 21.
  uint32_t first_row, row_step;  // screen row of buffer row 0, rows between buffer rows
  uint32_t column;
  uint32_t rows;  // buffer rows drawn
};

// Plays a one-frame movie for each case and checks which way the frame went: into the screen
// window at the expected place, or to the show-frame callback with the window left blank.
TEST_F(PresentationTest, FramesIntoTheScreenWindow) {
  struct Case {
    const char* name;
    bool window = true;
    bool hi_colour = false;
    uint32_t display_mode = 0;
    // Blocks are 8 x 8 pixels, so the default 4 x 2 is a picture of 32 x 16.
    uint16_t width = 4, height = 2;  // blocks
    // A value of -1 asks for centring: 32 pixels on a 640-pixel screen start at (640 - 32) / 2 =
    // 304.
    int32_t x = 16, y = 8;
    uint16_t flags = 2;
    uint8_t version = 1;
    std::optional<Placed> placed = {};  // none: through the callback
  };
  const Case cases[] = {
      {.name = "flags 2", .placed = Placed{16, 2, 16, 16}},
      {.name = "flags 1", .flags = 1, .placed = Placed{17, 2, 16, 16}},
      {.name = "hi-colour: x in bytes", .hi_colour = true, .placed = Placed{16, 2, 32, 16}},
      // Centred on 480 rows as 16 rows, shown as one field of 32: the screen
      // ends after the 8th.
      {.name = "centred", .x = -1, .y = -1, .placed = Placed{2 * 232, 2, 304, 8}},
      // 400 rows shown doubled would start above the screen: the centred y is
      // clamped at 0, and rows 4i beyond the 480th are clipped.
      {.name = "line skipping, a centred y that does not fit",
       .display_mode = 4,
       .width = 40,
       .height = 100,
       .x = -1,
       .y = -1,
       .placed = Placed{0, 4, 160, 120}},
      {.name = "flags 0: the callback", .flags = 0},
      {.name = "version 0 has no flags", .version = 0},
      {.name = "no window base: the callback", .window = false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The movie of the previous case is released first, before the fake it drew with is replaced
    // below.
    ReleaseMovie();
    Host() = HostLog{};
    fake_ = FakeDirectDraw{};
    fake_.bytes_per_pixel = c.hi_colour ? 2 : 1;
    SetMovieDraw(&fake_);
    SetMovieDisplayMode(c.display_mode);
    const uint32_t screen_row_bytes = c.hi_colour ? 1280 : 640;
    std::vector<uint8_t> screen(size_t{screen_row_bytes} * 480);
    // The screen buffer exists even when no window is given, so the comparison at the end can show
    // that it stayed blank.
    SetMovieScreen(640, 480, screen_row_bytes, 0, c.window ? screen.data() : nullptr, 0, 0, nullptr, c.hi_colour);
    MovieBuilder b;
    b.Header().Chunk(3).InitVideo(c.width, c.height, 1, c.hi_colour);
    if (c.hi_colour) {
      BlockData16 blocks;
      // Each of the 8 blocks gets its own colour, and the two bytes of a pixel differ: block 0 is
      // 0x1101 and block 1 is 0x1202. Swapped bytes or misplaced blocks would not match.
      for (int i = 0; i < c.width * c.height; ++i) blocks.Fill(static_cast<uint16_t>(0x0101 * (i + 1) + 0x1000));
      b.Frame17({0, 0, c.width, c.height}, 0, blocks);
    } else {
      BlockData blocks;
      for (int i = 0; i < c.width * c.height; ++i) blocks.Fill(static_cast<uint8_t>(i + 1));
      b.Frame17({0, 0, c.width, c.height}, 0, blocks);
    }
    // The flags are the third 16-bit field. The record is built by hand because its version varies
    // too; with version 0 the same fields are sent and the flags must have no effect.
    std::vector<uint8_t> show_fields = ByteWriter().U16Le(0).U16Le(0).U16Le(c.flags).Take();
    b.Record(kOpShowFrame, c.version, show_fields).EndMovie();
    ASSERT_EQ(Prep(b.Build(), c.x, c.y), kMovieContinue);
    ASSERT_EQ(StepMovie(), kMovieContinue);

    std::vector<uint8_t> want(screen.size());
    if (c.placed) {
      EXPECT_TRUE(Host().shows.empty());
      // The expected bytes come from the front buffer itself, so this test checks where rows are
      // placed and leaves the decoding of blocks to others.
      const std::vector<uint8_t> front = FrontPixels();
      const uint32_t rb = engine::state.movie.video.row_bytes;
      for (uint32_t r = 0; r < c.placed->rows; ++r) {
        std::copy_n(front.begin() + r * rb, rb,
                    want.begin() + (c.placed->first_row + c.placed->row_step * r) * screen_row_bytes +
                        c.placed->column);
      }
    } else {
      // One callback is expected, and want is still blank here, so the comparison below also
      // proves that nothing was drawn.
      EXPECT_EQ(Host().shows.size(), 1u);
    }
    EXPECT_EQ(screen, want);
    // Locked for the blit only.
    for (FakeSurface* s : fake_.surfaces) EXPECT_FALSE(s->locked());
  }
}

// The whole shown width of each changed row, 3 source bytes to 4.
TEST_F(PresentationTest, WideningThroughStepMovie) {
  SetMovieScale(3);
  std::vector<uint8_t> screen(640 * 480);
  SetMovieScreen(640, 480, 640, 0, screen.data(), 0, 0, nullptr, 0);
  BlockData blocks;
  std::array<uint8_t, 64> raw{};
  for (int i = 0; i < 4; ++i) {
    // The four blocks together hold the 256 byte values once each, so a pixel taken from the wrong
    // place in the widening cannot match by chance as it could in a flat block.
    for (size_t j = 0; j < raw.size(); ++j) raw[j] = static_cast<uint8_t>(i * 64 + j);
    blocks.Raw(raw);
  }
  // Only the second row of blocks is coded, so the changed pixel rows are 8 to 15 and the upper
  // half must not be drawn.
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(4, 2).Frame17({0, 1, 4, 1}, 0, blocks).ShowFrame(0, 0, 2).EndMovie()
                     .Build(),
                 0, 0),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  const std::vector<uint8_t> front = FrontPixels();
  // Row bytes 32: shown width ((42 - 12) rounded down to 16) + 12 = 28, so 7
  // groups of 3 bytes per row, from the row's first byte.
  std::vector<uint8_t> want(screen.size());
  // Buffer row 8 is drawn at screen row 16 and row 15 at row 30, with the odd rows between them
  // left blank.
  for (uint32_t r = 8; r < 16; ++r) {
    for (uint32_t k = 0; k < 7; ++k) {
      for (uint32_t j = 0; j < 4; ++j) {
        // Neighbouring groups overlap by one byte: group 0 reads 0 to 3 and group 1 reads 3 to 6.
        // The seventh group reads 18 to 21, except in the last row, where byte 20 is repeated in
        // place of 21.
        uint32_t from = 3 * k + j;
        if (r == 15 && k == 6 && j == 3) from = 20;  // the last row's last group
        want[2 * r * 640 + 4 * k + j] = front[r * 32 + from];
      }
    }
  }
  EXPECT_EQ(screen, want);
}

TEST_F(PresentationTest, BankedWindowThroughStepMovie) {
  BankedScreen banked(640 * 480, 4096, 4096);
  g_banked = &banked;
  // Start bank 7 should come back as the first argument of each switch. BankedScreen only records
  // it; the bank alone decides which memory is shown.
  SetMovieScreen(640, 480, 640, 7, banked.window.data(), 4096, 4096, BankSwitch, 0);
  ASSERT_EQ(Prep(MovieBuilder()
                     .Header()
                     .Chunk(3).InitVideo(4, 2).Frame17({0, 0, 4, 2}, 0, FillBlocks(4, 2, 9)).ShowFrame(0, 0, 2)
                     .EndMovie()
                     .Build(),
                 240, 0),
            kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  // Bank 4 is the last one drawn and is still only in the window.
  banked.Flush();
  g_banked = nullptr;
  std::vector<uint8_t> want(banked.memory.size());
  // 32 bytes of colour 9 are expected on each even screen row from 0 to 30, starting at column
  // 240.
  for (uint32_t r = 0; r < 16; ++r) std::fill_n(want.begin() + 2 * r * 640 + 240, 32, 9);
  EXPECT_EQ(banked.memory, want);
  // Rows at 1280 r + 240 up to 19440: windows 0 to 4, each entered once.
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  // Row 3 starts at 3 * 1280 + 240 = 4080, so its 32 bytes cross from window 0 into window 1. The
  // other rows each fit in one window, and the last, at 19440, is in window 4.
  for (uint32_t bank = 0; bank <= 4; ++bank) calls.emplace_back(7, bank);
  EXPECT_EQ(banked.calls, calls);
  EXPECT_TRUE(Host().shows.empty());
}

}  // namespace
}  // namespace enginetest

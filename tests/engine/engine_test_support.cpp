/*
 * Plays the host for the engine under test and records what passes between them. EngineTest::SetUp
 * resets the engine, clears the one shared HostLog and installs the callbacks; Prep then puts a
 * movie in memory, and as a test steps through it the engine calls back for reads, memory, shows
 * and palettes. Tests read the log, and also set failures and hooks in it. Further helpers set the
 * platform's fast clock and build small movies. TearDown releases the movie before it checks that
 * the logged blocks were freed.
 */
#include "tests/engine/engine_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <ddraw.h>
#include <dsound.h>
#include <win_constants.h>

#include "base/le_bytes.h"
#include "engine/palette.h"
#include "tests/engine/picture.h"
#include "tests/support/headless_test.h"

namespace enginetest {

// Returns 1 for a full read alone. With 10 bytes left and 16 asked for, it copies the 10, moves to
// the end and returns 0. The call whose index, from 0, is fail_read_at returns 0 with nothing
// copied or moved.
int32_t ReadMemoryFile(void* file, void* buffer, uint32_t size) {
  auto* f = static_cast<MemoryFile*>(file);
  const int index = f->reads++;
  if (index == f->fail_read_at) return 0;
  const size_t left = f->bytes.size() - f->position;
  const size_t n = size < left ? size : left;
  if (n > 0) std::memcpy(buffer, f->bytes.data() + f->position, n);
  f->position += n;
  return n == size ? 1 : 0;
}

HostLog& Host() {
  static HostLog log;
  return log;
}

void* HostAlloc(uint32_t size) {
  HostLog& h = Host();
  const int index = static_cast<int>(h.alloc_sizes.size());
  h.alloc_sizes.push_back(size);
  if (index == h.fail_alloc_at) return nullptr;
  void* block = std::malloc(size);
  h.allocated.push_back(block);
  return block;
}

void HostFree(void* block) {
  Host().freed.push_back(block);
  std::free(block);
}

void HostShowFrame(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t buffer_height, uint32_t source_x,
                   uint32_t source_y, uint32_t width, uint32_t height, int32_t x, int32_t y) {
  HostLog& h = Host();
  ShowFrameCall call{surface, row_bytes, buffer_height, source_x, source_y, width, height, x, y, {}};
  if (h.capture_pixels) call.pixels = ReadSurface(surface, row_bytes, buffer_height);
  h.shows.push_back(std::move(call));
  h.events.push_back("show");
  if (h.on_show) h.on_show();
}

void HostPalette(const uint8_t* palette, uint32_t first, uint32_t count) {
  HostLog& h = Host();
  PaletteCall call;
  std::memcpy(call.palette.data(), palette, call.palette.size());
  // Told by address, not contents: a movie palette that is all black is logged as "palette".
  call.black = palette == engine::kBlackPalette;
  call.first = first;
  call.count = count;
  h.palettes.push_back(call);
  h.events.push_back(call.black ? "black" : "palette");
}

int32_t HostIdle() {
  HostLog& h = Host();
  ++h.idle_calls;
  return h.idle ? h.idle() : 0;
}

std::vector<uint8_t> ReadSurface(IDirectDrawSurface* surface, uint32_t row_bytes, uint32_t height) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  std::vector<uint8_t> pixels;
  if (FAILED(surface->Lock(nullptr, &desc, 0, nullptr))) {
    ADD_FAILURE() << "surface lock failed";
    return pixels;
  }
  // The single assign below copies the rows in one run, which is right when the pitch equals
  // row_bytes. ADD_FAILURE reports a mismatch because ASSERT cannot be used in a function that
  // returns a value.
  if (desc.lPitch != static_cast<LONG>(row_bytes) || desc.dwHeight < height) {
    ADD_FAILURE() << "surface pitch " << desc.lPitch << " height " << desc.dwHeight;
  } else {
    const auto* p = static_cast<const uint8_t*>(desc.lpSurface);
    pixels.assign(p, p + size_t{row_bytes} * height);
  }
  surface->Unlock(nullptr);
  return pixels;
}

void SetClock(uint32_t now) { cinerun::testing::SetClock(now); }
uint32_t ClockNow() { return cinerun::testing::ClockTime(); }
std::vector<Wait> RecordedWaits() {
  std::vector<Wait> waits;
  for (const auto& w : cinerun::testing::ClockWaits()) waits.push_back({w.target, w.start, w.reached});
  return waits;
}

void MakeNextWaitLate(uint32_t lateness) {
  const engine::ClockState& c = engine::state.clock;
  // The next wait's deadline as a timeGetTime reading; its first observation
  // then lands `lateness` ms past it.
  const uint32_t target = 0u - static_cast<uint32_t>(c.frame_time >> 2) - c.offset;
  // The first reading advances the clock by 1 ms, hence the - 1: with lateness 0 the clock is set
  // one short of the deadline and that reading meets it.
  SetClock(target + lateness - 1);
}

void EngineTest::DefaultScreen() { SetMovieScreen(640, 480, 640, 0, nullptr, 0, 0, nullptr, 0); }

void EngineTest::SetUp() {
  ResetMovieEngine();
  Host() = HostLog{};
  ASSERT_EQ(DirectDrawCreate(nullptr, &draw_, nullptr), DD_OK);
  ASSERT_EQ(draw_->SetDisplayMode(640, 480, 8), DD_OK);
  ASSERT_EQ(DirectSoundCreate(nullptr, &sound_, nullptr), DS_OK);
  SetMovieMemory(HostAlloc, HostFree);
  SetMovieRead(ReadMemoryFile);
  SetMovieDraw(draw_);
  SetMovieSound(sound_);
  DefaultScreen();
  SetMovieShowFrame(HostShowFrame);
  SetMoviePalette(HostPalette);
  SetMovieIdle(HostIdle);
}

void EngineTest::TearDown() {
  ReleaseMovie();
  ResetMovieEngine();
  // Null if an ASSERT in SetUp failed before creating it; TearDown runs in that case as well. The
  // movie is released first, while the objects it draws and plays through still exist.
  if (sound_) sound_->Release();
  if (draw_) draw_->Release();
  for (void* block : Host().allocated) {
    bool freed = false;
    for (void* f : Host().freed) freed = freed || f == block;
    EXPECT_TRUE(freed) << "an I/O buffer was never freed";
  }
}

int32_t EngineTest::Prep(std::vector<uint8_t> movie, int32_t x, int32_t y, uint32_t track) {
  // The engine keeps a pointer to file_, so the movie lives in the fixture. The new MemoryFile
  // clears fail_read_at too: a failing read has to be set after Prep.
  file_ = MemoryFile{};
  file_.bytes = std::move(movie);
  return PrepMovie(&file_, x, y, track);
}

std::vector<uint32_t> ChunkLengths(const std::vector<uint8_t>& movie) {
  std::vector<uint32_t> lengths;
  for (size_t at = 26; at + 4 <= movie.size();) {
    const uint32_t length = base::LoadU16Le(&movie[at]);
    // A chunk counts when its data and the 4-byte header after it both fit; the movie's last
    // header has none behind it and ends the walk.
    if (at + 4 + length + 4 > movie.size()) break;  // the trailing header
    lengths.push_back(length);
    at += 4 + length;
  }
  return lengths;
}

int32_t EngineTest::PrepExact(std::vector<uint8_t> movie, int32_t x, int32_t y) {
  // 30 covers the movie's first 26 bytes and the first chunk header. Later a chunk is held with
  // the header of the next, hence length + 4: chunks of 100 and 500 bytes give 504. A read past
  // that runs off the vector.
  uint32_t size = 30;
  for (uint32_t length : ChunkLengths(movie)) size = std::max(size, length + 4);
  // The engine lets go of the old block (and of a movie still prepared) first.
  ReleaseMovie();
  exact_buffer_.assign(size, 0);
  SetMovieBuffer(exact_buffer_.data(), size);
  return Prep(std::move(movie), x, y);
}

std::vector<uint8_t> EngineTest::FrontPixels() {
  const engine::VideoState& v = engine::state.movie.video;
  if (!v.front) return {};
  return ReadSurface(v.front, v.row_bytes, v.buffer_height);
}

// The caller leaves b with its first chunk open and a frame that makes each byte 0x77. That
// picture is asserted before the second frame is decoded. The sizes come from the engine, so
// half-height buffers fit too.
void EngineTest::ExpectSecondFrame(MovieBuilder& b, const std::function<void(MovieBuilder&)>& video,
                                   const std::function<void(Picture&)>& expect) {
  b.ShowFrame().EndChunk().Chunk(4);
  video(b);
  b.ShowFrame().EndMovie();
  ASSERT_EQ(PrepExact(b.Build()), kMovieContinue);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  const engine::VideoState& v = engine::state.movie.video;
  Picture want(v.row_bytes, v.buffer_height);
  want.bytes.assign(want.bytes.size(), 0x77);
  ASSERT_EQ(FrontPixels(), want.bytes);
  ASSERT_EQ(StepMovie(), kMovieContinue);
  expect(want);
  EXPECT_EQ(FrontPixels(), want.bytes);
  EXPECT_EQ(StepMovie(), kMovieEnd);
}

std::vector<int32_t> EngineTest::StepToEnd(int limit) {
  std::vector<int32_t> results;
  // The last result is kept, so back() tells how the run ended; kMovieContinue there means the
  // limit was reached.
  for (int i = 0; i < limit; ++i) {
    results.push_back(StepMovie());
    if (results.back() != kMovieContinue) break;
  }
  return results;
}

std::vector<uint8_t> SmallMovie(const std::function<void(MovieBuilder&)>& video) {
  MovieBuilder b;
  b.Header().Chunk(3).InitVideo(4, 2).ShowFrame().EndChunk().Chunk(4);
  video(b);
  b.ShowFrame().EndMovie();
  return b.Build();
}

BlockData FillBlocks(uint32_t w, uint32_t h, uint8_t colour) {
  BlockData blocks;
  for (uint32_t i = 0; i < w * h; ++i) blocks.Fill(colour);
  return blocks;
}

std::vector<uint8_t> SimpleMovie(int frames, uint32_t rate, uint16_t subdivision) {
  MovieBuilder b;
  b.Header().Chunk(3).Timer(rate, subdivision).InitVideo(40, 25).EndChunk();
  for (int i = 0; i < frames; ++i) {
    b.Chunk(4).SyncFrame().Frame17({0, 0, 40, 25}, 0, FillBlocks(40, 25, static_cast<uint8_t>(i + 1))).ShowFrame();
    if (i + 1 < frames) {
      b.EndChunk();
    } else {
      b.EndMovie();
    }
  }
  // The loop writes EndMovie with the last frame, so a movie of no frames needs a chunk of its own
  // for it.
  if (frames == 0) b.Chunk(4).EndMovie();
  return b.Build();
}

}  // namespace enginetest

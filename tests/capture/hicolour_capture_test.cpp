// Frame capture of a hi-colour movie through the primary surface's wrapper
// over the platform's 16-bit display: every frame at its own position, no
// palette in sight, and frames whose size changes on the way.
#include <string>
#include <vector>

#include "capture/General.h"
#include "capture/creation.h"
#include "tools/moviebuilder/movie_builder.h"
#include "tests/capture/capture_fixture.h"

namespace capture_test {
namespace {

// The player's set-up for a hi-colour movie, through the capture's wrappers:
// a 16-bit display, its primary surface without a palette, and the engine's
// front buffer in the display's format.
struct HiColourDisplay {
  IDirectDraw* draw = nullptr;
  IDirectDrawSurface* primary = nullptr;
  IDirectDrawSurface* front = nullptr;
  int width = 0, height = 0;

  void Open(int frame_width, int frame_height) {
    ASSERT_EQ(CreateDrawWrapper(&DirectDrawCreate, nullptr, &draw, nullptr), DD_OK);
    ASSERT_EQ(draw->SetDisplayMode(640, 480, 16), DD_OK);
    DDSURFACEDESC primary_desc{};
    primary_desc.dwSize = kDdSurfaceDescSize;
    primary_desc.dwFlags = DDSD_CAPS;
    primary_desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ASSERT_EQ(draw->CreateSurface(&primary_desc, &primary, nullptr), DD_OK);
    Replace(frame_width, frame_height);
  }
  void Replace(int frame_width, int frame_height) {
    if (front != nullptr) front->Release();
    front = nullptr;
    width = frame_width;
    height = frame_height;
    DDSURFACEDESC desc = OffscreenDesc(width, height);
    ASSERT_EQ(draw->CreateSurface(&desc, &front, nullptr), DD_OK);
  }
  void Close() {
    if (front != nullptr) front->Release();
    if (primary != nullptr) primary->Release();
    if (draw != nullptr) draw->Release();
    front = primary = nullptr;
    draw = nullptr;
  }
  // Word (x, y) = x + 3y + seed, bit 15 on odd columns; blitted to (0, 0).
  HRESULT Show(int seed) {
    DDSURFACEDESC desc{};
    desc.dwSize = kDdSurfaceDescSize;
    EXPECT_EQ(front->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    auto* words = static_cast<uint8_t*>(desc.lpSurface);
    for (int i = 0; i < width * height; ++i) {
      const auto w = static_cast<uint16_t>((i % width + 3 * (i / width) + seed) | (i % 2 != 0 ? 0x8000 : 0));
      words[2 * i] = static_cast<uint8_t>(w);
      words[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    EXPECT_EQ(front->Unlock(nullptr), DD_OK);
    RECT rect{0, 0, width, height};
    return primary->Blt(&rect, front, &rect, 0, nullptr);
  }
};

// RGB of Show(seed), each 5-bit channel widened.
std::vector<uint8_t> ShownRgb(int width, int height, int seed) {
  std::vector<uint8_t> rgb;
  for (int i = 0; i < width * height; ++i) {
    const auto w = static_cast<uint16_t>(i % width + 3 * (i / width) + seed);
    for (const int shift : {10, 5, 0}) {
      const auto v = static_cast<uint8_t>((w >> shift) & 31);
      rgb.push_back(static_cast<uint8_t>((v << 3) | (v >> 2)));
    }
  }
  return rgb;
}

std::vector<int64_t> Positions(const std::string& file) {
  std::vector<int64_t> positions;
  for (const Packet& p : VideoPackets(file)) positions.push_back(p.pts);
  return positions;
}

class HiColourCaptureTest : public CaptureTest {
 protected:
  // The start-up reads the movie's colour mode: give it a hi-colour one.
  void StartHiColour(const std::vector<std::string>& arguments) {
    WriteFile("m.zfx", moviebuilder::MovieBuilder().Header().Chunk(3).InitVideo(8, 4, 1, 1).EndMovie().Build());
    Start(arguments);
  }
  void TearDown() override {
    display_.Close();
    CaptureTest::TearDown();
  }
  HiColourDisplay display_;
};

TEST_F(HiColourCaptureTest, EveryFrameIsWrittenWithoutColours) {
  StartHiColour({"-log", "m.zfx"});
  display_.Open(64, 32);
  for (int seed = 1; seed <= 3; ++seed) EXPECT_EQ(display_.Show(seed), DD_OK);
  display_.Close();
  EXPECT_EQ(ProbeStreamField("m.avi", "v:0", "pix_fmt"), "rgb555le");
  EXPECT_EQ(Positions("m.avi"), (std::vector<int64_t>{0, 1, 2}));
  const auto frames = DecodeFrames("m.avi", 64, 32);
  ASSERT_EQ(frames.size(), 3u);
  for (int seed = 1; seed <= 3; ++seed) EXPECT_EQ(frames[seed - 1], ShownRgb(64, 32, seed)) << seed;
  EXPECT_TRUE(LinesStartingWith(LogLines(), "Frame ").empty());
}

// Without -split a frame of another size cannot join the stream; with it,
// the size change starts the next part, whose positions restart at 0.
TEST_F(HiColourCaptureTest, FramesOfAnotherSize) {
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "one file");
    Restart();
    StartHiColour(split ? std::vector<std::string>{"-log", "-split", "m.zfx"}
                        : std::vector<std::string>{"-log", "m.zfx"});
    display_.Open(64, 32);
    display_.Show(1);
    display_.Show(2);
    display_.Replace(32, 16);
    display_.Show(3);
    display_.Show(4);
    display_.Close();
    const std::vector<std::string> log = LogLines();
    if (!split) {
      EXPECT_EQ(LinesStartingWith(log, "3: "), (std::vector<std::string>{"3: Cannot write frame data"}));
      EXPECT_EQ(ProbeStreamField("m.avi", "v:0", "width"), "64");
      EXPECT_EQ(Positions("m.avi"), (std::vector<int64_t>{0, 1}));
      continue;
    }
    EXPECT_EQ(LinesStartingWith(log, "Starting "), (std::vector<std::string>{"Starting m_01.avi", "Starting m_02.avi"}));
    EXPECT_TRUE(LinesStartingWith(log, "Palette").empty());
    EXPECT_EQ(Positions("m_01.avi"), (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(Positions("m_02.avi"), (std::vector<int64_t>{0, 1}));
    const auto small = DecodeFrames("m_02.avi", 32, 16);
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[1], ShownRgb(32, 16, 4));
  }
}

}  // namespace
}  // namespace capture_test

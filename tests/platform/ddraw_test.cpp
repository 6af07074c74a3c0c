// The software DirectDraw: creation, the 8-bit and 16-bit display modes,
// surfaces, Lock, Blt onto the screen, palettes and their errors.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include <ddraw.h>

#include "tests/support/headless_test.h"

namespace {

using cinerun::testing::FaultPoint;
using cinerun::testing::HeadlessPlatform;

// No pixel format is named, so the surface takes that of the display mode: one byte per pixel in 8
// bits, two in 16. Tests that need another format add DDSD_PIXELFORMAT to the returned copy.
DDSURFACEDESC OffscreenDesc(DWORD width, DWORD height) {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.dwWidth = width;
  desc.dwHeight = height;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  return desc;
}

// Width and height are left out along with their flags, since a primary surface takes the size of
// the screen, 640x480.
DDSURFACEDESC PrimaryDesc() {
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  return desc;
}

// Red is in bits 10 to 14, green in 5 to 9 and blue in 0 to 4; bit 15 belongs to no colour. dwSize
// has to be filled in, as CreateSurface refuses a format without it.
DDPIXELFORMAT Rgb555() {
  DDPIXELFORMAT f{};
  f.dwSize = kDdPixelFormatSize;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = 16;
  f.dwRBitMask = 0x7C00;
  f.dwGBitMask = 0x03E0;
  f.dwBBitMask = 0x001F;
  return f;
}

// Each test gets its own platform and one reference to a DirectDraw object. TearDown gives that
// reference back while platform_ still exists, because members are destroyed after it. Surfaces
// and palettes are not tracked here, so a test releases those it makes.
class DirectDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd_, nullptr), DD_OK);
    ASSERT_NE(dd_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a fatal failure in SetUp, when dd_ may still be null.
    if (dd_ != nullptr) dd_->Release();
  }

  // The description is taken by value because CreateSurface wants a pointer to a mutable one. A
  // failure is recorded without ending the test, and the caller may then get null. The reference
  // returned belongs to the caller.
  IDirectDrawSurface* MakeSurface(DDSURFACEDESC desc) {
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd_->CreateSurface(&desc, &s, nullptr), DD_OK);
    return s;
  }

  // Fills an 8-bit surface so that pixel (x, y) holds (x + 3y) & 0xFF.
  static void FillPattern(IDirectDrawSurface* s) {
    DDSURFACEDESC desc{};
    desc.dwSize = kDdSurfaceDescSize;
    ASSERT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
    auto* px = static_cast<uint8_t*>(desc.lpSurface);
    for (DWORD y = 0; y < desc.dwHeight; ++y) {
      // Rows are found through lPitch, not the width. One step right adds 1 and one step down adds
      // 3, so a copy that is off by a single column or row gives other values; pixel (8, 4) holds
      // 20.
      for (DWORD x = 0; x < desc.dwWidth; ++x) px[y * desc.lPitch + x] = static_cast<uint8_t>(x + 3 * y);
    }
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
  }

  HeadlessPlatform platform_;
  IDirectDraw* dd_ = nullptr;
};

TEST(DirectDrawCreateTest, ArgumentsAndFaults) {
  HeadlessPlatform platform;
  // The pointer starts as a non-null address that is no DirectDraw object, so the null found after
  // a failed call must have been written by that call. It must not be used before a creation
  // succeeds.
  IDirectDraw* dd = reinterpret_cast<IDirectDraw*>(&platform);
  GUID device{};
  EXPECT_EQ(DirectDrawCreate(nullptr, nullptr, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(DirectDrawCreate(&device, &dd, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(dd, nullptr);
  // The two numbers are the calls to let through and then the calls to fail: 0, 1 fails the next
  // call alone, and the creation after it succeeds again.
  cinerun::testing::FailCalls(FaultPoint::kDirectDrawCreate, 0, 1, DDERR_OUTOFMEMORY);
  dd = reinterpret_cast<IDirectDraw*>(&platform);
  EXPECT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DDERR_OUTOFMEMORY);
  EXPECT_EQ(dd, nullptr);
  ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
  // One reference: the first Release frees it.
  EXPECT_EQ(dd->Release(), 0u);
}

TEST_F(DirectDrawTest, QueryInterfaceAndReferences) {
  void* object = nullptr;
  // A successful query hands out the same object with one more reference, two in all. The Release
  // below drops it to 1, which leaves the fixture's own for TearDown.
  EXPECT_EQ(dd_->QueryInterface(IID_IDirectDraw, &object), S_OK);
  EXPECT_EQ(object, dd_);
  EXPECT_EQ(dd_->Release(), 1u);
  EXPECT_EQ(dd_->QueryInterface(IID_IDirectDrawSurface, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

struct CooperativeCase {
  const char* name;
  bool window;
  DWORD flags;
  HRESULT want;
};

// Exclusive and full screen are accepted only together and with a window. Normal works without a
// window but not combined with the other two, and no flags at all is an error.
TEST_F(DirectDrawTest, SetCooperativeLevel) {
  const CooperativeCase kCases[] = {
      {"exclusive full screen", true, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, DD_OK},
      {"normal", false, DDSCL_NORMAL, DD_OK},
      {"exclusive alone", true, DDSCL_EXCLUSIVE, DDERR_INVALIDPARAMS},
      {"full screen alone", true, DDSCL_FULLSCREEN, DDERR_INVALIDPARAMS},
      {"exclusive without window", false, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, DDERR_INVALIDPARAMS},
      {"normal and exclusive", true, DDSCL_NORMAL | DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN, DDERR_INVALIDPARAMS},
      {"nothing", true, 0, DDERR_INVALIDPARAMS},
  };
  int token = 0;
  for (const CooperativeCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The handle is just the address of a local, not a real window; these cases depend only on
    // whether it is null.
    HWND window = c.window ? reinterpret_cast<HWND>(&token) : nullptr;
    EXPECT_EQ(dd_->SetCooperativeLevel(window, c.flags), c.want);
  }
}

struct ModeCase {
  DWORD width, height, bits;
  HRESULT want;
};

// A refused mode keeps the one set before it.
TEST_F(DirectDrawTest, The640x480ModesIn8And16Bits) {
  const ModeCase kCases[] = {
      {640, 480, 8, DD_OK},           {640, 480, 16, DD_OK},          {320, 200, 8, DDERR_INVALIDMODE},
      {800, 600, 16, DDERR_INVALIDMODE}, {0, 0, 0, DDERR_INVALIDMODE}, {640, 480, 15, DDERR_INVALIDMODE},
      {640, 480, 32, DDERR_INVALIDMODE}, {640, 480, 8, DD_OK},
  };
  // bits follows the last accepted mode, and the first row sets it before it is checked. After the
  // 16-bit row the refused ones must still report 16 bits and a pitch of 640 * 16 / 8 = 1280,
  // until the last row returns to 8 bits and 640.
  DWORD bits = 8;
  for (const ModeCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "x" << c.bits);
    EXPECT_EQ(dd_->SetDisplayMode(c.width, c.height, c.bits), c.want);
    if (c.want == DD_OK) bits = c.bits;
    DDSURFACEDESC mode{};
    mode.dwSize = kDdSurfaceDescSize;
    ASSERT_EQ(dd_->GetDisplayMode(&mode), DD_OK);
    EXPECT_EQ(mode.dwWidth, 640u);
    EXPECT_EQ(mode.dwHeight, 480u);
    EXPECT_EQ(mode.lPitch, static_cast<LONG>(640 * bits / 8));
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, bits);
    EXPECT_EQ(mode.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8, bits == 8 ? DDPF_PALETTEINDEXED8 : 0u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRBitMask, bits == 16 ? 0x7C00u : 0u);
    EXPECT_EQ(cinerun::testing::ScreenBitsPerPixel(), bits);
  }

  struct Seen {
    std::vector<DWORD> bits;
    HRESULT answer;
  };
  // The lambda captures nothing, so it converts to the plain function pointer the call wants; its
  // state travels through the context pointer instead.
  auto collect = [](LPDDSURFACEDESC desc, LPVOID context) -> HRESULT {
    auto* seen = static_cast<Seen*>(context);
    seen->bits.push_back(desc->ddpfPixelFormat.dwRGBBitCount);
    return seen->answer;
  };
  Seen all{{}, DDENUMRET_OK};
  ASSERT_EQ(dd_->EnumDisplayModes(0, nullptr, &all, collect), DD_OK);
  EXPECT_EQ(all.bits, (std::vector<DWORD>{8, 16}));
  // Cancelling stops the enumeration after the first mode, and the call still reports DD_OK.
  Seen first{{}, DDENUMRET_CANCEL};
  ASSERT_EQ(dd_->EnumDisplayModes(0, nullptr, &first, collect), DD_OK);
  EXPECT_EQ(first.bits, (std::vector<DWORD>{8}));
}

// bytes_per_pixel is read only when want is DD_OK, so refused rows may hold 0 there.
struct SurfaceCase {
  const char* name;
  DDSURFACEDESC desc;
  HRESULT want;
  DWORD bytes_per_pixel;
};

// Works on its own copy, so a table row can take a valid description and spoil one part of it.
// change is a plain function pointer, which means the lambdas passed in cannot capture.
DDSURFACEDESC With(DDSURFACEDESC d, void (*change)(DDSURFACEDESC&)) {
  change(d);
  return d;
}

// The row with sizeof as dwSize computes its result, because the structure may be larger than
// kDdSurfaceDescSize where pointers are wider. The 65536x65536 row asks for 2^32 pixels, a product
// that would be 0 in 32 bits, and must fail as out of memory rather than give a tiny surface.
TEST_F(DirectDrawTest, CreateSurfaceChecksTheDescription) {
  const SurfaceCase kCases[] = {
      {"320x200 off-screen", OffscreenDesc(320, 200), DD_OK, 1},
      {"1x1", OffscreenDesc(1, 1), DD_OK, 1},
      {"odd 7x3", OffscreenDesc(7, 3), DD_OK, 1},
      {"primary", PrimaryDesc(), DD_OK, 1},
      {"zero width", OffscreenDesc(0, 200), DDERR_INVALIDPARAMS, 0},
      {"zero height", OffscreenDesc(320, 0), DDERR_INVALIDPARAMS, 0},
      {"no width flag", With(OffscreenDesc(320, 200), [](DDSURFACEDESC& d) { d.dwFlags &= ~DDSD_WIDTH; }),
       DDERR_INVALIDPARAMS, 0},
      {"sizeof as dwSize", With(OffscreenDesc(8, 8), [](DDSURFACEDESC& d) { d.dwSize = sizeof(DDSURFACEDESC); }),
       sizeof(DDSURFACEDESC) == kDdSurfaceDescSize ? DD_OK : DDERR_INVALIDPARAMS, 1},
      {"dwSize 0", With(OffscreenDesc(8, 8), [](DDSURFACEDESC& d) { d.dwSize = 0; }), DDERR_INVALIDPARAMS, 0},
      {"too large", OffscreenDesc(65536, 65536), DDERR_OUTOFMEMORY, 0},
      {"flipping chain", With(PrimaryDesc(), [](DDSURFACEDESC& d) { d.ddsCaps.dwCaps |= DDSCAPS_FLIP; }),
       DDERR_INVALIDCAPS, 0},
      {"rgb555", With(OffscreenDesc(16, 4),
                      [](DDSURFACEDESC& d) {
                        d.dwFlags |= DDSD_PIXELFORMAT;
                        d.ddpfPixelFormat = Rgb555();
                      }),
       DD_OK, 2},
      {"rgb565 refused", With(OffscreenDesc(16, 4),
                              [](DDSURFACEDESC& d) {
                                d.dwFlags |= DDSD_PIXELFORMAT;
                                d.ddpfPixelFormat = Rgb555();
                                // These masks give green six bits, 5 to 10, and move red up to
                                // bits 11 to 15. The size is still right, so the answer is a bad
                                // pixel format and not bad parameters.
                                d.ddpfPixelFormat.dwRBitMask = 0xF800;
                                d.ddpfPixelFormat.dwGBitMask = 0x07E0;
                              }),
       DDERR_INVALIDPIXELFORMAT, 0},
      {"pixel format without its size", With(OffscreenDesc(16, 4),
                                             [](DDSURFACEDESC& d) {
                                               d.dwFlags |= DDSD_PIXELFORMAT;
                                               d.ddpfPixelFormat = Rgb555();
                                               d.ddpfPixelFormat.dwSize = 0;
                                             }),
       DDERR_INVALIDPARAMS, 0},
  };
  for (const SurfaceCase& c : kCases) {
    SCOPED_TRACE(c.name);
    DDSURFACEDESC desc = c.desc;
    // A non-null start value shows that a refused creation clears the result itself.
    IDirectDrawSurface* s = reinterpret_cast<IDirectDrawSurface*>(this);
    ASSERT_EQ(dd_->CreateSurface(&desc, &s, nullptr), c.want);
    if (c.want != DD_OK) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    DDSURFACEDESC locked{};
    locked.dwSize = kDdSurfaceDescSize;
    ASSERT_EQ(s->Lock(nullptr, &locked, 0, nullptr), DD_OK);
    // The primary's description carries no size, so the expected one is the screen's; for other
    // surfaces it comes from the row.
    const DWORD width = (c.desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0 ? 640 : c.desc.dwWidth;
    const DWORD height = (c.desc.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) != 0 ? 480 : c.desc.dwHeight;
    EXPECT_EQ(locked.dwWidth, width);
    EXPECT_EQ(locked.dwHeight, height);
    // Rows are packed without padding even for odd widths: 7x3 has a pitch of 7, and 16x4 in 5-5-5
    // one of 32.
    EXPECT_EQ(locked.lPitch, static_cast<LONG>(width * c.bytes_per_pixel));
    EXPECT_EQ(locked.ddpfPixelFormat.dwRGBBitCount, 8 * c.bytes_per_pixel);
    ASSERT_NE(locked.lpSurface, nullptr);
    // Every row is writable up to width x bytes per pixel (ASan checks the bound).
    std::memset(locked.lpSurface, 0x5A, size_t(width) * height * c.bytes_per_pixel);
    EXPECT_EQ(s->Unlock(nullptr), DD_OK);
    EXPECT_EQ(s->Release(), 0u);
  }
}

TEST_F(DirectDrawTest, CreateSurfaceFaultLeavesNull) {
  // Lets one creation through and fails the second, so the fault falls on a call that would
  // otherwise succeed just as the first did.
  cinerun::testing::FailCalls(FaultPoint::kCreateSurface, 1, 1, DDERR_OUTOFMEMORY);
  DDSURFACEDESC desc = OffscreenDesc(8, 8);
  IDirectDrawSurface* first = nullptr;
  IDirectDrawSurface* second = reinterpret_cast<IDirectDrawSurface*>(this);
  EXPECT_EQ(dd_->CreateSurface(&desc, &first, nullptr), DD_OK);
  EXPECT_EQ(dd_->CreateSurface(&desc, &second, nullptr), DDERR_OUTOFMEMORY);
  EXPECT_EQ(second, nullptr);
  first->Release();
}

TEST_F(DirectDrawTest, LockRules) {
  IDirectDrawSurface* s = MakeSurface(OffscreenDesc(64, 32));
  ASSERT_NE(s, nullptr);
  FillPattern(s);

  DDSURFACEDESC desc{};
  // One byte more than the structure matches no accepted size.
  desc.dwSize = sizeof(DDSURFACEDESC) + 1;
  EXPECT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(s->Lock(nullptr, nullptr, 0, nullptr), DDERR_INVALIDPARAMS);
  // The two refused locks above must not have left the surface locked, or this would return DD_OK.
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);

  // A rectangle lock points at its corner and keeps the surface's pitch.
  desc = DDSURFACEDESC{};
  desc.dwSize = kDdSurfaceDescSize;
  RECT corner{8, 4, 16, 12};
  ASSERT_EQ(s->Lock(&corner, &desc, DDLOCK_WAIT, nullptr), DD_OK);
  // The pattern identifies the corner: pixel (8, 4) holds 8 + 3 * 4 = 20.
  EXPECT_EQ(*static_cast<uint8_t*>(desc.lpSurface), static_cast<uint8_t>(8 + 3 * 4));
  EXPECT_EQ(desc.lPitch, 64);
  EXPECT_NE(desc.dwFlags & DDSD_LPSURFACE, 0u);
  DDSURFACEDESC again{};
  again.dwSize = kDdSurfaceDescSize;
  // A surface has one lock at a time. This asks for the whole surface while only a rectangle is
  // locked, and is still refused.
  EXPECT_EQ(s->Lock(nullptr, &again, 0, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(s->Unlock(nullptr), DD_OK);

  // On a 64x32 surface these are, in turn, a negative left edge, a right edge one past 64, a
  // bottom edge one past 32, no width, and a top below the bottom. Right and bottom are exclusive,
  // so 64 and 32 themselves would be allowed.
  const RECT kBad[] = {{-1, 0, 8, 8}, {0, 0, 65, 8}, {0, 0, 8, 33}, {8, 0, 8, 8}, {0, 9, 8, 8}};
  for (const RECT& r : kBad) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    RECT rect = r;
    EXPECT_EQ(s->Lock(&rect, &desc, 0, nullptr), DDERR_INVALIDRECT);
  }
  // The surface is unlocked and the arguments are valid here, so the lost-surface result can come
  // only from the injected fault.
  cinerun::testing::FailCalls(FaultPoint::kSurfaceLock, 0, 1, DDERR_SURFACELOST);
  EXPECT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DDERR_SURFACELOST);
  s->Release();
}

// The two whole flags pass a null rectangle for that side, and the rectangle beside the flag is
// then not used.
struct BltCase {
  const char* name;
  bool whole_dest;
  RECT dest;
  bool whole_source;
  RECT source;
  HRESULT want;
};

TEST_F(DirectDrawTest, BltToTheScreen) {
  ASSERT_EQ(dd_->SetDisplayMode(640, 480, 8), DD_OK);
  IDirectDrawSurface* primary = MakeSurface(PrimaryDesc());
  IDirectDrawSurface* buffer = MakeSurface(OffscreenDesc(320, 200));
  IDirectDrawSurface* small = MakeSurface(OffscreenDesc(16, 16));
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(buffer, nullptr);
  FillPattern(buffer);

  // Right and bottom edges are exclusive, so {576, 416, 640, 480} ends exactly at the screen's
  // corner while a right edge of 648 is refused. Both rectangles must have the same size, since
  // nothing is stretched or clipped.
  const BltCase kCases[] = {
      {"inner rectangle", false, {168, 156, 232, 188}, false, {8, 16, 72, 48}, DD_OK},
      {"to the screen's corner", false, {576, 416, 640, 480}, false, {0, 0, 64, 64}, DD_OK},
      {"whole buffer to its size", false, {160, 140, 480, 340}, true, {}, DD_OK},
      {"dest past the right edge", false, {600, 0, 648, 8}, false, {0, 0, 48, 8}, DDERR_INVALIDRECT},
      {"dest past the bottom", false, {0, 470, 8, 481}, false, {0, 0, 8, 11}, DDERR_INVALIDRECT},
      {"source past the buffer", false, {0, 0, 16, 8}, false, {310, 0, 326, 8}, DDERR_INVALIDRECT},
      {"negative source", false, {0, 0, 8, 8}, false, {-8, 0, 0, 8}, DDERR_INVALIDRECT},
      {"empty", false, {10, 10, 10, 20}, false, {0, 0, 0, 10}, DDERR_INVALIDRECT},
      {"inverted", false, {20, 10, 10, 20}, false, {10, 0, 0, 10}, DDERR_INVALIDRECT},
      {"sizes differ", false, {0, 0, 16, 16}, false, {0, 0, 8, 8}, DDERR_UNSUPPORTED},
      {"whole screen from a smaller buffer", true, {}, true, {}, DDERR_UNSUPPORTED},
  };
  for (const BltCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The screen is refilled for each case, so pixels left by an earlier blit cannot pass for a
    // new copy. ScreenPixels gives a read-only view, hence the cast.
    std::memset(const_cast<uint8_t*>(cinerun::testing::ScreenPixels()), 0xEE, 640 * 480);
    // The count is compared before and after: a blit to the primary shows exactly one frame, and a
    // refused one shows none.
    const uint64_t frames = cinerun::testing::FramesShown();
    RECT dest = c.dest;
    RECT source = c.source;
    ASSERT_EQ(primary->Blt(c.whole_dest ? nullptr : &dest, buffer, c.whole_source ? nullptr : &source, 0, nullptr),
              c.want);
    if (c.want != DD_OK) {
      // Nothing at all is copied from a refused blit.
      for (int i = 0; i < 640 * 480; ++i) ASSERT_EQ(cinerun::testing::ScreenPixels()[i], 0xEE) << i;
      EXPECT_EQ(cinerun::testing::FramesShown(), frames);
      continue;
    }
    EXPECT_EQ(cinerun::testing::FramesShown(), frames + 1);
    const RECT s = c.whole_source ? RECT{0, 0, 320, 200} : c.source;
    // The whole screen is checked, not only the destination, so a write outside the rectangle is
    // found as well. In the first case screen pixel (168, 156) comes from buffer pixel (8, 16) and
    // holds 8 + 3 * 16 = 56.
    for (LONG y = 0; y < 480; ++y) {
      for (LONG x = 0; x < 640; ++x) {
        const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
        const uint8_t want =
            inside ? static_cast<uint8_t>((x - dest.left + s.left) + 3 * (y - dest.top + s.top)) : 0xEE;
        ASSERT_EQ(cinerun::testing::ScreenPixel(x, y), want) << x << "," << y;
      }
    }
  }

  // A locked side is busy, a foreign source is refused, fills are not offered.
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  RECT r{0, 0, 16, 16};
  ASSERT_EQ(small->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  EXPECT_EQ(primary->Blt(&r, small, &r, 0, nullptr), DDERR_SURFACEBUSY);
  small->Unlock(nullptr);
  // The address of a descriptor is passed as the source, so the blit has to reject a pointer that
  // is not one of its surfaces.
  EXPECT_EQ(primary->Blt(&r, reinterpret_cast<IDirectDrawSurface*>(&desc), &r, 0, nullptr), DDERR_INVALIDOBJECT);
  // The fill flag decides the error: with it a null source means an operation that is not offered,
  // without it the source is simply missing.
  EXPECT_EQ(primary->Blt(&r, nullptr, &r, DDBLT_COLORFILL, nullptr), DDERR_UNSUPPORTED);
  EXPECT_EQ(primary->Blt(&r, nullptr, &r, 0, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(primary->Blt(&r, small, &r, DDBLT_WAIT, nullptr), DD_OK);

  // Injected results reach the caller a bounded number of times.
  cinerun::testing::FailCalls(FaultPoint::kBlt, 0, 2, DDERR_WASSTILLDRAWING);
  EXPECT_EQ(primary->Blt(&r, small, &r, 0, nullptr), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(primary->Blt(&r, small, &r, 0, nullptr), DDERR_WASSTILLDRAWING);
  EXPECT_EQ(primary->Blt(&r, small, &r, 0, nullptr), DD_OK);

  small->Release();
  buffer->Release();
  primary->Release();
}

// Source and destination share pixels, and the result must be as if the source had been read in
// full first. Copying row 0 down to row 3 overwrites columns 2 to 9 there, so a plain loop from
// the top would later read copied pixels instead of row 3 of the pattern.
TEST_F(DirectDrawTest, BltWithinOneSurfaceOverlapping) {
  IDirectDrawSurface* s = MakeSurface(OffscreenDesc(16, 16));
  FillPattern(s);
  RECT from{0, 0, 8, 8};
  RECT to{2, 3, 10, 11};
  ASSERT_EQ(s->Blt(&to, s, &from, 0, nullptr), DD_OK);
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  ASSERT_EQ(s->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  const auto* px = static_cast<const uint8_t*>(desc.lpSurface);
  // The surface is 16 pixels wide with a pitch of 16, so source pixel (0, 0) is expected at byte 3
  // * 16 + 2 = 50.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[(y + 3) * 16 + x + 2], static_cast<uint8_t>(x + 3 * y));
  }
  s->Unlock(nullptr);
  s->Release();
}

TEST_F(DirectDrawTest, BltBetweenPixelFormatsIsRefused) {
  DDSURFACEDESC hi = OffscreenDesc(8, 8);
  hi.dwFlags |= DDSD_PIXELFORMAT;
  hi.ddpfPixelFormat = Rgb555();
  IDirectDrawSurface* high = MakeSurface(hi);
  IDirectDrawSurface* low = MakeSurface(OffscreenDesc(8, 8));
  // Both surfaces are 8x8 and blitted whole, which leaves the pixel format as the only reason to
  // refuse. The blit to high2, with equal formats, shows that the same call otherwise works.
  EXPECT_EQ(low->Blt(nullptr, high, nullptr, 0, nullptr), DDERR_INVALIDPIXELFORMAT);
  IDirectDrawSurface* high2 = MakeSurface(hi);
  EXPECT_EQ(high2->Blt(nullptr, high, nullptr, 0, nullptr), DD_OK);
  high2->Release();
  high->Release();
  low->Release();
}

// In the 16-bit mode the screen, its primary surface and every off-screen
// surface that names no format take 5-5-5 words; blits copy them as they are,
// and the screen has no palette.
TEST_F(DirectDrawTest, The16BitModeHasAHiColourScreen) {
  // The fill comes before the mode change and covers two bytes per pixel, so a zero in the last
  // word afterwards proves that setting the mode cleared the screen to its end.
  std::memset(const_cast<uint8_t*>(cinerun::testing::ScreenPixels()), 0xEE, 640 * 480 * 2);
  ASSERT_EQ(dd_->SetDisplayMode(640, 480, 16), DD_OK);
  EXPECT_EQ(cinerun::testing::ScreenPixel16(639, 479), 0u) << "setting the mode blacks the screen";
  IDirectDrawSurface* primary = MakeSurface(PrimaryDesc());
  IDirectDrawSurface* buffer = MakeSurface(OffscreenDesc(320, 200));
  ASSERT_NE(primary, nullptr);
  ASSERT_NE(buffer, nullptr);
  for (IDirectDrawSurface* s : {primary, buffer}) {
    DDPIXELFORMAT format{};
    format.dwSize = kDdPixelFormatSize;
    ASSERT_EQ(s->GetPixelFormat(&format), DD_OK);
    EXPECT_EQ(format.dwRGBBitCount, 16u);
    EXPECT_EQ(format.dwGBitMask, 0x03E0u);
  }

  // Word (x, y) = x + 640 y, with bit 15 set on odd rows: it is copied too.
  DDSURFACEDESC desc{};
  desc.dwSize = kDdSurfaceDescSize;
  ASSERT_EQ(buffer->Lock(nullptr, &desc, 0, nullptr), DD_OK);
  ASSERT_EQ(desc.lPitch, 640);
  auto* px = static_cast<uint8_t*>(desc.lpSurface);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The cast keeps the low 16 bits. The rows copied below are 16 to 47, where x + 640 * y is
      // at most 71 + 640 * 47 = 30151, under 0x8000, so there bit 15 comes only from the odd-row
      // mark.
      const auto word = static_cast<uint16_t>((x + 640 * y) | (y % 2 != 0 ? 0x8000 : 0));
      // The low byte goes first, and lPitch counts bytes: 320 words make the 640 used here.
      px[y * 640 + 2 * x] = static_cast<uint8_t>(word);
      px[y * 640 + 2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  ASSERT_EQ(buffer->Unlock(nullptr), DD_OK);

  RECT to{168, 156, 232, 188};
  RECT from{8, 16, 72, 48};
  const uint64_t frames = cinerun::testing::FramesShown();
  ASSERT_EQ(primary->Blt(&to, buffer, &from, 0, nullptr), DD_OK);
  EXPECT_EQ(cinerun::testing::FramesShown(), frames + 1);
  // Only the surroundings of the destination are checked, with a border on each side that must
  // have stayed black.
  for (int y = 150; y < 195; ++y) {
    for (int x = 160; x < 240; ++x) {
      const bool inside = x >= to.left && x < to.right && y >= to.top && y < to.bottom;
      // Subtracting 160 and 140 undoes the shift between the rectangles: screen (168, 156) is
      // buffer (8, 16), whose word is 8 + 640 * 16 = 10248. One row down it is 10888 with bit 15
      // set, 43656.
      const int sx = x - 160;
      const int sy = y - 140;
      const auto want = static_cast<uint16_t>(inside ? (sx + 640 * sy) | (sy % 2 != 0 ? 0x8000 : 0) : 0);
      ASSERT_EQ(cinerun::testing::ScreenPixel16(x, y), want) << x << "," << y;
    }
  }
  // Whole-surface blits need equal sizes, as in the 8-bit mode.
  EXPECT_EQ(primary->Blt(nullptr, buffer, nullptr, 0, nullptr), DDERR_UNSUPPORTED);

  // An 8-bit surface asked for by name cannot reach a 16-bit screen.
  DDSURFACEDESC indexed = OffscreenDesc(8, 8);
  // The format has to be named, because in this mode a description without one gives a 5-5-5
  // surface and the blit would be accepted.
  indexed.dwFlags |= DDSD_PIXELFORMAT;
  indexed.ddpfPixelFormat.dwSize = kDdPixelFormatSize;
  indexed.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
  indexed.ddpfPixelFormat.dwRGBBitCount = 8;
  IDirectDrawSurface* low = MakeSurface(indexed);
  ASSERT_NE(low, nullptr);
  RECT r{0, 0, 8, 8};
  EXPECT_EQ(primary->Blt(&r, low, &r, 0, nullptr), DDERR_INVALIDPIXELFORMAT);

  // No palette governs a 16-bit screen.
  std::vector<PALETTEENTRY> colours(256, PALETTEENTRY{9, 9, 9, 0});
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours.data(), &palette, nullptr), DD_OK);
  EXPECT_EQ(primary->SetPalette(palette), DDERR_INVALIDPIXELFORMAT);
  // The refused palette is 9 in each colour, so a zero here shows that none of it reached the
  // screen.
  EXPECT_EQ(cinerun::testing::ScreenPalette()[0].peRed, 0);
  IDirectDrawPalette* got = palette;
  EXPECT_EQ(primary->GetPalette(&got), DDERR_NOPALETTEATTACHED);

  palette->Release();
  low->Release();
  buffer->Release();
  primary->Release();
}

// The three channels run differently, so a swapped channel or shifted index shows. first_value
// moves red alone, which wraps as a byte: entry 255 of Ramp(1) has red 0. Green and blue are the
// same in all ramps.
std::vector<PALETTEENTRY> Ramp(int first_value) {
  std::vector<PALETTEENTRY> entries(256);
  for (int i = 0; i < 256; ++i) {
    entries[i] = PALETTEENTRY{static_cast<BYTE>(i + first_value), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2),
                              0};
  }
  return entries;
}

// null_entries passes a null array in place of a valid one.
struct EntriesCase {
  const char* name;
  DWORD flags, first, count;
  bool null_entries;
  HRESULT want;
};

TEST_F(DirectDrawTest, PaletteEntries) {
  std::vector<PALETTEENTRY> initial = Ramp(0);
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, initial.data(), &palette, nullptr), DD_OK);
  std::vector<PALETTEENTRY> read(256);
  ASSERT_EQ(palette->GetEntries(0, 0, 256, read.data()), DD_OK);
  // 256 entries of four bytes each make 1024.
  EXPECT_EQ(std::memcmp(read.data(), initial.data(), 1024), 0);

  // A range may end at 256 but not pass it: 255 + 1 fits, 250 + 10 does not. In the huge row 1 +
  // 0xFFFFFFFF is 0 in 32 bits, so comparing that sum with 256 would let it through. A count of 0
  // is valid and changes nothing.
  const EntriesCase kCases[] = {
      {"all", 0, 0, 256, false, DD_OK},
      {"last entry", 0, 255, 1, false, DD_OK},
      {"none", 0, 10, 0, false, DD_OK},
      {"past the end", 0, 250, 10, false, DDERR_INVALIDPARAMS},
      {"first past the end", 0, 256, 1, false, DDERR_INVALIDPARAMS},
      {"huge count wrapping", 0, 1, 0xFFFFFFFFu, false, DDERR_INVALIDPARAMS},
      {"flags", 1, 0, 1, false, DDERR_INVALIDPARAMS},
      {"no entries", 0, 0, 1, true, DDERR_INVALIDPARAMS},
  };
  std::vector<PALETTEENTRY> other = Ramp(7);
  for (const EntriesCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Reading and writing must accept and refuse the same ranges. The first row also replaces the
    // whole palette with Ramp(7), which the checks after the loop start from.
    EXPECT_EQ(palette->SetEntries(c.flags, c.first, c.count, c.null_entries ? nullptr : other.data() + 0), c.want);
    EXPECT_EQ(palette->GetEntries(c.flags, c.first, c.count, c.null_entries ? nullptr : read.data()), c.want);
  }
  // The array is read from its own start, not from the index in the palette. Entry 16 therefore
  // turns from red 23 to other[0]'s 7, and entry 17 from green 238 to other[1]'s 254.
  palette->SetEntries(0, 16, 2, other.data());
  ASSERT_EQ(palette->GetEntries(0, 0, 256, read.data()), DD_OK);
  EXPECT_EQ(read[16].peRed, other[0].peRed);
  EXPECT_EQ(read[17].peGreen, other[1].peGreen);

  // Non-null at first, so that the refused creation is seen to clear it.
  IDirectDrawPalette* none = reinterpret_cast<IDirectDrawPalette*>(this);
  EXPECT_EQ(dd_->CreatePalette(DDPCAPS_4BIT, initial.data(), &none, nullptr), DDERR_UNSUPPORTED);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(dd_->CreatePalette(DDPCAPS_8BIT, nullptr, &none, nullptr), DDERR_INVALIDPARAMS);
  EXPECT_EQ(palette->Release(), 0u);
}

TEST_F(DirectDrawTest, PrimaryPaletteGovernsTheScreen) {
  IDirectDrawSurface* primary = MakeSurface(PrimaryDesc());
  IDirectDrawPalette* got = reinterpret_cast<IDirectDrawPalette*>(this);
  EXPECT_EQ(primary->GetPalette(&got), DDERR_NOPALETTEATTACHED);
  EXPECT_EQ(got, nullptr);
  // The fixture's address is not a palette, and it must be refused before anything is attached to
  // the surface.
  EXPECT_EQ(primary->SetPalette(reinterpret_cast<IDirectDrawPalette*>(this)), DDERR_INVALIDOBJECT);

  std::vector<PALETTEENTRY> colours = Ramp(1);
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(dd_->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, colours.data(), &palette, nullptr), DD_OK);
  ASSERT_EQ(primary->SetPalette(palette), DD_OK);
  EXPECT_EQ(cinerun::testing::ScreenPalette()[10].peRed, colours[10].peRed);

  // GetPalette adds no reference: two GetPalette calls, then the palette's
  // own Release leaves only the surface's reference (1).
  ASSERT_EQ(primary->GetPalette(&got), DD_OK);
  EXPECT_EQ(got, palette);
  ASSERT_EQ(primary->GetPalette(&got), DD_OK);
  // AddRef serves to read the count: the creator's reference, the one taken by SetPalette and this
  // new one make 3. Had GetPalette added any, it would be higher. The Release after it restores 2.
  EXPECT_EQ(palette->AddRef(), 3u);
  EXPECT_EQ(palette->Release(), 2u);

  PALETTEENTRY red{255, 0, 0, 0};
  // The palette is already attached, so a changed entry must show on the screen without another
  // SetPalette.
  ASSERT_EQ(palette->SetEntries(0, 200, 1, &red), DD_OK);
  EXPECT_EQ(cinerun::testing::ScreenPalette()[200].peRed, 255);
  EXPECT_EQ(cinerun::testing::ScreenPalette()[200].peGreen, 0);

  // Released in the player's order: surface first, then the palette, each gone after its one release.
  EXPECT_EQ(primary->Release(), 0u);
  PALETTEENTRY blue{0, 0, 255, 0};
  // Releasing the surface also dropped its reference to the palette, leaving the creator's. The
  // palette itself still takes new entries, while the screen keeps the last colours it was given.
  ASSERT_EQ(palette->SetEntries(0, 200, 1, &blue), DD_OK);
  EXPECT_EQ(cinerun::testing::ScreenPalette()[200].peRed, 255) << "a detached palette no longer shows";
  EXPECT_EQ(palette->Release(), 0u);
}

// Calls that are not offered answer with an error instead of doing something partial. Where such a
// call has a result pointer, as for the attached surface and the clipper, it starts non-null here
// and must come back null.
TEST_F(DirectDrawTest, UnusedSlotsReportUnsupported) {
  IDirectDrawSurface* s = MakeSurface(OffscreenDesc(8, 8));
  IDirectDrawSurface* out = s;
  DDSCAPS caps{};
  EXPECT_EQ(s->Flip(nullptr, 0), DDERR_UNSUPPORTED);
  EXPECT_EQ(s->BltFast(0, 0, s, nullptr, 0), DDERR_UNSUPPORTED);
  EXPECT_EQ(s->GetAttachedSurface(&caps, &out), DDERR_UNSUPPORTED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s->GetDC(nullptr), DDERR_UNSUPPORTED);
  IDirectDrawClipper* clipper = reinterpret_cast<IDirectDrawClipper*>(s);
  EXPECT_EQ(dd_->CreateClipper(0, &clipper, nullptr), DDERR_UNSUPPORTED);
  EXPECT_EQ(clipper, nullptr);
  EXPECT_EQ(dd_->GetCaps(nullptr, nullptr), DDERR_UNSUPPORTED);
  // Unlike the calls above, this one gives a real answer: the surface is still there.
  EXPECT_EQ(s->IsLost(), DD_OK);
  s->Release();
}

}  // namespace

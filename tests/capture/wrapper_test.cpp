// The five wrappers: every slot forwarded to the same slot with the same
// arguments and result, the methods that do more, and the log lines and
// serial numbers of a player's run over the platform's software devices.
#include <functional>
#include <string>
#include <vector>

#include "capture/General.h"
#include "capture/MyDDPal.h"
#include "capture/MyDDSurf.h"
#include "capture/MyDDraw.h"
#include "capture/MyDSBuff.h"
#include "capture/MyDSound.h"
#include "capture/avi.h"
#include "capture/creation.h"
#include "tests/capture/capture_fixture.h"
#include "tests/support/recording_com.h"

namespace capture_test {
namespace {

using cinerun::testing::FailCalls;
using cinerun::testing::FaultPoint;
using Args = std::vector<uint64_t>;
using testsupport::ArgBits;
using testsupport::CallRecord;
using testsupport::kFakeCode;
using testsupport::kFakeCount;
using FakeDirectDraw = testsupport::RecordingDirectDraw;
using FakeSurface = testsupport::RecordingSurface;
using FakePalette = testsupport::RecordingPalette;
using FakeSound = testsupport::RecordingSound;
using FakeSoundBuffer = testsupport::RecordingSoundBuffer;

// Turns each argument into a 64-bit value through ArgBits, in the order written, so that lists of
// pointers and integers of mixed types compare as one vector. Rows spell their literals to match
// the parameter, 9u for an unsigned value and LONG{-3} for a signed one.
template <typename... T>
Args Bits(T... values) {
  // Braces fix left-to-right evaluation, and an empty pack gives an empty vector, the same as the
  // "*w = {}" of rows without arguments.
  return Args{ArgBits(values)...};
}

// Distinct addresses that the wrappers pass on without reading.
template <typename T>
T* Token(uintptr_t n) {
  // Token(5) is the address 0x5000. Within one test each number stands for one argument, so
  // swapped or dropped pointers change the recorded list. Nothing may dereference the result,
  // since no object lives there.
  return reinterpret_cast<T*>(n * 0x1000);
}

// One row of a forwarding table. The same lambda states the expected arguments and makes the call,
// so the two stay side by side when a row is edited.
template <typename Interface>
struct Slot {
  // Shown by SCOPED_TRACE when a check in the shared loop fails; without it the failure would not
  // say which method was called.
  const char* name;
  // Zero-based position in the interface's method table. QueryInterface, AddRef and Release take
  // 0, 1 and 2 in every COM interface, so the interface's own methods start at 3.
  int slot;
  // Writes the expected arguments to the second parameter, calls the method through the interface
  // and returns its result. Methods that return a count convert it to an HRESULT themselves.
  std::function<HRESULT(Interface*, Args*)> call;
};

// Runs each row against a wrapper whose inner object is a recording fake. The record is taken by
// reference because the fake fills it during the call. The fake answers with kFakeCode plus the
// slot number, so both the slot and the result expose a call sent to the wrong method: Blt in slot
// 5 must give kFakeCode + 5.
template <typename Interface>
void ExpectForwarded(Interface* wrapper, CallRecord& record, const std::vector<Slot<Interface>>& slots) {
  for (const Slot<Interface>& s : slots) {
    SCOPED_TRACE(s.name);
    // Cleared for each row, so that a count of 1 means exactly one call for this method and
    // nothing is left over from the row before.
    record = CallRecord{};
    Args want;
    // The row fills "want" as a side effect of this call, so the argument comparison has to come
    // after it.
    const HRESULT result = s.call(wrapper, &want);
    EXPECT_EQ(record.calls, 1);
    EXPECT_EQ(record.slot, s.slot);
    EXPECT_EQ(record.args, want);
    // Compares with the slot the row expects, not the one recorded, so a wrapper that reaches the
    // right method but returns its own code still fails.
    EXPECT_EQ(result, kFakeCode + s.slot);
  }
}

// Gives each test a library started with logging on and nothing saved. Serial numbers in the
// expected lines count from this start, so the first wrapper a test makes is number 1. Tests that
// need another start call Restart and Start again.
class WrapperTest : public CaptureTest {
 protected:
  // The base set-up runs first, and the arguments given to Start play the part of the player's
  // command line.
  void SetUp() override {
    CaptureTest::SetUp();
    Start({"-log", "-nosave", "x.zfx"});
  }
  // Log lines written after start-up.
  std::vector<std::string> RunLines() {
    // Read afresh on every call, so a test can take the number of lines before a step and compare
    // it with the log after that step.
    std::vector<std::string> lines = LogLines();
    // The marker line itself is skipped by the + 1 below. If it is not found the whole log is
    // returned, so that a start that went wrong shows its lines in the failure message instead of
    // an empty list.
    const auto ready = std::find(lines.begin(), lines.end(), "Library is ready");
    return std::vector<std::string>(ready == lines.end() ? lines.begin() : ready + 1, lines.end());
  }
};

// Covers the methods that only pass through. CreatePalette (slot 5) and CreateSurface (slot 6) are
// not in the table because they return wrappers of their own; PlayerRunLogsEveryWrapperInOrder
// exercises them.
TEST_F(WrapperTest, DirectDrawForwardsEverySlot) {
  FakeDirectDraw fake;
  // Allocated with new and not deleted here, because Release destroys the wrapper. The fake is a
  // local object and has to stay alive until that Release has been forwarded to it.
  IDirectDraw* draw = new MyIDirectDraw(&fake);
  // Static so that the lambdas can use it without a capture. The expected argument is its address,
  // so the wrapper has to pass the caller's own GUID by reference and not a copy.
  static const GUID kGuid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  // AddRef returns a count, so its row subtracts kFakeCount and adds kFakeCode + 1, which turns a
  // correctly forwarded count into the value the loop expects for slot 1. Release is kept out of
  // the table because it ends the wrapper's life.
  const std::vector<Slot<IDirectDraw>> slots = {
      {"QueryInterface", 0, [](IDirectDraw* d, Args* w) { *w = Bits(&kGuid, Token<void*>(1)); return d->QueryInterface(kGuid, Token<void*>(1)); }},
      {"AddRef", 1, [](IDirectDraw* d, Args* w) { *w = {}; return static_cast<HRESULT>(d->AddRef() - kFakeCount + kFakeCode + 1); }},
      {"Compact", 3, [](IDirectDraw* d, Args* w) { *w = {}; return d->Compact(); }},
      {"CreateClipper", 4, [](IDirectDraw* d, Args* w) { *w = Bits(9u, Token<LPDIRECTDRAWCLIPPER>(2), Token<IUnknown>(3)); return d->CreateClipper(9, Token<LPDIRECTDRAWCLIPPER>(2), Token<IUnknown>(3)); }},
      {"DuplicateSurface", 7, [](IDirectDraw* d, Args* w) { *w = Bits(Token<IDirectDrawSurface>(4), Token<LPDIRECTDRAWSURFACE>(5)); return d->DuplicateSurface(Token<IDirectDrawSurface>(4), Token<LPDIRECTDRAWSURFACE>(5)); }},
      {"EnumDisplayModes", 8, [](IDirectDraw* d, Args* w) { *w = Bits(1u, Token<DDSURFACEDESC>(6), Token<void>(7), LPDDENUMMODESCALLBACK{}); return d->EnumDisplayModes(1, Token<DDSURFACEDESC>(6), Token<void>(7), nullptr); }},
      {"EnumSurfaces", 9, [](IDirectDraw* d, Args* w) { *w = Bits(2u, Token<DDSURFACEDESC>(8), Token<void>(9), LPDDENUMSURFACESCALLBACK{}); return d->EnumSurfaces(2, Token<DDSURFACEDESC>(8), Token<void>(9), nullptr); }},
      {"FlipToGDISurface", 10, [](IDirectDraw* d, Args* w) { *w = {}; return d->FlipToGDISurface(); }},
      {"GetCaps", 11, [](IDirectDraw* d, Args* w) { *w = Bits(Token<DDCAPS>(10), Token<DDCAPS>(11)); return d->GetCaps(Token<DDCAPS>(10), Token<DDCAPS>(11)); }},
      {"GetDisplayMode", 12, [](IDirectDraw* d, Args* w) { *w = Bits(Token<DDSURFACEDESC>(12)); return d->GetDisplayMode(Token<DDSURFACEDESC>(12)); }},
      {"GetFourCCCodes", 13, [](IDirectDraw* d, Args* w) { *w = Bits(Token<DWORD>(13), Token<DWORD>(14)); return d->GetFourCCCodes(Token<DWORD>(13), Token<DWORD>(14)); }},
      {"GetGDISurface", 14, [](IDirectDraw* d, Args* w) { *w = Bits(Token<LPDIRECTDRAWSURFACE>(15)); return d->GetGDISurface(Token<LPDIRECTDRAWSURFACE>(15)); }},
      {"GetMonitorFrequency", 15, [](IDirectDraw* d, Args* w) { *w = Bits(Token<DWORD>(16)); return d->GetMonitorFrequency(Token<DWORD>(16)); }},
      {"GetScanLine", 16, [](IDirectDraw* d, Args* w) { *w = Bits(Token<DWORD>(17)); return d->GetScanLine(Token<DWORD>(17)); }},
      {"GetVerticalBlankStatus", 17, [](IDirectDraw* d, Args* w) { *w = Bits(Token<BOOL>(18)); return d->GetVerticalBlankStatus(Token<BOOL>(18)); }},
      {"Initialize", 18, [](IDirectDraw* d, Args* w) { *w = Bits(Token<GUID>(19)); return d->Initialize(Token<GUID>(19)); }},
      {"RestoreDisplayMode", 19, [](IDirectDraw* d, Args* w) { *w = {}; return d->RestoreDisplayMode(); }},
      {"SetCooperativeLevel", 20, [](IDirectDraw* d, Args* w) { *w = Bits(Token<HWND__>(20), 0x11u); return d->SetCooperativeLevel(Token<HWND__>(20), 0x11); }},
      {"SetDisplayMode", 21, [](IDirectDraw* d, Args* w) { *w = Bits(640u, 480u, 8u); return d->SetDisplayMode(640, 480, 8); }},
      {"WaitForVerticalBlank", 22, [](IDirectDraw* d, Args* w) { *w = Bits(1u, Token<void>(21)); return d->WaitForVerticalBlank(1, Token<void>(21)); }},
  };
  ExpectForwarded(draw, fake.record, slots);
  // Without this reset the count below would still include the last row's call, and Release could
  // not be shown to make just one.
  fake.record = CallRecord{};
  // Has to be the last use of the wrapper. The count comes from the wrapped object unchanged.
  EXPECT_EQ(draw->Release(), kFakeCount);
  EXPECT_EQ(fake.record.slot, 2);
  EXPECT_EQ(fake.record.calls, 1);
}

// Checks all the slots except Release in the loop, then the two methods that translate an
// argument, and Release at the end.
TEST_F(WrapperTest, SurfaceForwardsEverySlot) {
  FakeSurface fake;
  // Built as a non-primary surface of 8 by 8. Releasing a primary one also finishes the output
  // files, which is tested on its own at the end.
  auto* wrapper = new MyIDirectDrawSurface(&fake, false, 8, 8);
  IDirectDrawSurface* surface = wrapper;
  static const GUID kGuid = {9, 8, 7, {6, 5, 4, 3, 2, 1, 0, 1}};
  // Tokens 1 to 40 are each used for one argument, so a mix-up between rows shows as well as one
  // within a row. SetOverlayPosition uses -3 and 4 to check that the sign survives.
  const std::vector<Slot<IDirectDrawSurface>> slots = {
      {"QueryInterface", 0, [](IDirectDrawSurface* s, Args* w) { *w = Bits(&kGuid, Token<void*>(1)); return s->QueryInterface(kGuid, Token<void*>(1)); }},
      {"AddRef", 1, [](IDirectDrawSurface* s, Args* w) { *w = {}; return static_cast<HRESULT>(s->AddRef() - kFakeCount + kFakeCode + 1); }},
      {"AddAttachedSurface", 3, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<IDirectDrawSurface>(2)); return s->AddAttachedSurface(Token<IDirectDrawSurface>(2)); }},
      {"AddOverlayDirtyRect", 4, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<RECT>(3)); return s->AddOverlayDirtyRect(Token<RECT>(3)); }},
      // A source that is not one of the library's wrappers is passed on as it is.
      {"Blt", 5, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<RECT>(4), Token<IDirectDrawSurface>(5), Token<RECT>(6), 0u, Token<DDBLTFX>(7)); return s->Blt(Token<RECT>(4), Token<IDirectDrawSurface>(5), Token<RECT>(6), 0, Token<DDBLTFX>(7)); }},
      {"BltBatch", 6, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<DDBLTBATCH>(8), 3u, 4u); return s->BltBatch(Token<DDBLTBATCH>(8), 3, 4); }},
      {"BltFast", 7, [](IDirectDrawSurface* s, Args* w) { *w = Bits(1u, 2u, Token<IDirectDrawSurface>(9), Token<RECT>(10), 5u); return s->BltFast(1, 2, Token<IDirectDrawSurface>(9), Token<RECT>(10), 5); }},
      {"DeleteAttachedSurface", 8, [](IDirectDrawSurface* s, Args* w) { *w = Bits(6u, Token<IDirectDrawSurface>(11)); return s->DeleteAttachedSurface(6, Token<IDirectDrawSurface>(11)); }},
      {"EnumAttachedSurfaces", 9, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<void>(12), LPDDENUMSURFACESCALLBACK{}); return s->EnumAttachedSurfaces(Token<void>(12), nullptr); }},
      {"EnumOverlayZOrders", 10, [](IDirectDrawSurface* s, Args* w) { *w = Bits(7u, Token<void>(13), LPDDENUMSURFACESCALLBACK{}); return s->EnumOverlayZOrders(7, Token<void>(13), nullptr); }},
      {"Flip", 11, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<IDirectDrawSurface>(14), 8u); return s->Flip(Token<IDirectDrawSurface>(14), 8); }},
      {"GetAttachedSurface", 12, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<DDSCAPS>(15), Token<LPDIRECTDRAWSURFACE>(16)); return s->GetAttachedSurface(Token<DDSCAPS>(15), Token<LPDIRECTDRAWSURFACE>(16)); }},
      {"GetBltStatus", 13, [](IDirectDrawSurface* s, Args* w) { *w = Bits(9u); return s->GetBltStatus(9); }},
      {"GetCaps", 14, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<DDSCAPS>(17)); return s->GetCaps(Token<DDSCAPS>(17)); }},
      {"GetClipper", 15, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<LPDIRECTDRAWCLIPPER>(18)); return s->GetClipper(Token<LPDIRECTDRAWCLIPPER>(18)); }},
      {"GetColorKey", 16, [](IDirectDrawSurface* s, Args* w) { *w = Bits(10u, Token<DDCOLORKEY>(19)); return s->GetColorKey(10, Token<DDCOLORKEY>(19)); }},
      {"GetDC", 17, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<HDC>(20)); return s->GetDC(Token<HDC>(20)); }},
      {"GetFlipStatus", 18, [](IDirectDrawSurface* s, Args* w) { *w = Bits(11u); return s->GetFlipStatus(11); }},
      {"GetOverlayPosition", 19, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<LONG>(21), Token<LONG>(22)); return s->GetOverlayPosition(Token<LONG>(21), Token<LONG>(22)); }},
      {"GetPalette", 20, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<LPDIRECTDRAWPALETTE>(23)); return s->GetPalette(Token<LPDIRECTDRAWPALETTE>(23)); }},
      {"GetPixelFormat", 21, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<DDPIXELFORMAT>(24)); return s->GetPixelFormat(Token<DDPIXELFORMAT>(24)); }},
      {"GetSurfaceDesc", 22, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<DDSURFACEDESC>(25)); return s->GetSurfaceDesc(Token<DDSURFACEDESC>(25)); }},
      {"Initialize", 23, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<IDirectDraw>(26), Token<DDSURFACEDESC>(27)); return s->Initialize(Token<IDirectDraw>(26), Token<DDSURFACEDESC>(27)); }},
      {"IsLost", 24, [](IDirectDrawSurface* s, Args* w) { *w = {}; return s->IsLost(); }},
      {"Lock", 25, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<RECT>(28), Token<DDSURFACEDESC>(29), 12u, Token<void>(30)); return s->Lock(Token<RECT>(28), Token<DDSURFACEDESC>(29), 12, Token<void>(30)); }},
      {"ReleaseDC", 26, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<HDC__>(31)); return s->ReleaseDC(Token<HDC__>(31)); }},
      {"Restore", 27, [](IDirectDrawSurface* s, Args* w) { *w = {}; return s->Restore(); }},
      {"SetClipper", 28, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<IDirectDrawClipper>(32)); return s->SetClipper(Token<IDirectDrawClipper>(32)); }},
      {"SetColorKey", 29, [](IDirectDrawSurface* s, Args* w) { *w = Bits(13u, Token<DDCOLORKEY>(33)); return s->SetColorKey(13, Token<DDCOLORKEY>(33)); }},
      {"SetOverlayPosition", 30, [](IDirectDrawSurface* s, Args* w) { *w = Bits(LONG{-3}, LONG{4}); return s->SetOverlayPosition(-3, 4); }},
      // Likewise a palette that is not a wrapper.
      {"SetPalette", 31, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<IDirectDrawPalette>(34)); return s->SetPalette(Token<IDirectDrawPalette>(34)); }},
      {"Unlock", 32, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<void>(35)); return s->Unlock(Token<void>(35)); }},
      {"UpdateOverlay", 33, [](IDirectDrawSurface* s, Args* w) { *w = Bits(Token<RECT>(36), Token<IDirectDrawSurface>(37), Token<RECT>(38), 14u, Token<DDOVERLAYFX>(39)); return s->UpdateOverlay(Token<RECT>(36), Token<IDirectDrawSurface>(37), Token<RECT>(38), 14, Token<DDOVERLAYFX>(39)); }},
      {"UpdateOverlayDisplay", 34, [](IDirectDrawSurface* s, Args* w) { *w = Bits(15u); return s->UpdateOverlayDisplay(15); }},
      {"UpdateOverlayZOrder", 35, [](IDirectDrawSurface* s, Args* w) { *w = Bits(16u, Token<IDirectDrawSurface>(40)); return s->UpdateOverlayZOrder(16, Token<IDirectDrawSurface>(40)); }},
  };
  ExpectForwarded(surface, fake.record, slots);

  // Blt and SetPalette hand the system the objects inside the wrappers; null stays null.
  FakeSurface source_fake;
  // A wrapper over a second fake, so that the inner object, the wrapper and the destination have
  // three different addresses and the recorded one tells which was passed.
  auto* source = new MyIDirectDrawSurface(&source_fake, false, 8, 8);
  FakePalette palette_fake;
  auto* palette = new MyIDirectDrawPalette(&palette_fake);
  // The result is still that of slot 5, so swapping the source for its inner object does not
  // change how the call is answered.
  EXPECT_EQ(surface->Blt(nullptr, source, nullptr, 0, nullptr), kFakeCode + 5);
  // Argument 1 is the source surface. It is cast to the interface type first, because that is the
  // pointer the parameter carries, and a derived pointer need not have the same value.
  EXPECT_EQ(fake.record.args[1], ArgBits(static_cast<IDirectDrawSurface*>(&source_fake)));
  EXPECT_EQ(surface->Blt(nullptr, nullptr, nullptr, 0, nullptr), kFakeCode + 5);
  // A null source is legal for Blt, for instance in a colour fill, so it must reach the system as
  // null and not be looked up as a wrapper.
  EXPECT_EQ(fake.record.args[1], 0u);
  EXPECT_EQ(surface->SetPalette(palette), kFakeCode + 31);
  // SetPalette takes the palette as its only argument, hence index 0 here and index 1 for Blt.
  EXPECT_EQ(fake.record.args[0], ArgBits(static_cast<IDirectDrawPalette*>(&palette_fake)));
  EXPECT_EQ(surface->SetPalette(nullptr), kFakeCode + 31);
  // A null palette detaches the current one in DirectDraw, so it has to be forwarded and not
  // dropped.
  EXPECT_EQ(fake.record.args[0], 0u);
  // Once released, a wrapper's address is no longer taken for one.
  EXPECT_EQ(source->Release(), kFakeCount);
  // Both helper wrappers are released before their fakes leave scope, since each Release still
  // calls into its fake.
  EXPECT_EQ(palette->Release(), kFakeCount);

  // Clears the record of the last SetPalette, so that slot 2 below can only come from this
  // Release.
  fake.record = CallRecord{};
  EXPECT_EQ(surface->Release(), kFakeCount);
  EXPECT_EQ(fake.record.slot, 2);
}

// The palette has no creation methods, so the table holds all its slots but Release.
TEST_F(WrapperTest, PaletteForwardsEverySlot) {
  FakePalette fake;
  IDirectDrawPalette* palette = new MyIDirectDrawPalette(&fake);
  static const GUID kGuid = {5, 5, 5, {5, 5, 5, 5, 5, 5, 5, 5}};
  // GetEntries uses 3 and 4 and SetEntries 6 and 7 for start and count, so a swap of the two
  // numbers or of the two methods changes the record.
  const std::vector<Slot<IDirectDrawPalette>> slots = {
      {"QueryInterface", 0, [](IDirectDrawPalette* p, Args* w) { *w = Bits(&kGuid, Token<void*>(1)); return p->QueryInterface(kGuid, Token<void*>(1)); }},
      {"AddRef", 1, [](IDirectDrawPalette* p, Args* w) { *w = {}; return static_cast<HRESULT>(p->AddRef() - kFakeCount + kFakeCode + 1); }},
      {"GetCaps", 3, [](IDirectDrawPalette* p, Args* w) { *w = Bits(Token<DWORD>(2)); return p->GetCaps(Token<DWORD>(2)); }},
      {"GetEntries", 4, [](IDirectDrawPalette* p, Args* w) { *w = Bits(0u, 3u, 4u, Token<PALETTEENTRY>(3)); return p->GetEntries(0, 3, 4, Token<PALETTEENTRY>(3)); }},
      {"Initialize", 5, [](IDirectDrawPalette* p, Args* w) { *w = Bits(Token<IDirectDraw>(4), 5u, Token<PALETTEENTRY>(5)); return p->Initialize(Token<IDirectDraw>(4), 5, Token<PALETTEENTRY>(5)); }},
      {"SetEntries", 6, [](IDirectDrawPalette* p, Args* w) { *w = Bits(0u, 6u, 7u, Token<PALETTEENTRY>(6)); return p->SetEntries(0, 6, 7, Token<PALETTEENTRY>(6)); }},
  };
  ExpectForwarded(palette, fake.record, slots);
  EXPECT_EQ(palette->Release(), kFakeCount);
}

// CreateSoundBuffer (slot 3) is left out because it returns a wrapper and logs the size asked for;
// the player's run and the failure test cover it.
TEST_F(WrapperTest, SoundForwardsEverySlot) {
  FakeSound fake;
  IDirectSound* sound = new MyIDirectSound(&fake);
  static const GUID kGuid = {7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
  // Slot numbers jump from 1 to 4 here: Release is called after the loop and slot 3 is the
  // creation method.
  const std::vector<Slot<IDirectSound>> slots = {
      {"QueryInterface", 0, [](IDirectSound* s, Args* w) { *w = Bits(&kGuid, Token<void*>(1)); return s->QueryInterface(kGuid, Token<void*>(1)); }},
      {"AddRef", 1, [](IDirectSound* s, Args* w) { *w = {}; return static_cast<HRESULT>(s->AddRef() - kFakeCount + kFakeCode + 1); }},
      {"GetCaps", 4, [](IDirectSound* s, Args* w) { *w = Bits(Token<DSCAPS>(2)); return s->GetCaps(Token<DSCAPS>(2)); }},
      {"DuplicateSoundBuffer", 5, [](IDirectSound* s, Args* w) { *w = Bits(Token<IDirectSoundBuffer>(3), Token<LPDIRECTSOUNDBUFFER>(4)); return s->DuplicateSoundBuffer(Token<IDirectSoundBuffer>(3), Token<LPDIRECTSOUNDBUFFER>(4)); }},
      {"SetCooperativeLevel", 6, [](IDirectSound* s, Args* w) { *w = Bits(Token<HWND__>(5), 2u); return s->SetCooperativeLevel(Token<HWND__>(5), 2); }},
      {"Compact", 7, [](IDirectSound* s, Args* w) { *w = {}; return s->Compact(); }},
      {"GetSpeakerConfig", 8, [](IDirectSound* s, Args* w) { *w = Bits(Token<DWORD>(6)); return s->GetSpeakerConfig(Token<DWORD>(6)); }},
      {"SetSpeakerConfig", 9, [](IDirectSound* s, Args* w) { *w = Bits(4u); return s->SetSpeakerConfig(4); }},
      {"Initialize", 10, [](IDirectSound* s, Args* w) { *w = Bits(Token<const GUID>(7)); return s->Initialize(Token<const GUID>(7)); }},
  };
  ExpectForwarded(sound, fake.record, slots);
  EXPECT_EQ(sound->Release(), kFakeCount);
}

// Besides the forwarding, this checks a method that does more than forward: GetCaps also writes a
// log line from the answer.
TEST_F(WrapperTest, SoundBufferForwardsEverySlot) {
  FakeSoundBuffer fake;
  // The kind 0xE0 is not equal to DSBCAPS_PRIMARYBUFFER, so this is a secondary buffer. The track
  // format is left zero.
  IDirectSoundBuffer* buffer = new MyIDirectSoundBuffer(&fake, 0xE0, SoundTrackFormat{});
  static const GUID kGuid = {3, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};
  // A real structure in place of a token, because the wrapper reads the size back from it after
  // the call. It starts with zero bytes, so the 4096 in the log line below can only come from the
  // fake.
  static DSBCAPS caps{kDsbCapsSize, 0, 0, 0, 0};
  // Unlock passes real memory with its true lengths, 8 and 4 bytes, so reading the sound data
  // through these pointers stays within the two arrays.
  static uint8_t region1[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static uint8_t region2[4] = {9, 10, 11, 12};
  // The two Unlock regions differ in address and length, so exchanging them would be noticed.
  // SetVolume passes -600 to check a negative LONG.
  const std::vector<Slot<IDirectSoundBuffer>> slots = {
      {"QueryInterface", 0, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(&kGuid, Token<void*>(1)); return b->QueryInterface(kGuid, Token<void*>(1)); }},
      {"AddRef", 1, [](IDirectSoundBuffer* b, Args* w) { *w = {}; return static_cast<HRESULT>(b->AddRef() - kFakeCount + kFakeCode + 1); }},
      {"GetCaps", 3, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(&caps); return b->GetCaps(&caps); }},
      {"GetCurrentPosition", 4, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<DWORD>(2), Token<DWORD>(3)); return b->GetCurrentPosition(Token<DWORD>(2), Token<DWORD>(3)); }},
      {"GetFormat", 5, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<WAVEFORMATEX>(4), 18u, Token<DWORD>(5)); return b->GetFormat(Token<WAVEFORMATEX>(4), 18, Token<DWORD>(5)); }},
      {"GetVolume", 6, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<LONG>(6)); return b->GetVolume(Token<LONG>(6)); }},
      {"GetPan", 7, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<LONG>(7)); return b->GetPan(Token<LONG>(7)); }},
      {"GetFrequency", 8, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<DWORD>(8)); return b->GetFrequency(Token<DWORD>(8)); }},
      {"GetStatus", 9, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<DWORD>(9)); return b->GetStatus(Token<DWORD>(9)); }},
      {"Initialize", 10, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<IDirectSound>(10), Token<const DSBUFFERDESC>(11)); return b->Initialize(Token<IDirectSound>(10), Token<const DSBUFFERDESC>(11)); }},
      {"Lock", 11, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(1u, 2u, Token<LPVOID>(12), Token<DWORD>(13), Token<LPVOID>(14), Token<DWORD>(15), 0u); return b->Lock(1, 2, Token<LPVOID>(12), Token<DWORD>(13), Token<LPVOID>(14), Token<DWORD>(15), 0); }},
      {"Play", 12, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(0u, 0u, 1u); return b->Play(0, 0, 1); }},
      {"SetCurrentPosition", 13, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(333u); return b->SetCurrentPosition(333); }},
      {"SetFormat", 14, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(Token<const WAVEFORMATEX>(16)); return b->SetFormat(Token<const WAVEFORMATEX>(16)); }},
      {"SetVolume", 15, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(LONG{-600}); return b->SetVolume(-600); }},
      {"SetPan", 16, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(LONG{250}); return b->SetPan(250); }},
      {"SetFrequency", 17, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(11025u); return b->SetFrequency(11025); }},
      {"Stop", 18, [](IDirectSoundBuffer* b, Args* w) { *w = {}; return b->Stop(); }},
      {"Unlock", 19, [](IDirectSoundBuffer* b, Args* w) { *w = Bits(static_cast<void*>(region1), 8u, static_cast<void*>(region2), 4u); return b->Unlock(region1, 8, region2, 4); }},
      {"Restore", 20, [](IDirectSoundBuffer* b, Args* w) { *w = {}; return b->Restore(); }},
  };
  ExpectForwarded(buffer, fake.record, slots);
  EXPECT_EQ(buffer->Release(), kFakeCount);
  // GetCaps logs the size the system reported.
  const std::vector<std::string> lines = RunLines();
  // Number 1 because this is the first wrapper since SetUp. The line is searched for and not
  // compared with the whole log, which also holds the creation and destruction lines.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "MyIDirectSoundBuffer(1).GetCaps: Buff Size=4096 bytes"),
            lines.end());
}

// Goes through the player's sequence with the platform's own creation functions handed to the
// library. The five wrapper classes draw their numbers from one counter in order of creation:
// sound 1, draw 2, primary surface 3, palette 4, front surface 5, sound buffer 6. Moving a
// creation call changes the numbers in the expected log.
TEST_F(WrapperTest, PlayerRunLogsEveryWrapperInOrder) {
  IDirectSound* sound = nullptr;
  ASSERT_EQ(CreateSoundWrapper(&DirectSoundCreate, nullptr, &sound, nullptr), DS_OK);
  IDirectDraw* draw = nullptr;
  ASSERT_EQ(CreateDrawWrapper(&DirectDrawCreate, nullptr, &draw, nullptr), DD_OK);
  // The creation functions return plain interfaces. These casts would give null if the platform's
  // object had been handed out unwrapped.
  EXPECT_NE(dynamic_cast<MyIDirectSound*>(sound), nullptr);
  EXPECT_NE(dynamic_cast<MyIDirectDraw*>(draw), nullptr);

  // The player's primary description sets only DDSD_CAPS, the rest zero.
  DDSURFACEDESC primary_desc{};
  primary_desc.dwSize = kDdSurfaceDescSize;
  primary_desc.dwFlags = DDSD_CAPS;
  primary_desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* primary = nullptr;
  ASSERT_EQ(draw->CreateSurface(&primary_desc, &primary, nullptr), DD_OK);
  // Only entry 1 has a colour. The same index is written as a pixel below, so one entry serves to
  // check both the palette and the blit.
  PALETTEENTRY entries[256] = {};
  entries[1] = PALETTEENTRY{10, 20, 30, 0};
  IDirectDrawPalette* palette = nullptr;
  ASSERT_EQ(draw->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette, nullptr), DD_OK);
  // The palette given here is a wrapper, so the colour reaches the screen palette only if the
  // primary surface passes on the object inside it.
  ASSERT_EQ(primary->SetPalette(palette), DD_OK);

  DDSURFACEDESC desc = OffscreenDesc(320, 200);
  IDirectDrawSurface* front = nullptr;
  ASSERT_EQ(draw->CreateSurface(&desc, &front, nullptr), DD_OK);
  // The cast gives access to the fields the wrapper keeps for itself. It is asserted before use
  // because a failed cast gives null.
  auto* front_wrapper = dynamic_cast<MyIDirectDrawSurface*>(front);
  ASSERT_NE(front_wrapper, nullptr);
  EXPECT_FALSE(front_wrapper->isPrimary);
  // Taken from the description the surface was created with.
  EXPECT_EQ(front_wrapper->surfaceWidth, 320);
  EXPECT_EQ(front_wrapper->surfaceHeight, 200);
  EXPECT_TRUE(dynamic_cast<MyIDirectDrawSurface*>(primary)->isPrimary);

  // Two channels of 16 bits make 4 bytes per sample frame, and 22050 * 4 = 88200 bytes per second.
  // The buffer of 33072 bytes thus holds 8268 frames, about 0.37 seconds.
  WAVEFORMATEX wave{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  DSBUFFERDESC buffer_desc{kDsBufferDescSize, DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME, 33072, 0,
                           &wave};
  IDirectSoundBuffer* buffer = nullptr;
  ASSERT_EQ(sound->CreateSoundBuffer(&buffer_desc, &buffer, nullptr), DS_OK);
  DSBCAPS caps{kDsbCapsSize, 0, 0, 0, 0};
  ASSERT_EQ(buffer->GetCaps(&caps), DS_OK);
  // The structure was passed in with zero bytes, so the size was filled in by the system and came
  // back through the wrapper.
  EXPECT_EQ(caps.dwBufferBytes, 33072u);

  // Forwarded calls reach the software devices.
  DDSURFACEDESC locked{};
  // DirectDraw expects the size of the structure to be set before the call.
  locked.dwSize = kDdSurfaceDescSize;
  ASSERT_EQ(front->Lock(nullptr, &locked, 0, nullptr), DD_OK);
  EXPECT_EQ(locked.dwWidth, 320u);
  // Sets the top left pixel of the front surface to palette index 1; the blit below moves it to
  // (100, 50) on the screen.
  static_cast<uint8_t*>(locked.lpSurface)[0] = 1;
  ASSERT_EQ(front->Unlock(nullptr), DD_OK);
  RECT from{0, 0, 8, 8};
  // Right and bottom are exclusive, so both rectangles are 8 by 8 and the copy is not stretched.
  // Pixel (0, 0) lands on (100, 50).
  RECT to{100, 50, 108, 58};
  EXPECT_EQ(primary->Blt(&to, front, &from, 0, nullptr), DD_OK);
  EXPECT_EQ(cinerun::testing::ScreenPixel(100, 50), 1);
  // Green is 20 in entry 1, a value different from red and blue, so exchanged channels would show.
  EXPECT_EQ(cinerun::testing::ScreenPalette()[1].peGreen, 20);
  // A call that fails in the system must return the system's own error code. It also leaves no
  // line in the expected log.
  EXPECT_EQ(draw->SetDisplayMode(320, 200, 8), DDERR_INVALIDMODE);
  ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  DWORD status = 0;
  ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
  // Tests the one bit and not the whole status, because a looping buffer reports other bits as
  // well.
  EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  // One blit to the primary surface counts as one frame. Locking, writing and unlocking the front
  // surface adds none.
  EXPECT_EQ(captureCounters.frameCounter, 1);

  // The player's order: buffer, surfaces, palette, then the two objects that created them. The
  // destruction lines below follow it one for one.
  buffer->Release();
  front->Release();
  primary->Release();
  palette->Release();
  draw->Release();
  sound->Release();

  // Compares the complete log, so an added, missing or moved line fails. The wording is exact: the
  // front surface's line ends in a space, and "Destroyed" has a capital for the drawing classes
  // but not for the sound ones. Blt, Lock, Play and SetDisplayMode write nothing.
  EXPECT_EQ(RunLines(), (std::vector<std::string>{
                            "User has requested the DirectSound object",
                            " result=0: No error",
                            "MyIDirectSound(1): Stub object created",
                            "User has requested the DirectDraw object",
                            " result=0: No error",
                            "MyIDirectDraw(2): Stub object created",
                            "MyIDirectDrawSurface(3): Stub object created (primary surface)",
                            "MyIDirectDrawPalette(4): Stub object created",
                            "MyIDirectDrawSurface(5): Stub object created ",
                            "MyIDirectSound(1).CreateSoundBuffer called. 33072 bytes requested",
                            "MyIDirectSoundBuffer(6): Stub object created (secondary buffer)",
                            "MyIDirectSoundBuffer(6).GetCaps: Buff Size=33072 bytes",
                            "MyIDirectSoundBuffer(6): Stub destroyed",
                            "MyIDirectDrawSurface(5): Stub Destroyed",
                            "MyIDirectDrawSurface(3): Stub Destroyed",
                            "MyIDirectDrawPalette(4): Stub Destroyed",
                            "MyIDirectDraw(2): Stub Destroyed",
                            "MyIDirectSound(1): Stub destroyed",
                        }));
  // Releasing does not lower the counter, so after six creations it stays at 6 and numbers are not
  // used twice in one run.
  EXPECT_EQ(captureCounters.wrapperSerial, 6);
}

// For each of the five creation calls, a failure in the system must return its code unchanged, set
// the caller's pointer to null and use up no serial number.
TEST_F(WrapperTest, FailedCreationLeavesNullAndMakesNoWrapper) {
  struct Case {
    const char* name;
    // Where the platform is told to fail; it has to match the function that the create member
    // calls.
    FaultPoint point;
    HRESULT code;
    // The output is a void** so that one signature serves five interface types. Each lambda first
    // stores a token there, which shows that a null afterwards was written by the library and not
    // left over.
    std::function<HRESULT(IDirectDraw*, IDirectSound*, void**)> create;
    // Only the lines written by the failing call. It is empty for surfaces and palettes, which log
    // on success only.
    std::vector<std::string> lines;
  };
  // Error codes are logged as signed decimals: DDERR_GENERIC is 0x80004005, which reads as
  // -2147467259, and DSERR_NODRIVER is 0x88780078, or -2005401480.
  const Case cases[] = {
      {"DirectDrawCreate", FaultPoint::kDirectDrawCreate, DDERR_GENERIC,
       [](IDirectDraw*, IDirectSound*, void** out) {
         *out = Token<void>(1);
         return CreateDrawWrapper(&DirectDrawCreate, nullptr, reinterpret_cast<IDirectDraw**>(out), nullptr);
       },
       {"User has requested the DirectDraw object", " result=-2147467259: Error occured"}},
      {"DirectSoundCreate", FaultPoint::kDirectSoundCreate, DSERR_NODRIVER,
       [](IDirectDraw*, IDirectSound*, void** out) {
         *out = Token<void>(1);
         return CreateSoundWrapper(&DirectSoundCreate, nullptr, reinterpret_cast<IDirectSound**>(out), nullptr);
       },
       {"User has requested the DirectSound object", " result=-2005401480: Error occured"}},
      {"CreateSurface", FaultPoint::kCreateSurface, DDERR_OUTOFMEMORY,
       [](IDirectDraw* draw, IDirectSound*, void** out) {
         DDSURFACEDESC desc{};
         desc.dwSize = kDdSurfaceDescSize;
         desc.dwFlags = DDSD_CAPS;
         // A primary surface needs no width or height, so the capability flag is the only field
         // described.
         desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
         *out = Token<void>(1);
         return draw->CreateSurface(&desc, reinterpret_cast<IDirectDrawSurface**>(out), nullptr);
       },
       {}},
      {"CreatePalette", FaultPoint::kCreatePalette, DDERR_OUTOFMEMORY,
       [](IDirectDraw* draw, IDirectSound*, void** out) {
         PALETTEENTRY entries[256] = {};
         *out = Token<void>(1);
         return draw->CreatePalette(DDPCAPS_8BIT, entries, reinterpret_cast<IDirectDrawPalette**>(out), nullptr);
       },
       {}},
      {"CreateSoundBuffer", FaultPoint::kCreateSoundBuffer, DSERR_OUTOFMEMORY,
       [](IDirectDraw*, IDirectSound* sound, void** out) {
         WAVEFORMATEX wave{WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
         DSBUFFERDESC desc{kDsBufferDescSize, DSBCAPS_CTRLVOLUME, 8192, 0, &wave};
         *out = Token<void>(1);
         // The request is logged before the system is asked, so this case has its line although
         // the buffer is never made.
         return sound->CreateSoundBuffer(&desc, reinterpret_cast<IDirectSoundBuffer**>(out), nullptr);
       },
       {"MyIDirectSound(1).CreateSoundBuffer called. 8192 bytes requested"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the library anew for every case, so that the serial numbers begin again and each case
    // can expect the same count of 2.
    Restart();
    Start({"-log", "-nosave", "x.zfx"});
    IDirectSound* sound = nullptr;
    IDirectDraw* draw = nullptr;
    // Both objects are made before the fault is armed, because two of the cases fail these very
    // functions and the others need a working object to call.
    ASSERT_EQ(CreateSoundWrapper(&DirectSoundCreate, nullptr, &sound, nullptr), DS_OK);
    ASSERT_EQ(CreateDrawWrapper(&DirectDrawCreate, nullptr, &draw, nullptr), DD_OK);
    // Taken after the two creations, so their log lines are not counted as part of the failing
    // call.
    const size_t before = RunLines().size();
    // Armed immediately before the call under test, with the code that the caller should get back.
    FailCalls(c.point, 0, 1, c.code);
    void* out = nullptr;
    EXPECT_EQ(c.create(draw, sound, &out), c.code);
    EXPECT_EQ(out, nullptr);
    const std::vector<std::string> lines = RunLines();
    // Drops the first "before" lines and compares the rest, so an unexpected line about a created
    // object would fail here.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()), c.lines);
    // The two wrappers made above are numbers 1 and 2. A wrapper built before the result was
    // checked would have moved the counter to 3.
    EXPECT_EQ(captureCounters.wrapperSerial, 2);
    draw->Release();
    sound->Release();
  }
}

// The kind is compared as a whole value and not tested for one bit: the primary flag together with
// a volume control counts as secondary, and so does 0.
TEST_F(WrapperTest, BufferKindIsPrimaryOnlyForExactlyThePrimaryFlag) {
  const struct {
    uint32_t kind;
    const char* line;
  } cases[] = {
      {DSBCAPS_PRIMARYBUFFER, "MyIDirectSoundBuffer(1): Stub object created (primary buffer)"},
      {DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME, "MyIDirectSoundBuffer(2): Stub object created (secondary buffer)"},
      {0, "MyIDirectSoundBuffer(3): Stub object created (secondary buffer)"},
  };
  // The library is not restarted between cases, so the serial numbers in the expected lines run 1,
  // 2, 3 and depend on the order of the table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeSoundBuffer fake;
    auto* buffer = new MyIDirectSoundBuffer(&fake, c.kind, SoundTrackFormat{});
    // The flags are kept as given, also when the log calls the buffer secondary.
    EXPECT_EQ(buffer->bufferKind, c.kind);
    // Has to be read before Release, which adds a destruction line and would then be the last one.
    EXPECT_EQ(RunLines().back(), c.line);
    buffer->Release();
  }
}

// A wrapper holds no count of its own. One Release ends it, even when the system object lives on.
TEST_F(WrapperTest, ReleaseDestroysWhateverCountTheSystemReturns) {
  IDirectDraw* draw = nullptr;
  ASSERT_EQ(CreateDrawWrapper(&DirectDrawCreate, nullptr, &draw, nullptr), DD_OK);
  auto* wrapper = dynamic_cast<MyIDirectDraw*>(draw);
  // Fetched while the wrapper still exists, because it is the only way to reach the system object
  // after the first Release.
  IDirectDraw* system = wrapper->wrapped;
  // AddRef only forwards: the system holds two references, the wrapper goes at the first Release.
  EXPECT_EQ(draw->AddRef(), 2u);
  // Returns the system's remaining count of 1, yet the wrapper is gone, so "draw" may not be used
  // from here on.
  EXPECT_EQ(draw->Release(), 1u);
  EXPECT_EQ(RunLines().back(), "MyIDirectDraw(1): Stub Destroyed");
  // Drops the extra reference directly on the system object, which ends it as well and leaves
  // nothing behind for later tests.
  EXPECT_EQ(system->Release(), 0u);
}

// Device enumeration makes no wrapper, so the library only hands the callback and its context to
// the platform.
TEST_F(WrapperTest, EnumerationPassesThroughWithoutLogging) {
  struct Seen {
    int calls = 0;
    void* context = nullptr;
  } seen;
  const size_t before = RunLines().size();
  // A lambda without captures converts to the plain function pointer that the platform wants, so
  // all its state has to travel through the context argument.
  auto callback = [](GUID*, const char*, const char*, void* context) -> BOOL {
    auto* s = static_cast<Seen*>(context);
    ++s->calls;
    s->context = context;
    return TRUE;
  };
  // Both sides are evaluated, one enumeration through the library and one directly, with the same
  // callback and context. The count of 2 below is therefore the sum of the two runs.
  EXPECT_EQ(EnumerateSoundDevices(&DirectSoundEnumerateA, callback, &seen), DirectSoundEnumerateA(callback, &seen));
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.context, &seen);
  EXPECT_EQ(RunLines().size(), before);
  // With no platform function to call, the result is E_FAIL.
  EXPECT_EQ(EnumerateSoundDevices(nullptr, callback, &seen), E_FAIL);
}

// The primary surface marks the end of a recording: its release closes the output files, before
// the DirectDraw object is released.
TEST_F(WrapperTest, ReleasingThePrimarySurfaceFinishesTheFiles) {
  // SetUp started the library with -nosave, under which there would be no files to watch, so it is
  // started again without it.
  Restart();
  Start({"movie.zfx"});
  ASSERT_TRUE(OutputFilesOpen());
  Display display;
  display.Open(64, 32);
  display.front->Release();
  // Cleared after the manual release, so that Close does not release the same surface a second
  // time.
  display.front = nullptr;
  // Releasing a surface that is not the primary one must leave the recording running.
  EXPECT_TRUE(OutputFilesOpen());
  display.primary->Release();
  display.primary = nullptr;
  // Checked before Close, so it is the release of the primary surface and not the later clean-up
  // that finished the files.
  EXPECT_FALSE(OutputFilesOpen());
  display.Close();
  // One video stream of the frame size, no frame.
  EXPECT_EQ(ProbeStreamField("movie.avi", "v:0", "width"), "64");
  // The probe reads the finished file, so it comes after the files are closed. The 64 by 32 it
  // reports is the size given to Open, present although no frame was ever shown.
  EXPECT_EQ(ProbeStreamField("movie.avi", "v:0", "height"), "32");
}

}  // namespace
}  // namespace capture_test

// The interface headers keep the platform's 32-bit layouts and slot orders
// on a 64-bit build: wrappers derived from the interfaces must fill the same
// method slots, and fixed-size structures must keep their sizes.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ddraw.h>
#include <dsound.h>
#include <mmsystem.h>
#include <unknwn.h>
#include <winuser.h>

namespace {

// Itanium C++ ABI: a pointer to a virtual member function stores
// 1 + the byte offset of its slot in the vtable.
template <typename MemberFunction>
std::ptrdiff_t SlotOf(MemberFunction member) {
  // The Itanium representation of a member pointer is two words, the function word and an
  // adjustment of this. The build stops here on an ABI with another representation, where reading
  // words[0] would mean nothing.
  static_assert(sizeof(member) == 2 * sizeof(std::ptrdiff_t));
  std::ptrdiff_t words[2];
  std::memcpy(words, &member, sizeof(words));
  // With 8-byte pointers the third slot sits at byte offset 16, is stored as 17 and comes out as
  // (17 - 1) / 8 = 2. The second word, the adjustment of this, plays no part in the slot number.
  return (words[0] - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// Pairs a method's name with the slot the compiler gave it; the name serves only to label
// failures.
struct Slot {
  const char* name;
  std::ptrdiff_t slot;
};

// The expected slot is the entry's position in the list, so a list must start with the method in
// slot 0 and leave no gaps. Leaving out one method shifts each later entry by one and makes all of
// those fail.
void ExpectSlotsInOrder(const std::vector<Slot>& slots) {
  for (size_t i = 0; i < slots.size(); ++i) {
    // EXPECT_EQ would print just two numbers; the trace adds the method they belong to.
    SCOPED_TRACE(slots[i].name);
    EXPECT_EQ(slots[i].slot, static_cast<std::ptrdiff_t>(i));
  }
}

// A macro, because one token must become both the text of the name and the member pointer; that
// way the label cannot drift from the method measured. The name must not be overloaded, or the
// type of the member pointer could not be deduced.
#define SLOT(Interface, Method) Slot{#Method, SlotOf(&Interface::Method)}

// After the three IUnknown methods the order is alphabetical, which puts SetDisplayMode in slot
// 21, byte offset 168 with 8-byte pointers.
TEST(InterfaceLayout, DirectDrawSlots) {
  ExpectSlotsInOrder({
      SLOT(IDirectDraw, QueryInterface), SLOT(IDirectDraw, AddRef), SLOT(IDirectDraw, Release),
      SLOT(IDirectDraw, Compact), SLOT(IDirectDraw, CreateClipper), SLOT(IDirectDraw, CreatePalette),
      SLOT(IDirectDraw, CreateSurface), SLOT(IDirectDraw, DuplicateSurface),
      SLOT(IDirectDraw, EnumDisplayModes), SLOT(IDirectDraw, EnumSurfaces),
      SLOT(IDirectDraw, FlipToGDISurface), SLOT(IDirectDraw, GetCaps), SLOT(IDirectDraw, GetDisplayMode),
      SLOT(IDirectDraw, GetFourCCCodes), SLOT(IDirectDraw, GetGDISurface),
      SLOT(IDirectDraw, GetMonitorFrequency), SLOT(IDirectDraw, GetScanLine),
      SLOT(IDirectDraw, GetVerticalBlankStatus), SLOT(IDirectDraw, Initialize),
      SLOT(IDirectDraw, RestoreDisplayMode), SLOT(IDirectDraw, SetCooperativeLevel),
      SLOT(IDirectDraw, SetDisplayMode), SLOT(IDirectDraw, WaitForVerticalBlank),
  });
}

// Again IUnknown first and then alphabetical, 36 slots in all: Blt is in slot 5, SetPalette in
// slot 31 and UpdateOverlayZOrder in slot 35.
TEST(InterfaceLayout, DirectDrawSurfaceSlots) {
  ExpectSlotsInOrder({
      SLOT(IDirectDrawSurface, QueryInterface), SLOT(IDirectDrawSurface, AddRef),
      SLOT(IDirectDrawSurface, Release), SLOT(IDirectDrawSurface, AddAttachedSurface),
      SLOT(IDirectDrawSurface, AddOverlayDirtyRect), SLOT(IDirectDrawSurface, Blt),
      SLOT(IDirectDrawSurface, BltBatch), SLOT(IDirectDrawSurface, BltFast),
      SLOT(IDirectDrawSurface, DeleteAttachedSurface), SLOT(IDirectDrawSurface, EnumAttachedSurfaces),
      SLOT(IDirectDrawSurface, EnumOverlayZOrders), SLOT(IDirectDrawSurface, Flip),
      SLOT(IDirectDrawSurface, GetAttachedSurface), SLOT(IDirectDrawSurface, GetBltStatus),
      SLOT(IDirectDrawSurface, GetCaps), SLOT(IDirectDrawSurface, GetClipper),
      SLOT(IDirectDrawSurface, GetColorKey), SLOT(IDirectDrawSurface, GetDC),
      SLOT(IDirectDrawSurface, GetFlipStatus), SLOT(IDirectDrawSurface, GetOverlayPosition),
      SLOT(IDirectDrawSurface, GetPalette), SLOT(IDirectDrawSurface, GetPixelFormat),
      SLOT(IDirectDrawSurface, GetSurfaceDesc), SLOT(IDirectDrawSurface, Initialize),
      SLOT(IDirectDrawSurface, IsLost), SLOT(IDirectDrawSurface, Lock), SLOT(IDirectDrawSurface, ReleaseDC),
      SLOT(IDirectDrawSurface, Restore), SLOT(IDirectDrawSurface, SetClipper),
      SLOT(IDirectDrawSurface, SetColorKey), SLOT(IDirectDrawSurface, SetOverlayPosition),
      SLOT(IDirectDrawSurface, SetPalette), SLOT(IDirectDrawSurface, Unlock),
      SLOT(IDirectDrawSurface, UpdateOverlay), SLOT(IDirectDrawSurface, UpdateOverlayDisplay),
      SLOT(IDirectDrawSurface, UpdateOverlayZOrder),
  });
}

// Initialize comes before SetEntries, which therefore has the last slot, 6.
TEST(InterfaceLayout, DirectDrawPaletteSlots) {
  ExpectSlotsInOrder({
      SLOT(IDirectDrawPalette, QueryInterface), SLOT(IDirectDrawPalette, AddRef),
      SLOT(IDirectDrawPalette, Release), SLOT(IDirectDrawPalette, GetCaps),
      SLOT(IDirectDrawPalette, GetEntries), SLOT(IDirectDrawPalette, Initialize),
      SLOT(IDirectDrawPalette, SetEntries),
  });
}

// The DirectSound interfaces are not alphabetical: GetCaps (4) stands between CreateSoundBuffer
// (3) and DuplicateSoundBuffer (5), and Initialize comes last. Sorting the declarations would
// break this order.
TEST(InterfaceLayout, DirectSoundSlots) {
  ExpectSlotsInOrder({
      SLOT(IDirectSound, QueryInterface), SLOT(IDirectSound, AddRef), SLOT(IDirectSound, Release),
      SLOT(IDirectSound, CreateSoundBuffer), SLOT(IDirectSound, GetCaps),
      SLOT(IDirectSound, DuplicateSoundBuffer), SLOT(IDirectSound, SetCooperativeLevel),
      SLOT(IDirectSound, Compact), SLOT(IDirectSound, GetSpeakerConfig), SLOT(IDirectSound, SetSpeakerConfig),
      SLOT(IDirectSound, Initialize),
  });
}

// Getters come before setters here, and Restore follows Unlock in slot 20, outside any
// alphabetical order.
TEST(InterfaceLayout, DirectSoundBufferSlots) {
  ExpectSlotsInOrder({
      SLOT(IDirectSoundBuffer, QueryInterface), SLOT(IDirectSoundBuffer, AddRef),
      SLOT(IDirectSoundBuffer, Release), SLOT(IDirectSoundBuffer, GetCaps),
      SLOT(IDirectSoundBuffer, GetCurrentPosition), SLOT(IDirectSoundBuffer, GetFormat),
      SLOT(IDirectSoundBuffer, GetVolume), SLOT(IDirectSoundBuffer, GetPan),
      SLOT(IDirectSoundBuffer, GetFrequency), SLOT(IDirectSoundBuffer, GetStatus),
      SLOT(IDirectSoundBuffer, Initialize), SLOT(IDirectSoundBuffer, Lock), SLOT(IDirectSoundBuffer, Play),
      SLOT(IDirectSoundBuffer, SetCurrentPosition), SLOT(IDirectSoundBuffer, SetFormat),
      SLOT(IDirectSoundBuffer, SetVolume), SLOT(IDirectSoundBuffer, SetPan),
      SLOT(IDirectSoundBuffer, SetFrequency), SLOT(IDirectSoundBuffer, Stop), SLOT(IDirectSoundBuffer, Unlock),
      SLOT(IDirectSoundBuffer, Restore),
  });
}

// One measured size or offset beside the number the 32-bit layout requires.
struct Layout {
  const char* name;
  size_t got;
  size_t want;
};

TEST(InterfaceLayout, FixedStructureLayouts) {
  // WAVEFORMATEX adds up to 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes, so it has to be packed; ordinary
  // 4-byte alignment would round it up to 20. DDSURFACEDESC is checked only by offsets of fields
  // ahead of its pointer, as its full size depends on the pointer width. LONG needs its own check
  // because a plain long has 8 bytes on 64-bit Linux. WPARAM is the exception that grows with the
  // pointer.
  const Layout kLayouts[] = {
      {"sizeof RECT", sizeof(RECT), 16},
      {"sizeof PALETTEENTRY", sizeof(PALETTEENTRY), 4},
      {"sizeof WAVEFORMATEX", sizeof(WAVEFORMATEX), 18},
      {"WAVEFORMATEX.nSamplesPerSec", offsetof(WAVEFORMATEX, nSamplesPerSec), 4},
      {"WAVEFORMATEX.nAvgBytesPerSec", offsetof(WAVEFORMATEX, nAvgBytesPerSec), 8},
      {"WAVEFORMATEX.nBlockAlign", offsetof(WAVEFORMATEX, nBlockAlign), 12},
      {"WAVEFORMATEX.wBitsPerSample", offsetof(WAVEFORMATEX, wBitsPerSample), 14},
      {"WAVEFORMATEX.cbSize", offsetof(WAVEFORMATEX, cbSize), 16},
      {"sizeof DSBCAPS", sizeof(DSBCAPS), 20},
      {"DSBCAPS.dwBufferBytes", offsetof(DSBCAPS, dwBufferBytes), 8},
      {"sizeof DSCAPS", sizeof(DSCAPS), 96},
      {"sizeof DDPIXELFORMAT", sizeof(DDPIXELFORMAT), 32},
      {"DDSURFACEDESC.dwHeight", offsetof(DDSURFACEDESC, dwHeight), 8},
      {"DDSURFACEDESC.dwWidth", offsetof(DDSURFACEDESC, dwWidth), 12},
      {"DDSURFACEDESC.lPitch", offsetof(DDSURFACEDESC, lPitch), 16},
      {"sizeof DWORD", sizeof(DWORD), 4},
      {"sizeof LONG", sizeof(LONG), 4},
      {"sizeof HRESULT", sizeof(HRESULT), 4},
      {"sizeof WPARAM", sizeof(WPARAM), sizeof(void*)},
  };
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    EXPECT_EQ(l.got, l.want);
  }
  // The size tags are the 32-bit sizes, not what sizeof says here.
  EXPECT_EQ(kDdSurfaceDescSize, 108u);
  // Four DWORDs and one pointer make 20 bytes with a 4-byte pointer, but 24 with an 8-byte one.
  EXPECT_EQ(kDsBufferDescSize, 20u);
  // DSBCAPS holds no pointer, so this tag agrees with the sizeof checked in the table above.
  EXPECT_EQ(kDsbCapsSize, 20u);
}

// The expected value is kept as unsigned bits, so the table can use the usual hexadecimal form of
// the codes.
struct Code {
  const char* name;
  HRESULT got;
  uint32_t want_bits;
};

// Failure codes have bit 31 set, which makes them negative only while HRESULT is a signed 32-bit
// type. In a 64-bit type 0x8876021C would be a positive number and FAILED would report success.
TEST(InterfaceLayout, ResultCodesAreNegative32BitValues) {
  const Code kCodes[] = {
      {"DDERR_WASSTILLDRAWING", DDERR_WASSTILLDRAWING, 0x8876021Cu},
      {"DDERR_SURFACELOST", DDERR_SURFACELOST, 0x887601C2u},
      {"DDERR_INVALIDRECT", DDERR_INVALIDRECT, 0x88760096u},
      {"DDERR_INVALIDPARAMS", DDERR_INVALIDPARAMS, 0x80070057u},
      {"DDERR_NOPALETTEATTACHED", DDERR_NOPALETTEATTACHED, 0x887600FFu},
      {"DDERR_INVALIDMODE", DDERR_INVALIDMODE, 0x88760078u},
      {"DDERR_UNSUPPORTED", DDERR_UNSUPPORTED, 0x80004001u},
      {"DSERR_INVALIDPARAM", DSERR_INVALIDPARAM, 0x80070057u},
      {"DSERR_BADFORMAT", DSERR_BADFORMAT, 0x88780064u},
      {"DSERR_NODRIVER", DSERR_NODRIVER, 0x88780078u},
      {"E_OUTOFMEMORY", E_OUTOFMEMORY, 0x8007000Eu},
  };
  for (const Code& c : kCodes) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.got, 0);
    // The cast compares bit patterns and avoids comparing a signed with an unsigned value.
    EXPECT_EQ(static_cast<uint32_t>(c.got), c.want_bits);
    EXPECT_TRUE(FAILED(c.got));
  }
}

}  // namespace

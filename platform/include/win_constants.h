// Every interface flag and result code of the platform, with the platform's
// documented values. Result codes are signed 32-bit: compare them as HRESULT
// (0x8876021C is negative), never as an unsigned or a `long`.
#pragma once

#include "win_types.h"

// Gives callers and implementers of the platform interfaces one shared set of numbers, so a flag
// passed in or a result handed back means the same on both sides. Failure codes pass through a
// cast that keeps their 32 bits and makes them negative, and the two sign tests that follow rely
// on that. Most flag groups are single bits to be joined with OR, while others, such as
// cooperative levels for sound, are plain values to be compared whole. Several library-specific
// names are aliases of generic results, so distinct names can carry equal numbers.
constexpr HRESULT MakeHresult(uint32_t bits) { return static_cast<HRESULT>(bits); }
// Looks at the sign alone, so S_FALSE (1) counts as success just as S_OK (0) does. Compare with
// S_OK directly where the two must be told apart.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// The exact complement of SUCCEEDED. E_FAIL, for example, has bit 31 set and reads as -2147467259,
// hence a failure.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// These are typed constants, not macros. A header that defines FALSE or TRUE as a macro before
// this point would turn the declarations into syntax errors.
inline constexpr BOOL FALSE = 0;
// BOOL is an integer type, and Windows convention lets any non-zero value mean true, so test a
// BOOL against FALSE rather than for equality with TRUE.
inline constexpr BOOL TRUE = 1;

// ---- Generic COM results ----
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
// The 0x8007 prefix marks a wrapped Win32 error number: 0x0E is error 14, and the 0x57 of
// E_INVALIDARG is error 87.
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110u);

// ---- DirectDraw results ----
inline constexpr HRESULT DD_OK = 0;
// Aliases of the generic codes, not new values. A switch that lists both DDERR_GENERIC and E_FAIL,
// or the DDERR_ and DSERR_ forms of one code, does not compile because the case labels repeat.
inline constexpr HRESULT DDERR_GENERIC = E_FAIL;
inline constexpr HRESULT DDERR_INVALIDPARAMS = E_INVALIDARG;
inline constexpr HRESULT DDERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DDERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DDERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
// From here the codes are DirectDraw's own: the upper half is 0x8876 and the lower half the error
// number.
inline constexpr HRESULT DDERR_ALREADYINITIALIZED = MakeHresult(0x88760005u);
inline constexpr HRESULT DDERR_INVALIDCAPS = MakeHresult(0x88760064u);
inline constexpr HRESULT DDERR_INVALIDMODE = MakeHresult(0x88760078u);
inline constexpr HRESULT DDERR_INVALIDOBJECT = MakeHresult(0x88760082u);
inline constexpr HRESULT DDERR_INVALIDPIXELFORMAT = MakeHresult(0x88760091u);
inline constexpr HRESULT DDERR_INVALIDRECT = MakeHresult(0x88760096u);
inline constexpr HRESULT DDERR_NOEXCLUSIVEMODE = MakeHresult(0x887600E1u);
inline constexpr HRESULT DDERR_NOPALETTEATTACHED = MakeHresult(0x887600FFu);
inline constexpr HRESULT DDERR_SURFACEBUSY = MakeHresult(0x887601AEu);
inline constexpr HRESULT DDERR_SURFACELOST = MakeHresult(0x887601C2u);
// The lower half 0x21C is 540 in decimal, and the whole code reads as -2005532132 when signed.
inline constexpr HRESULT DDERR_WASSTILLDRAWING = MakeHresult(0x8876021Cu);
inline constexpr HRESULT DDERR_NOTLOCKED = MakeHresult(0x88760248u);

// ---- DirectDraw flags ----
// DDSURFACEDESC::dwFlags: which fields are valid.
inline constexpr DWORD DDSD_CAPS = 0x00000001;
// One bit per field or group, joined with OR: height, width and pitch together give 0x0E.
inline constexpr DWORD DDSD_HEIGHT = 0x00000002;
inline constexpr DWORD DDSD_WIDTH = 0x00000004;
inline constexpr DWORD DDSD_PITCH = 0x00000008;
inline constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x00000020;
inline constexpr DWORD DDSD_ALPHABITDEPTH = 0x00000080;
inline constexpr DWORD DDSD_LPSURFACE = 0x00000800;
inline constexpr DWORD DDSD_PIXELFORMAT = 0x00001000;
inline constexpr DWORD DDSD_CKDESTOVERLAY = 0x00002000;
inline constexpr DWORD DDSD_CKDESTBLT = 0x00004000;
inline constexpr DWORD DDSD_CKSRCOVERLAY = 0x00008000;
inline constexpr DWORD DDSD_CKSRCBLT = 0x00010000;
inline constexpr DWORD DDSD_REFRESHRATE = 0x00040000;

// DDSCAPS::dwCaps.
inline constexpr DWORD DDSCAPS_ALPHA = 0x00000002;
inline constexpr DWORD DDSCAPS_BACKBUFFER = 0x00000004;
inline constexpr DWORD DDSCAPS_COMPLEX = 0x00000008;
// A flipping primary surface is conventionally described by FLIP, COMPLEX and PRIMARYSURFACE
// together: 0x10 | 0x08 | 0x200 = 0x218.
inline constexpr DWORD DDSCAPS_FLIP = 0x00000010;
inline constexpr DWORD DDSCAPS_FRONTBUFFER = 0x00000020;
inline constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x00000040;
inline constexpr DWORD DDSCAPS_OVERLAY = 0x00000080;
inline constexpr DWORD DDSCAPS_PALETTE = 0x00000100;
inline constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x00000200;
inline constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x00000800;
inline constexpr DWORD DDSCAPS_TEXTURE = 0x00001000;
inline constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x00004000;
inline constexpr DWORD DDSCAPS_VISIBLE = 0x00008000;

// IDirectDraw::SetCooperativeLevel.
inline constexpr DWORD DDSCL_FULLSCREEN = 0x00000001;
inline constexpr DWORD DDSCL_ALLOWREBOOT = 0x00000002;
inline constexpr DWORD DDSCL_NOWINDOWCHANGES = 0x00000004;
inline constexpr DWORD DDSCL_NORMAL = 0x00000008;
// DirectDraw expects this together with DDSCL_FULLSCREEN, giving 0x11. These are bits, unlike the
// DSSCL_ levels used for sound.
inline constexpr DWORD DDSCL_EXCLUSIVE = 0x00000010;
inline constexpr DWORD DDSCL_ALLOWMODEX = 0x00000040;

// IDirectDraw::CreatePalette and IDirectDrawPalette::GetCaps.
inline constexpr DWORD DDPCAPS_4BIT = 0x00000001;
inline constexpr DWORD DDPCAPS_8BITENTRIES = 0x00000002;
inline constexpr DWORD DDPCAPS_8BIT = 0x00000004;
inline constexpr DWORD DDPCAPS_INITIALIZE = 0x00000008;
// Not interchangeable with DDSCAPS_PRIMARYSURFACE, which is 0x200: palette and surface
// capabilities are separate sets of bits.
inline constexpr DWORD DDPCAPS_PRIMARYSURFACE = 0x00000010;
inline constexpr DWORD DDPCAPS_ALLOW256 = 0x00000040;

// IDirectDrawSurface::Lock.
inline constexpr DWORD DDLOCK_SURFACEMEMORYPTR = 0x00000000;
// In DirectDraw this asks Lock to keep trying instead of returning DDERR_WASSTILLDRAWING.
// DDLOCK_SURFACEMEMORYPTR is zero, so it adds nothing to a combination and cannot be detected with
// a bit test.
inline constexpr DWORD DDLOCK_WAIT = 0x00000001;
inline constexpr DWORD DDLOCK_EVENT = 0x00000002;
inline constexpr DWORD DDLOCK_READONLY = 0x00000010;
inline constexpr DWORD DDLOCK_WRITEONLY = 0x00000020;

// IDirectDrawSurface::Blt.
inline constexpr DWORD DDBLT_ASYNC = 0x00000200;
inline constexpr DWORD DDBLT_COLORFILL = 0x00000400;
// The counterpart of DDLOCK_WAIT for blits, but a different bit, so the two cannot be swapped
// between Lock and Blt.
inline constexpr DWORD DDBLT_WAIT = 0x01000000;

// Results of an enumeration callback.
inline constexpr HRESULT DDENUMRET_CANCEL = 0;
// Both callback results pass SUCCEEDED, so compare with the names. A callback that returns DD_OK
// returns 0, which is DDENUMRET_CANCEL and ends the enumeration.
inline constexpr HRESULT DDENUMRET_OK = 1;

// DDPIXELFORMAT::dwFlags.
inline constexpr DWORD DDPF_ALPHAPIXELS = 0x00000001;
inline constexpr DWORD DDPF_FOURCC = 0x00000004;
inline constexpr DWORD DDPF_PALETTEINDEXED4 = 0x00000008;
inline constexpr DWORD DDPF_PALETTEINDEXED8 = 0x00000020;
// DirectDraw describes an 8-bit paletted format with this bit and DDPF_PALETTEINDEXED8 together
// (0x60), so this bit alone does not show that pixels hold direct colour.
inline constexpr DWORD DDPF_RGB = 0x00000040;

// IDirectDraw::WaitForVerticalBlank.
inline constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x00000001;

// ---- DirectSound results ----
inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_GENERIC = E_FAIL;
inline constexpr HRESULT DSERR_INVALIDPARAM = E_INVALIDARG;
inline constexpr HRESULT DSERR_OUTOFMEMORY = E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_UNSUPPORTED = E_NOTIMPL;
inline constexpr HRESULT DSERR_NOINTERFACE = E_NOINTERFACE;
inline constexpr HRESULT DSERR_NOAGGREGATION = CLASS_E_NOAGGREGATION;
// DirectSound's own codes carry 0x8878 in the upper half. The lower half can match a DirectDraw
// code, as 0x64 does in DSERR_BADFORMAT and DDERR_INVALIDCAPS, so compare the full value.
inline constexpr HRESULT DSERR_ALLOCATED = MakeHresult(0x8878000Au);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = MakeHresult(0x8878001Eu);
inline constexpr HRESULT DSERR_INVALIDCALL = MakeHresult(0x88780032u);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = MakeHresult(0x88780046u);
inline constexpr HRESULT DSERR_BADFORMAT = MakeHresult(0x88780064u);
inline constexpr HRESULT DSERR_NODRIVER = MakeHresult(0x88780078u);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = MakeHresult(0x88780082u);
inline constexpr HRESULT DSERR_BUFFERLOST = MakeHresult(0x88780096u);
inline constexpr HRESULT DSERR_OTHERAPPHASPRIO = MakeHresult(0x887800A0u);
inline constexpr HRESULT DSERR_UNINITIALIZED = MakeHresult(0x887800AAu);

// ---- DirectSound flags ----
// DSBUFFERDESC::dwFlags and DSBCAPS::dwFlags.
inline constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr DWORD DSBCAPS_STATIC = 0x00000002;
inline constexpr DWORD DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr DWORD DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr DWORD DSBCAPS_CTRLVOLUME = 0x00000080;
// The three control bits joined: 0x20 | 0x40 | 0x80 = 0xE0. A non-zero result from masking with it
// proves just one of them; compare the masked value with 0xE0 to require all three.
inline constexpr DWORD DSBCAPS_CTRLDEFAULT = 0x000000E0;
inline constexpr DWORD DSBCAPS_STICKYFOCUS = 0x00004000;
inline constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x00008000;
inline constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;

// DSCAPS::dwFlags.
inline constexpr DWORD DSCAPS_PRIMARYMONO = 0x00000001;
inline constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x00000002;
inline constexpr DWORD DSCAPS_PRIMARY8BIT = 0x00000004;
inline constexpr DWORD DSCAPS_PRIMARY16BIT = 0x00000008;
inline constexpr DWORD DSCAPS_CONTINUOUSRATE = 0x00000010;
inline constexpr DWORD DSCAPS_EMULDRIVER = 0x00000020;
// The secondary-buffer bits are the primary ones shifted left by 8: mono 0x01 becomes 0x100 and
// 16-bit 0x08 becomes 0x800.
inline constexpr DWORD DSCAPS_SECONDARYMONO = 0x00000100;
inline constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x00000200;
inline constexpr DWORD DSCAPS_SECONDARY8BIT = 0x00000400;
inline constexpr DWORD DSCAPS_SECONDARY16BIT = 0x00000800;

// IDirectSound::SetCooperativeLevel.
inline constexpr DWORD DSSCL_NORMAL = 1;
// Levels are plain numbers, not bits: NORMAL | PRIORITY would be 3, which is DSSCL_EXCLUSIVE.
inline constexpr DWORD DSSCL_PRIORITY = 2;
inline constexpr DWORD DSSCL_EXCLUSIVE = 3;
inline constexpr DWORD DSSCL_WRITEPRIMARY = 4;

// IDirectSound speaker configuration.
inline constexpr DWORD DSSPEAKER_HEADPHONE = 1;
// Also plain values: headphone and mono joined with OR would read as DSSPEAKER_QUAD.
inline constexpr DWORD DSSPEAKER_MONO = 2;
inline constexpr DWORD DSSPEAKER_QUAD = 3;
inline constexpr DWORD DSSPEAKER_STEREO = 4;
inline constexpr DWORD DSSPEAKER_SURROUND = 5;

// IDirectSoundBuffer::Play, GetStatus and Lock.
inline constexpr DWORD DSBPLAY_LOOPING = 0x00000001;
inline constexpr DWORD DSBSTATUS_PLAYING = 0x00000001;
inline constexpr DWORD DSBSTATUS_BUFFERLOST = 0x00000002;
// Differs from DSBPLAY_LOOPING (0x01), whose value in a status word means playing. A buffer
// playing in a loop has status 0x01 | 0x04 = 0x05.
inline constexpr DWORD DSBSTATUS_LOOPING = 0x00000004;
inline constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x00000002;

// Volume in hundredths of a decibel, pan from full left to full right, and
// the frequency range a buffer accepts (0 restores the format's own rate).
inline constexpr LONG DSBVOLUME_MIN = -10000;
// The top of the range is zero, so volume can only attenuate: -600 is 6 dB down, about half the
// amplitude, and -10000 is 100 dB down.
inline constexpr LONG DSBVOLUME_MAX = 0;
inline constexpr LONG DSBPAN_LEFT = -10000;
inline constexpr LONG DSBPAN_CENTER = 0;
inline constexpr LONG DSBPAN_RIGHT = 10000;
inline constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
// DSBFREQUENCY_ORIGINAL (0) lies below this minimum, so a range check has to accept zero
// separately.
inline constexpr DWORD DSBFREQUENCY_MIN = 100;
inline constexpr DWORD DSBFREQUENCY_MAX = 100000;

// ---- AVIFile flags and results ----
// AVIFileOpenA modes: both are required (the layer only writes).
inline constexpr UINT OF_WRITE = 0x0001;
// Joined with OF_WRITE this gives 0x1001, the mode AVIFileOpenA needs.
inline constexpr UINT OF_CREATE = 0x1000;

// AVIStreamWrite flags.
inline constexpr DWORD AVIIF_KEYFRAME = 0x00000010;

// AVISTREAMINFOA::dwFlags.
inline constexpr DWORD AVISTREAMINFO_DISABLED = 0x00000001;
inline constexpr DWORD AVISTREAMINFO_FORMATCHANGES = 0x00010000;

inline constexpr HRESULT AVIERR_OK = 0;
// The lower half is 0x4000 plus an error number, here 0x65 or 101. The numbers are not contiguous:
// 0x6D has no name here, so do not derive one code by counting from another.
inline constexpr HRESULT AVIERR_UNSUPPORTED = MakeHresult(0x80044065u);
inline constexpr HRESULT AVIERR_BADFORMAT = MakeHresult(0x80044066u);
inline constexpr HRESULT AVIERR_MEMORY = MakeHresult(0x80044067u);
inline constexpr HRESULT AVIERR_INTERNAL = MakeHresult(0x80044068u);
inline constexpr HRESULT AVIERR_BADFLAGS = MakeHresult(0x80044069u);
inline constexpr HRESULT AVIERR_BADPARAM = MakeHresult(0x8004406Au);
inline constexpr HRESULT AVIERR_BADSIZE = MakeHresult(0x8004406Bu);
inline constexpr HRESULT AVIERR_BADHANDLE = MakeHresult(0x8004406Cu);
inline constexpr HRESULT AVIERR_FILEWRITE = MakeHresult(0x8004406Eu);
inline constexpr HRESULT AVIERR_FILEOPEN = MakeHresult(0x8004406Fu);

// ---- Wave formats ----
inline constexpr WORD WAVE_FORMAT_PCM = 1;

// ---- Window messages ----
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
// In Windows this ends the message loop and is not dispatched to a window procedure.
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
// Carries a character code, while WM_KEYDOWN and WM_KEYUP carry a virtual-key code: typing a
// lower-case a gives key 0x41 but character 0x61.
inline constexpr UINT WM_CHAR = 0x0102;
// Windows leaves the numbers from here to 0x7FFF to the application's own window classes, used as
// WM_USER + n.
inline constexpr UINT WM_USER = 0x0400;

// PeekMessageA.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Virtual-key codes. Letters and digits are their upper-case ASCII codes
// ('A'..'Z' = 0x41..0x5A, '0'..'9' = 0x30..0x39) and have no names.
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_PAUSE = 0x13;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
// Codes outside letters and digits can coincide with unrelated ASCII characters: 0x25 is also '%',
// and VK_F1 (0x70) is also 'p'. Never match them against WM_CHAR values.
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
// Keypad digit n is VK_NUMPAD0 + n, so 9 is 0x69, just before VK_MULTIPLY.
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
inline constexpr UINT VK_F1 = 0x70;  // VK_F1 + n - 1 is Fn, up to F24
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F11 = 0x7A;
inline constexpr UINT VK_F12 = 0x7B;

// GetSystemMetrics.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;

// Window and class styles.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
// An extended style, which Windows takes in a separate argument from WS_POPUP and WS_VISIBLE; do
// not join it with them.
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;

// ShowWindow.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;

// MessageBoxA styles and results.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
// The icon is a field of four bits (mask 0xF0), not separate flags: MB_ICONWARNING (0x30) contains
// the 0x10 of MB_ICONERROR, so mask first and then compare.
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr int IDOK = 1;
// Both results are non-zero, so the answer must be compared with IDOK, not tested as true or
// false.
inline constexpr int IDCANCEL = 2;

// Resource names given by number, as LoadIconA and LoadCursorA take them.
#define MAKEINTRESOURCEA(id) (reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(static_cast<WORD>(id))))
// The macro yields a pointer whose value is the number itself, 0x7F00, not the address of a
// string, so it must never be dereferenced. It stays a macro because reinterpret_cast is not
// allowed in a constant expression.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
// The same number as IDI_APPLICATION: only the call it is passed to, LoadCursorA or LoadIconA,
// decides which kind of resource it names.
#define IDC_ARROW MAKEINTRESOURCEA(32512)

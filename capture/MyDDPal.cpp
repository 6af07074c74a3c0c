/*
 * Wraps a system palette and forwards each interface call to it, while livePalettes records which
 * wrappers exist so that Find can recognise them. Reference counting is left to the wrapped
 * object. SetEntries is the call that does more: its outcome goes to the blank-palette tracker,
 * whose answer decides whether a pending image gets its colours.
 */
#include "capture/MyDDPal.h"

#include "capture/General.h"
#include "capture/frame_capture.h"
#include "capture/live_list.h"
#include "capture/palette_blank.h"

namespace {
constinit LiveList<MyIDirectDrawPalette> livePalettes;
}  // namespace

MyIDirectDrawPalette::MyIDirectDrawPalette(IDirectDrawPalette* system) noexcept
    : wrapped(system),
      serial(NextWrapperSerial()),
      displayName(MakeWrapperName("MyIDirectDrawPalette", serial)) {
  livePalettes.Add(this);
  LogText(displayName.text);
  LogLine(": Stub object created");
}

MyIDirectDrawPalette::~MyIDirectDrawPalette() {
  livePalettes.Remove(this);
  // The tracker is told as well, since it is handed this wrapper's address in SetEntries.
  ForgetPalette(this);
  LogText(displayName.text);
  LogLine(": Stub Destroyed");
}

MyIDirectDrawPalette* MyIDirectDrawPalette::Find(IDirectDrawPalette* palette) noexcept {
  return livePalettes.Find(palette);
}

HRESULT MyIDirectDrawPalette::QueryInterface(REFIID riid, void** object) {
  return wrapped->QueryInterface(riid, object);
}
ULONG MyIDirectDrawPalette::AddRef() { return wrapped->AddRef(); }

ULONG MyIDirectDrawPalette::Release() {
  // The count is fetched first because wrapped is a member and cannot be read after the delete.
  const ULONG left = wrapped->Release();
  delete this;
  return left;
}

HRESULT MyIDirectDrawPalette::GetCaps(LPDWORD caps) { return wrapped->GetCaps(caps); }
HRESULT MyIDirectDrawPalette::GetEntries(DWORD flags, DWORD base, DWORD count, LPPALETTEENTRY entries) {
  return wrapped->GetEntries(flags, base, count, entries);
}
HRESULT MyIDirectDrawPalette::Initialize(LPDIRECTDRAW owner, DWORD flags, LPPALETTEENTRY entries) {
  return wrapped->Initialize(owner, flags, entries);
}

HRESULT MyIDirectDrawPalette::SetEntries(DWORD flags, DWORD start, DWORD count, LPPALETTEENTRY entries) {
  // The system palette is changed first: the tracker needs the result, and ColourPendingImage is
  // handed a palette that has already received the call.
  const HRESULT result = wrapped->SetEntries(flags, start, count, entries);
  if (NotePaletteEntries(this, start, count, entries, result) == PaletteCall::kRestoring) {
    ColourPendingImage(wrapped);
  }
  return result;
}

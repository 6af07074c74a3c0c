#include "capture/MyDDPal.h"

#include "capture/General.h"
#include "capture/frame_capture.h"

namespace {
constinit MyIDirectDrawPalette* live_palettes = nullptr;
}  // namespace

MyIDirectDrawPalette::MyIDirectDrawPalette(IDirectDrawPalette* system) noexcept
    : wrapped(system),
      serial(NextWrapperSerial()),
      displayName(MakeWrapperName("MyIDirectDrawPalette", serial)),
      next_live_(live_palettes) {
  live_palettes = this;
  LogText(displayName.text);
  LogLine(": Stub object created");
}

MyIDirectDrawPalette::~MyIDirectDrawPalette() {
  for (MyIDirectDrawPalette** link = &live_palettes; *link != nullptr; link = &(*link)->next_live_) {
    if (*link == this) {
      *link = next_live_;
      break;
    }
  }
  ForgetCapturePalette(this);
  LogText(displayName.text);
  LogLine(": Stub Destroyed");
}

MyIDirectDrawPalette* MyIDirectDrawPalette::Find(IDirectDrawPalette* palette) noexcept {
  for (MyIDirectDrawPalette* p = live_palettes; p != nullptr; p = p->next_live_) {
    if (p == palette) return p;
  }
  return nullptr;
}

HRESULT MyIDirectDrawPalette::QueryInterface(REFIID riid, void** object) {
  return wrapped->QueryInterface(riid, object);
}
ULONG MyIDirectDrawPalette::AddRef() { return wrapped->AddRef(); }

ULONG MyIDirectDrawPalette::Release() {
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
  const HRESULT result = wrapped->SetEntries(flags, start, count, entries);
  NoteCapturePaletteEntries(this, start, count, entries, result);
  return result;
}

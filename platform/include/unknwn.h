// The base of every interface the platform hands out.
//
// Interfaces are abstract classes of pure virtual methods declared in the
// platform's published slot order, so a class derived from an interface fills
// the same slots. No interface has a virtual destructor (it would add slots):
// the destructors are protected, objects are never deleted through an
// interface pointer, and `Release` runs `delete this` in the most-derived
// class, which should be `final`.
#pragma once

#include "win_types.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
 public:
  // S_OK and a new reference in *object for a supported interface,
  // E_NOINTERFACE and null otherwise.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  // Both return the new reference count; the object is gone when Release returns 0.
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

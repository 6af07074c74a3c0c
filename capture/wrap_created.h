// The common tail of every call that creates a system object the player must
// only see wrapped (the DirectDraw and DirectSound objects, palettes,
// surfaces, sound buffers).
#pragma once

#include <new>

#include <win_types.h>

// `result` is the system call's code and `created` whether it counts as a
// success. On success a new Wrapper(*out, args...) takes over the system
// object's reference and replaces it in *out; otherwise *out is null. When
// the wrapper cannot be allocated the system object is released, *out is
// null and out_of_memory is returned; else `result`. A null `out` is left
// alone.
template <typename Wrapper, typename Interface, typename... Args>
HRESULT WrapCreated(HRESULT result, bool created, Interface** out, HRESULT out_of_memory,
                    const Args&... args) noexcept {
  if (out == nullptr) return result;
  if (!created || *out == nullptr) {
    *out = nullptr;
    return result;
  }
  Wrapper* wrapper = new (std::nothrow) Wrapper(*out, args...);
  if (wrapper == nullptr) {
    (*out)->Release();
    *out = nullptr;
    return out_of_memory;
  }
  *out = wrapper;
  return result;
}

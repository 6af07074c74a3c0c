#include "capture/wrapper_name.h"

#include <cstdio>

#include "capture/General.h"

int32_t NextWrapperSerial() noexcept {
  // Wraps like the signed 32-bit counter it is, without overflowing in C++.
  captureCounters.wrapperSerial =
      static_cast<int32_t>(static_cast<uint32_t>(captureCounters.wrapperSerial) + 1u);
  return captureCounters.wrapperSerial;
}

WrapperName MakeWrapperName(const char* class_name, int32_t serial) noexcept {
  WrapperName name{};
  std::snprintf(name.text, sizeof name.text, "%s(%d)", class_name, static_cast<int>(serial));
  return name;
}

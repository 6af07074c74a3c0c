// Serial numbers and log names shared by the five wrapper classes.
#pragma once

#include <cstdint>

// "<class>(<serial>)", for example "MyIDirectSound(1)". Trivially
// destructible: wrappers may outlive the library's static destructors.
struct WrapperName {
  char text[48];
};

// Counts one more wrapper (wrapperSerial only grows) and returns its serial.
int32_t NextWrapperSerial() noexcept;
WrapperName MakeWrapperName(const char* class_name, int32_t serial) noexcept;

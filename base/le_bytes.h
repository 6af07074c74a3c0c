// Little-endian loads and stores at any alignment. The file formats this
// project reads and writes are little-endian; memcpy keeps unaligned access
// defined, and compilers turn each of these into a single move on x86 and ARM.
// Header-only and dependency-free, so that every library may use it.
#pragma once

#include <cstdint>
#include <cstring>

namespace base {

inline constexpr bool kHostIsLittleEndian =
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    false;
#else
    true;
#endif

inline uint16_t LoadU16Le(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return kHostIsLittleEndian ? v : __builtin_bswap16(v);
}
inline uint32_t LoadU32Le(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return kHostIsLittleEndian ? v : __builtin_bswap32(v);
}
inline uint64_t LoadU64Le(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return kHostIsLittleEndian ? v : __builtin_bswap64(v);
}
inline void StoreU16Le(uint8_t* p, uint16_t v) {
  if (!kHostIsLittleEndian) v = __builtin_bswap16(v);
  std::memcpy(p, &v, sizeof v);
}
inline void StoreU32Le(uint8_t* p, uint32_t v) {
  if (!kHostIsLittleEndian) v = __builtin_bswap32(v);
  std::memcpy(p, &v, sizeof v);
}
inline void StoreU64Le(uint8_t* p, uint64_t v) {
  if (!kHostIsLittleEndian) v = __builtin_bswap64(v);
  std::memcpy(p, &v, sizeof v);
}

}  // namespace base

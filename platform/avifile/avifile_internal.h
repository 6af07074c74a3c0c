// The size at which an AVI file's RIFF part ends: the writer reads it, and
// tests and the benchmark set it through the export from libcinesys.
#pragma once

#include <cstdint>

#include <win_types.h>

// Sets the size at which an AVI file's RIFF part ends and the next one
// begins (1 GiB by default), for files opened afterwards; 0 restores the
// default. Values are clamped to 32 KiB .. 1 GiB. Returns the previous limit.
extern "C" CINESYS_API uint32_t AviSetRiffLimitForTesting(uint32_t bytes) noexcept;

namespace avifile {
// The limit new AVI files use.
uint32_t RiffLimit() noexcept;
}  // namespace avifile

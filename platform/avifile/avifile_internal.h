// The size at which an AVI file's RIFF part ends, and whether AVI files
// write behind the caller: the writer reads them, and tests and the
// benchmark set them through the exports from libcinesys.
#pragma once

#include <cstdint>

#include <win_types.h>

// Sets the size at which an AVI file's RIFF part ends and the next one
// begins (1 GiB by default), for files opened afterwards; 0 restores the
// default. Values are clamped to 32 KiB .. 1 GiB. Returns the previous limit.
extern "C" CINESYS_API uint32_t AviSetRiffLimitForTesting(uint32_t bytes) noexcept;

// Turns write-behind (OutputFile) off (0) or on (1, the default) for AVI
// files opened afterwards, for tests that fill a disk behind the writer's
// back and so need every write in the kernel when its call returns.
// Returns the previous setting.
extern "C" CINESYS_API int AviSetWriteBehindForTesting(int on) noexcept;

namespace avifile {
// The limit new AVI files use.
uint32_t RiffLimit() noexcept;
}  // namespace avifile

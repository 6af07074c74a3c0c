// The program's entry behind `main`: the program-level words (--help,
// --info, --batch ...) or one movie played as the capture library set it up
// at load. Kept out of the executable's own objects, which are built
// position-dependent: data they name (stdio's streams, a sanitizer's flags)
// would be copied into the executable and exported beside the five shared
// variables.
#pragma once

// Returns the process exit code.
int CinerunMain(int argc, char** argv) noexcept;

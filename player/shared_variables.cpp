// The five variables the capture library reads and writes. They are
// constant-initialised so that no dynamic initialiser of this program runs
// after the library's load-time start-up has written movieFileName, and they
// are exported (see exports.list) so that the library binds to these very
// objects, the ones the engine uses.
#include "engine/movie.h"

#define CINERUN_EXPORT __attribute__((visibility("default")))

extern "C" {
CINERUN_EXPORT constinit char movieFileName[256] = {};
CINERUN_EXPORT constinit int32_t frameDroppedFlag = 0;
CINERUN_EXPORT constinit const void* currentSoundData = nullptr;
CINERUN_EXPORT constinit uint32_t framesPlayed = 0;
CINERUN_EXPORT constinit uint32_t framesDropped = 0;
}

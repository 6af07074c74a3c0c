// The five variables the player shares with the capture library, for programs
// that link the engine without the player (tests, benchmarks, fuzz targets, tools).
#include "engine/movie.h"

constinit char movieFileName[256] = {};
constinit int32_t frameDroppedFlag = 0;
constinit const void* currentSoundData = nullptr;
constinit uint32_t framesPlayed = 0;
constinit uint32_t framesDropped = 0;

// Record types of the movie format, shared by the engine that reads movies and
// the builder that writes them for tests, fuzz seeds and sample movies.
#pragma once

#include <cstdint>

enum RecordType : uint8_t {
  kOpEndMovie = 0,
  kOpEndChunk = 1,
  kOpCreateTimer = 2,
  kOpInitSound = 3,
  kOpSyncFrame = 4,
  kOpInitVideo = 5,
  kOpVideo6 = 6,
  kOpShowFrame = 7,
  kOpSoundData = 8,
  kOpSoundSilence = 9,
  kOpSetMode = 10,
  kOpPaletteGradient = 11,
  kOpSetPalette = 12,
  kOpPaletteCompressed = 13,
  kOpAuxData = 14,
  kOpDecodingMap = 15,
  kOpVideo16 = 16,
  kOpVideo17 = 17,
};

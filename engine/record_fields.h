// The fields of each record kind, parsed in one place for every walker of a
// movie (playback, the frame reader). Each parse reads only fields inside the
// record: TakeRecord has checked its MinimumRecordLength.
#pragma once

#include <cstdint>

#include "base/le_bytes.h"
#include "decoders/decoders.h"
#include "engine/movie_file.h"
#include "engine/record_types.h"
#include "sound/sound_stream.h"

namespace engine {

using base::LoadU16Le;
using base::LoadU32Le;

// opCreateTimer: microseconds per tick, ticks per frame.
struct TimerFields {
  uint32_t rate = 0;
  uint32_t subdivision = 0;
};
inline TimerFields ParseTimer(const Record& r) { return {LoadU32Le(r.data), LoadU16Le(r.data + 4)}; }

// opInitSound: version 0 has a 16-bit length and is never compressed.
inline SoundFormat ParseInitSound(const Record& r) {
  const uint16_t flags = LoadU16Le(r.data + 2);
  SoundFormat format;
  format.sample_rate = LoadU16Le(r.data + 4);
  format.buffer_length = r.version == 0 ? LoadU16Le(r.data + 6) : LoadU32Le(r.data + 6);
  format.stereo = (flags & 1) != 0;
  format.sixteen_bit = (flags & 2) != 0;
  format.compressed = r.version >= 1 && (flags & 4) != 0;
  return format;
}

// opInitVideo, with the defaults of the older versions applied: a row
// multiplier of 1 before version 1, 8-bit before version 2.
struct InitVideoFields {
  uint16_t width = 0;  // blocks
  uint16_t height = 0;
  uint16_t row_multiplier = 1;
  uint16_t hi_colour = 0;
};
inline InitVideoFields ParseInitVideo(const Record& r) {
  return {LoadU16Le(r.data), LoadU16Le(r.data + 2), r.version >= 1 ? LoadU16Le(r.data + 4) : uint16_t{1},
          r.version >= 2 ? LoadU16Le(r.data + 6) : uint16_t{0}};
}

// The 14-byte header of opVideo6, opVideo16 and opVideo17, and the block data
// after it, bounded by the record's length.
struct VideoFields {
  uint32_t x = 0, y = 0, w = 0, h = 0;  // blocks
  bool exchange = false;  // exchange the buffers before decoding
  ByteSpan block_data;
};
inline VideoFields ParseVideo(const Record& r) {
  return {LoadU16Le(r.data + 4), LoadU16Le(r.data + 6), LoadU16Le(r.data + 8), LoadU16Le(r.data + 10),
          (LoadU16Le(r.data + 12) & 1) != 0, ByteSpan{r.data + 14, r.length - 14u}};
}

// opShowFrame: flags are 0 before version 1.
struct ShowFrameFields {
  uint32_t palette_first = 0;
  uint32_t palette_count = 0;  // 0: no palette change
  uint32_t flags = 0;  // non-zero: for the software blitter
};
inline ShowFrameFields ParseShowFrame(const Record& r) {
  return {LoadU16Le(r.data), LoadU16Le(r.data + 2), r.version >= 1 ? LoadU16Le(r.data + 4) : 0u};
}

// opSoundData and opSoundSilence; silence has no payload (null data).
struct SoundFields {
  uint32_t stream_mask = 0;
  uint32_t length = 0;  // bytes the record puts into the sound buffer
  ByteSpan payload;
};
inline SoundFields ParseSound(const Record& r) {
  SoundFields s{LoadU16Le(r.data + 2), LoadU16Le(r.data + 4), {}};
  if (r.type == kOpSoundData) s.payload = ByteSpan{r.data + 6, r.length - 6u};
  return s;
}

// opSetMode: the graphics mode number.
inline uint32_t ParseSetMode(const Record& r) { return LoadU16Le(r.data); }

// The blocks a step remembers for its video records: each holds until the
// step's opShowFrame or the end of its chunk.
struct StepData {
  bool has_aux = false;
  ByteSpan aux;  // opAuxData
  bool has_map = false;
  ByteSpan map;  // opDecodingMap

  void TakeAux(const Record& r) {
    has_aux = true;
    aux = ByteSpan{r.data, r.length};
  }
  void TakeMap(const Record& r) {
    has_map = true;
    map = ByteSpan{r.data, r.length};
  }
};

// opEndChunk: the walk goes on at the start of the next chunk with an empty
// step. 0, or -2 when the chunk cannot be read (the file then has none).
inline int32_t EndChunk(MovieFile& file, uint32_t* offset, StepData* step) {
  if (!ReadNextChunk(file)) return kMovieIoError;
  *offset = 0;
  *step = StepData{};
  return kMovieContinue;
}

}  // namespace engine

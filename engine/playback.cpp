// The movie calls: preparing a movie, running its records one frame per step,
// the play-whole-movie loops, pausing, stopping and releasing.
#include "engine/engine_internal.h"

#include "sound/sound_stream.h"

namespace engine {

constinit EngineState state;

namespace {

int32_t Fail(int32_t code) {
  StopMovie();
  return code;
}

int32_t InitSoundRecord(const Record& r) {
  const uint16_t flags = LoadU16(r.data + 2);
  SoundFormat format;
  format.sample_rate = LoadU16(r.data + 4);
  format.buffer_length = r.version == 0 ? LoadU16(r.data + 6) : LoadU32(r.data + 6);
  format.stereo = (flags & 1) != 0;
  format.sixteen_bit = (flags & 2) != 0;
  format.compressed = r.version >= 1 && (flags & 4) != 0;
  return CreateMovieSoundBuffer(state.sound, format) ? kMovieContinue : kMovieSoundError;
}

void SoundRecord(const Record& r) {
  if ((LoadU16(r.data + 2) & state.stream_mask) == 0) return;
  const uint32_t length = LoadU16(r.data + 4);
  if (r.type == kOpSoundData) {
    WriteSoundRecord(r.data + 6, r.length - 6, length);
  } else {
    WriteSoundRecord(nullptr, 0, length);
  }
}

int32_t InitVideoRecord(const Record& r) {
  const uint16_t row_multiplier = r.version >= 1 ? LoadU16(r.data + 4) : 1;
  const uint16_t hi_colour = r.version >= 2 ? LoadU16(r.data + 6) : 0;
  return InitVideo(LoadU16(r.data), LoadU16(r.data + 2), row_multiplier, hi_colour);
}

// This system can switch to no graphics mode.
bool SetGraphicsMode(uint32_t) { return false; }

int32_t SetModeRecord(const Record& r) {
  if (!state.mode_switch_enabled) return kMovieContinue;
  uint32_t mode = LoadU16(r.data);
  if (state.display_mode != 0 && (state.display_mode & 4) == 0) mode |= 0x8000;
  if (mode == state.current_mode) return kMovieContinue;
  if (!SetGraphicsMode(mode)) return kMovieModeError;
  state.current_mode = mode;
  return kMovieContinue;
}

// A palette change is shown black with its frame, then in its real colours, so
// the new colours never meet the old picture; such a frame is never dropped.
void ShowFrameRecord(const Record& r, const StepData& step) {
  framesPlayed += 1;
  const PaletteRange range = ClipPaletteRange(LoadU16(r.data), LoadU16(r.data + 2));
  const uint32_t flags = r.version >= 1 ? LoadU16(r.data + 4) : 0;
  const bool palette_change = range.count != 0 && !step.has_aux;
  CallPalette(palette_change ? kBlackPalette : state.palette, range);
  if (step.has_aux) {
    // A step with opAuxData goes to the auxiliary presentation, which shows
    // nothing in this system; its palette change above still applies.
  } else if (state.clock.late_flag != 0 && range.count == 0) {
    frameDroppedFlag = 1;
    framesDropped += 1;
  } else {
    PresentFrame(state.place_x, state.place_y, flags);
  }
  if (palette_change) CallPalette(state.palette, range);
}

// The idle callback's answer that pauses the movie and asks again.
constexpr int32_t kIdleKeepWaiting = -1;

int32_t CallIdle() { return state.idle ? state.idle() : kMovieContinue; }

int32_t PlayLoop(void* file, int32_t x, int32_t y, uint32_t track, bool stop) {
  int32_t result = PrepMovie(file, x, y, track);
  while (result == kMovieContinue) {
    result = StepMovie();
    if (result != kMovieContinue) break;
    result = CallIdle();
    while (result == kIdleKeepWaiting) {
      PauseMovie();
      result = CallIdle();
    }
  }
  if (stop) StopMovie();
  return result == kMovieEnd ? kMovieContinue : result;
}

}  // namespace
}  // namespace engine

using engine::state;

int32_t PrepMovie(void* file, int32_t x, int32_t y, uint32_t track) MOVIE_NOEXCEPT {
  if (!state.draw) return kMovieNoDirectDraw;
  // A movie still prepared would keep its sound buffer looping.
  StopMovie();
  state.place_x = x;
  state.place_y = y;
  state.stream_mask = 1u << (track % 32);
  state.file.handle = file;
  state.file.chunk = nullptr;
  state.file.resume_offset = 0;
  if (!engine::CheckHeader()) return kMovieInvalid;
  if (!engine::ReadNextChunk()) return kMovieIoError;
  state.prepared = true;
  state.paused = false;
  framesPlayed = 0;
  framesDropped = 0;
  return kMovieContinue;
}

int32_t StepMovie(void) MOVIE_NOEXCEPT {
  using namespace engine;
  if (!state.prepared) return kMovieNotPrepared;
  state.paused = false;  // the next opSyncFrame restarts the sound
  if (!state.file.chunk) return Fail(kMovieIoError);
  StepData step;
  uint32_t offset = state.file.resume_offset;
  for (;;) {
    Record r;
    if (!TakeRecord(&offset, &r)) return Fail(kMovieInvalid);
    int32_t result = kMovieContinue;
    switch (r.type) {
      case kOpEndMovie: return kMovieEnd;
      case kOpEndChunk:
        if (!ReadNextChunk()) return Fail(kMovieIoError);
        offset = 0;
        step = StepData{};
        break;
      case kOpCreateTimer: result = CreateTimer(LoadU32(r.data), LoadU16(r.data + 4)); break;
      case kOpInitSound: result = InitSoundRecord(r); break;
      case kOpSyncFrame: SyncFrame(); break;
      case kOpInitVideo: result = InitVideoRecord(r); break;
      case kOpVideo6: result = Video6(r); break;
      case kOpShowFrame:
        ShowFrameRecord(r, step);
        state.file.resume_offset = offset;
        return kMovieContinue;
      case kOpSoundData:
      case kOpSoundSilence: SoundRecord(r); break;
      case kOpSetMode: result = SetModeRecord(r); break;
      case kOpPaletteGradient: PaletteGradient(r.data); break;
      case kOpSetPalette: SetPalette(r.data, r.length); break;
      case kOpPaletteCompressed: PaletteCompressed(r.data, r.length); break;
      case kOpAuxData:
        step.has_aux = true;
        step.aux = ByteSpan{r.data, r.length};
        break;
      case kOpDecodingMap:
        step.has_map = true;
        step.map = ByteSpan{r.data, r.length};
        break;
      case kOpVideo16: result = Video16(r, step); break;
      case kOpVideo17: result = Video17(r, step, state.display_mode); break;
      default: break;  // no meaning
    }
    if (result != kMovieContinue) return Fail(result);
  }
}

int32_t PlayMovie(void* file, int32_t x, int32_t y, uint32_t track) MOVIE_NOEXCEPT {
  return engine::PlayLoop(file, x, y, track, true);
}

int32_t PlayMovieNoStop(void* file, int32_t x, int32_t y, uint32_t track) MOVIE_NOEXCEPT {
  return engine::PlayLoop(file, x, y, track, false);
}

int32_t PauseMovie(void) MOVIE_NOEXCEPT {
  if (!state.paused) {
    PauseSound();
    state.paused = true;
  }
  engine::HoldClock();
  return kMovieContinue;
}

void StopMovie(void) MOVIE_NOEXCEPT {
  if (!state.prepared) return;
  engine::HoldClock();
  engine::StopClock();
  StopAndReleaseSound();
  state.prepared = false;
}

void ReleaseMovie(void) MOVIE_NOEXCEPT {
  StopMovie();
  engine::ReleaseIoBuffer();
  engine::ReleaseVideoBuffers();
}

void ResetMovieEngine() noexcept {
  ReleaseMovie();
  ResetSoundState();
  state = engine::EngineState{};
  frameDroppedFlag = 0;
  framesPlayed = 0;
  framesDropped = 0;
}

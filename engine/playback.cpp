// The movie calls: preparing a movie, running its records one frame per step,
// the play-whole-movie loops, pausing, stopping and releasing.
#include "engine/movie.h"

#include "engine/engine_state.h"
#include "engine/palette.h"
#include "engine/record_fields.h"
#include "sound/sound_stream.h"

namespace engine {

constinit EngineState state;

namespace {

int32_t Fail(int32_t code) {
  StopMovie();
  return code;
}

int32_t TimerRecord(const Record& r) {
  const TimerFields timer = ParseTimer(r);
  return CreateTimer(timer.rate, timer.subdivision);
}

int32_t InitSoundRecord(const Record& r) {
  return CreateMovieSoundBuffer(state.movie.sound, state.sound, ParseInitSound(r)) ? kMovieContinue
                                                                                    : kMovieSoundError;
}

void SoundRecord(const Record& r) {
  const SoundFields fields = ParseSound(r);
  if ((fields.stream_mask & state.stream_mask) == 0) return;
  SoundStream& sound = state.movie.sound;
  const SoundWrite write = WriteSoundRecord(sound, fields.payload.data, fields.payload.size, fields.length);
  // Published before the unlock: the capture library reads it there.
  currentSoundData = write.sound_data;
  FinishSoundWrite(sound, write);
}

// This system can switch to no graphics mode.
bool SetGraphicsMode(uint32_t) { return false; }

int32_t SetModeRecord(const Record& r) {
  if (!state.mode_switch_enabled) return kMovieContinue;
  uint32_t mode = ParseSetMode(r);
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
  const ShowFrameFields fields = ParseShowFrame(r);
  const PaletteRange range = ClipPaletteRange(fields.palette_first, fields.palette_count);
  const bool palette_change = range.count != 0 && !step.has_aux;
  CallPalette(palette_change ? kBlackPalette : state.palette, range);
  if (step.has_aux) {
    // A step with opAuxData goes to the auxiliary presentation, which shows
    // nothing in this system; its palette change above still applies.
  } else if (state.clock.late_flag != 0 && range.count == 0) {
    frameDroppedFlag = 1;
    framesDropped += 1;
  } else {
    PresentFrame(state.movie, state.place_x, state.place_y, fields.flags);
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
  engine::MovieFile& movie_file = state.movie.file;
  movie_file.handle = file;
  movie_file.chunk = nullptr;
  movie_file.resume_offset = 0;
  if (!engine::CheckHeader(movie_file)) return kMovieInvalid;
  if (!engine::ReadNextChunk(movie_file)) return kMovieIoError;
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
  Movie& movie = state.movie;
  if (!movie.file.chunk) return Fail(kMovieIoError);
  StepData step;
  uint32_t offset = movie.file.resume_offset;
  for (;;) {
    Record r;
    if (!TakeRecord(movie.file, &offset, &r)) return Fail(kMovieInvalid);
    int32_t result = kMovieContinue;
    switch (r.type) {
      case kOpEndMovie: return kMovieEnd;
      case kOpEndChunk: result = EndChunk(movie.file, &offset, &step); break;
      case kOpCreateTimer: result = TimerRecord(r); break;
      case kOpInitSound: result = InitSoundRecord(r); break;
      case kOpSyncFrame: SyncFrame(movie.sound); break;
      case kOpInitVideo: result = InitVideo(movie.video, ParseInitVideo(r)); break;
      case kOpVideo6: result = Video6(movie, r); break;
      case kOpShowFrame:
        ShowFrameRecord(r, step);
        movie.file.resume_offset = offset;
        return kMovieContinue;
      case kOpSoundData:
      case kOpSoundSilence: SoundRecord(r); break;
      case kOpSetMode: result = SetModeRecord(r); break;
      case kOpPaletteGradient: PaletteGradient(r.data); break;
      case kOpSetPalette: SetPalette(r.data, r.length); break;
      case kOpPaletteCompressed: PaletteCompressed(r.data, r.length); break;
      case kOpAuxData: step.TakeAux(r); break;
      case kOpDecodingMap: step.TakeMap(r); break;
      case kOpVideo16: result = Video16(movie, r, step); break;
      case kOpVideo17: result = Video17(movie, r, step, state.display_mode); break;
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
    PauseSound(state.movie.sound);
    state.paused = true;
  }
  engine::HoldClock();
  return kMovieContinue;
}

void StopMovie(void) MOVIE_NOEXCEPT {
  if (!state.prepared) return;
  engine::HoldClock();
  engine::StopClock();
  StopAndReleaseSound(state.movie.sound);
  state.prepared = false;
}

void ReleaseMovie(void) MOVIE_NOEXCEPT {
  StopMovie();
  engine::ReleaseIoBuffer(state.movie.file);
  engine::ReleaseVideoBuffers(state.movie.video);
}

void ResetMovieEngine() noexcept {
  ReleaseMovie();
  StopAndReleaseSound(state.movie.sound);
  state = engine::EngineState{};
  currentSoundData = nullptr;
  frameDroppedFlag = 0;
  framesPlayed = 0;
  framesDropped = 0;
}

// Exports of the single-sample player and the player family's stubs.
#include "api/barrier.h"
#include "output/sample_player.h"

using namespace qpz;
using qpz::api::Barrier;
using qpz::api::Guard;

extern "C" {

QPZ_API(int32_t) RWaveLaden(const char* fileName, int32_t mode, intptr_t file, int32_t offset, int32_t length) {
  return Barrier(1, [&] { return LoadSample(fileName, mode, file, offset, length); });
}
QPZ_API(int32_t) RWaveStop(void) {
  return Barrier(0, [] { return StopSample(); });
}
QPZ_API(int32_t) RWaveGetTime(void) {
  return Barrier(0, [] { return SampleTime(); });
}
// The host's argument is unnamed and dropped, so RWaveTransfer(0) and RWaveTransfer(5) make the
// same SampleTransfer call.
QPZ_API(int32_t) RWaveTransfer(int32_t) {
  return Barrier(0, [] { return SampleTransfer(); });
}

// Kept for the host: they do nothing.
QPZ_API(int32_t) RRecoSave(int32_t) { return 0; }
// The answer is taken from Status() at the moment of the call instead of being a constant, and no
// playback is requested here.
QPZ_API(int32_t) RWavePlay(void) { return Status(); }
QPZ_API(int32_t) RWaveRec(int32_t) { return Status(); }
QPZ_API(int32_t) RWaveSave(void) { return 1; }
QPZ_API(int32_t) RWaveFilter(int32_t) { return 1; }
QPZ_API(int32_t) RWaveTakt(void) { return 1; }
// Answers 0 for every argument, while RWaveSetInfo beside it answers 1, so a host that tests the
// result sees the two differently.
QPZ_API(int32_t) RWaveGetInfo(int32_t) { return 0; }
QPZ_API(int32_t) RWaveSetInfo(int32_t) { return 1; }
QPZ_API(int32_t) RMenu(void) { return 1; }
QPZ_API(int32_t) AVbInfoCall(int32_t) { return 1; }

}  // extern "C"

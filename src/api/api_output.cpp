// Exports of the sound output: the device and voices, the master fader and
// pitch, pause and resume, the play position and the streaming pass.
#include "api/barrier.h"
#include "output/streaming.h"
#include "output/voice_controls.h"
#include "output/voices.h"

using namespace qpz;
using qpz::api::Barrier;
using qpz::api::Guard;

extern "C" {

QPZ_API(int32_t) DStart(int32_t slot) {
  return Guard([&] { return DStartImpl(slot); });
}
QPZ_API(int32_t) DCloseAll(void) {
  return Barrier(0, [] { return CloseAllVoices(); });
}
QPZ_API(int32_t) ADSoff(void) {
  return Barrier(1, [] {
    CloseAllVoices();
    return 1;
  });
}
QPZ_API(int32_t) ASetFader(int32_t, int32_t fader) {
  return Barrier(1, [&] { return ASetFaderImpl(fader); });
}
QPZ_API(int32_t) ASetPitch(int32_t pitch) {
  return Barrier(1, [&] { return ASetPitchImpl(pitch); });
}
QPZ_API(int32_t) DGetZeit(int32_t slot) {
  return Barrier(0, [&] { return DGetZeitImpl(slot); });
}
QPZ_API(int32_t) RWavePause1(void) {
  return Barrier(1, [] { return PauseAllVoices(); });
}
QPZ_API(int32_t) RWavePause2(void) {
  return Barrier(1, [] { return ResumeAllVoices(); });
}
QPZ_API(int32_t) DPlayUpdate(void) {
  return Barrier(1, [] { return DPlayUpdatePass(); });
}

}  // extern "C"

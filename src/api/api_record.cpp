// Exports of the recording, the output device probe and volume, and the
// mixer input lines.
#include "api/barrier.h"
#include "record/device_volume.h"
#include "record/mixer_lines.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

// The device probe and the mixer work with or without the engine.
QPZ_API(int32_t) ADevice(int32_t) {
  return Barrier(0, [] { return ADeviceImpl(); });
}
QPZ_API(int32_t) ALautSet(int32_t volume) {
  return Barrier(0, [&] { return ALautSetImpl(volume); });
}
QPZ_API(int32_t) ALautGet(int32_t) {
  return Barrier(1, [] { return ALautGetImpl(); });
}
QPZ_API(int32_t) AGetInput(void) {
  return Barrier(1, [] { return AGetInputImpl(); });
}
QPZ_API(int32_t) ARecInput(int32_t level) {
  return Barrier(0, [&] { return ARecInputImpl(level); });
}
// The microphone is the only recording source the engine chooses.
QPZ_API(int32_t) ASelectMic(void) { return 0; }

}  // extern "C"

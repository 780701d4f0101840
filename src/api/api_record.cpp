// Exports of the recording, the output device probe and volume, and the
// mixer input lines.
#include "api/barrier.h"
#include "record/device_volume.h"
#include "record/mixer_lines.h"
#include "record/recording.h"

using namespace qpz;
using qpz::api::Barrier;
using qpz::api::Guard;

extern "C" {

QPZ_API(int32_t) ARecTest(const char* fileName) {
  return Barrier(0, [&] { return ARecTestImpl(fileName); });
}
QPZ_API(int32_t) ARecDuplex(int32_t) {
  return Guard([] { return ARecDuplexImpl(); });
}
QPZ_API(int32_t) ARecInit(int32_t) {
  return Guard([] { return ARecInitImpl(); });
}
QPZ_API(int32_t) ARecStart(void) {
  return Guard([] { return ARecStartImpl(); });
}
QPZ_API(int32_t) ARecTimer(void) {
  return Guard([] { return ARecTimerImpl(); });
}
QPZ_API(int32_t) ARecStop(void) {
  return Guard([] { return ARecStopImpl(); });
}
QPZ_API(int32_t) ARecPlay(void) {
  return Barrier(0, [] { return ARecPlayImpl(); });
}
QPZ_API(int32_t) ARecPegel(int32_t which) {
  return Barrier(0, [&] { return ARecPegelImpl(which); });
}
// Kept for the host's menu: it names nothing.
QPZ_API(int32_t) RGetName(int32_t, int32_t) { return 1; }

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

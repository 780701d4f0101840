// Exports of the play queue, the track pans and the host parameter table.
#include "api/barrier.h"
#include "engine/play_queue.h"

using namespace qpz;
using qpz::api::Barrier;
using qpz::api::Guard;

extern "C" {

// All twelve arguments reach QueueRequest in the order given here, so a change to either signature
// must keep both in step.
QPZ_API(int32_t) APlay(int32_t sampleId, intptr_t handle1, intptr_t handle2, int32_t regionSize,
                       int32_t fileOffset, intptr_t kindRef, const char* fileName, int32_t track,
                       int32_t start, int32_t length, int32_t offset, int32_t volume) {
  return Barrier(0, [&] {
    return QueueRequest(sampleId, handle1, handle2, regionSize, fileOffset, kindRef, fileName, track, start,
                        length, offset, volume);
  });
}
QPZ_API(int32_t) PPlay(const char* fileName, int32_t track, int32_t start, int32_t length, int32_t offset,
                       int32_t volume) {
  return Barrier(0, [&] { return QueueNamedFile(fileName, track, start, length, offset, volume); });
}
QPZ_API(int32_t) AMitte(int32_t track, int32_t value) {
  return Barrier(0, [&] { return SetTrackPan(track, value); });
}
// Guard, unlike the fixed 0 of the neighbouring exports: a set that throws answers with the status
// word.
QPZ_API(int32_t) RWaveParam(int32_t index, int32_t value) {
  return Guard([&] { return SetHostParam(index, value); });
}
// A throw also reads as 0, so the host cannot tell it from a genuine result of 0.
QPZ_API(int32_t) RGetParam(int32_t index) {
  return Barrier(0, [&] { return GetHostResult(index); });
}

}  // extern "C"

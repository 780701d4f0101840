// Exports of the sample files the host draws and the players use: the
// sample preparation and the waveform overview.
#include "api/barrier.h"
#include "output/sample_preparation.h"
#include "output/waveform.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

QPZ_API(int32_t) RWavToTemp(const char* source, const char* destination, int32_t target, intptr_t file,
                            int32_t offset, int32_t length, int32_t fade) {
  return Barrier(1, [&] { return PrepareSample(source, destination, target, file, offset, length, fade); });
}

QPZ_API(int32_t) AWelle(const char* fileName, int32_t columns, int16_t* result) {
  return Barrier(1, [&] { return WaveOverview(fileName, columns, result); });
}
QPZ_API(int32_t) AWellePos(int32_t) { return 0; }

}  // extern "C"

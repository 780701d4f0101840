// Exports of the sample files the host draws and the players use: the
// waveform overview.
#include "api/barrier.h"
#include "output/waveform.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

QPZ_API(int32_t) AWelle(const char* fileName, int32_t columns, int16_t* result) {
  return Barrier(1, [&] { return WaveOverview(fileName, columns, result); });
}
QPZ_API(int32_t) AWellePos(int32_t) { return 0; }

}  // extern "C"

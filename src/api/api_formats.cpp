// Exports of the sample file formats: the duration queries and the converter.
#include "api/barrier.h"
#include "formats/converter.h"
#include "formats/wave_duration.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

QPZ_API(int32_t) AWaveDauer(const char* fileName) {
  return Barrier(0, [&] { return WaveDurationOfFile(fileName); });
}
QPZ_API(int32_t) BWaveDauer(intptr_t file, int32_t offset, int32_t fileLength) {
  return Barrier(fileLength, [&] { return WaveDurationAt(file, offset, fileLength); });
}
QPZ_API(int32_t) W2P(const char* wavName, const char* compressedName) {
  return Barrier(1, [&] { return ConvertWavToCompressed(wavName, compressedName); });
}

}  // extern "C"

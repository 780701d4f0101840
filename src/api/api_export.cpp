// Exports of the mix export and the picture positions.
#include "api/barrier.h"
#include "engine/mix_export.h"

using namespace qpz;
using qpz::api::Guard;

extern "C" {

QPZ_API(int32_t) AExport(const char* fileName, int32_t length) {
  return Guard([&] { return MixExport(fileName, length); });
}
// Picture positions of the host: taken and ignored.
QPZ_API(int32_t) ABilder(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
QPZ_API(int32_t) ABildpos(int32_t) { return 0; }

}  // extern "C"

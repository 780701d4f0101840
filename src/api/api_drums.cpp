// Exports of the drum machine's keyword interface.
#include "api/barrier.h"
#include "effects/drum_keywords.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

QPZ_API(int32_t) RDrum(const char* keyword, intptr_t value, int32_t index) {
  return Barrier(0, [&] { return DrumKeyword(keyword, value, index); });
}
QPZ_API(int32_t) RpDrum(const char* keyword, intptr_t value, int32_t index) {
  return RDrum(keyword, value, index);
}

}  // extern "C"

// The effect keyword export.
#include "api/barrier.h"
#include "effects/effect_keywords.h"

using namespace qpz;
using qpz::api::Barrier;

extern "C" {

QPZ_API(intptr_t) REffekt(const char* keyword, int32_t value) {
  return Barrier(intptr_t{0}, [&] { return REffektImpl(keyword, value); });
}

}  // extern "C"

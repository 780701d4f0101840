// The time-stretching export.
#include "api/barrier.h"
#include "stretch/sample_stretcher.h"

using qpz::api::Barrier;

extern "C" {

// A run that throws reports -1 to the host; an ordinary return passes Run's own result through
// unchanged.
QPZ_API(int32_t) Stretcher(const char* inputName, const char* outputName, float ratio, const char* segmentName) {
  return Barrier(-1, [&] { return qpz::stretch::TheStretcher().Run(inputName, outputName, ratio, segmentName); });
}

}  // extern "C"

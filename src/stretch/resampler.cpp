// The plain linear resampler: changes length and pitch together.
#include <cmath>

#include "stretch/stretch_core.h"

namespace qpz::stretch {

void StretchCore::Resample(int32_t n) {
  if (n > outputCapacity_) n = outputCapacity_;
  if (output_ == nullptr || n <= 0) return;
  const float step = 1.0f / ratio_;
  const int64_t lastIndex = static_cast<int64_t>(inputSamples_) - 1;
  const int16_t last = static_cast<int16_t>(In(lastIndex));
  int64_t i = 0;
  float f = 0.0f;
  int32_t j = 0;
  for (; j < n && i < lastIndex; ++j) {
    output_[j] = static_cast<int16_t>(static_cast<float>(input_[i]) * (1.0f - f) +
                                      static_cast<float>(input_[i + 1]) * f);
    f += step;
    if (!(f < 1.0f)) {
      // The same as subtracting 1 while f >= 1, without looping over huge steps.
      if (!std::isfinite(f) || f >= static_cast<float>(lastIndex)) {
        ++j;
        break;
      }
      const float whole = std::floor(f);
      f -= whole;
      i += static_cast<int64_t>(whole);
    }
  }
  // Past the last input sample its value is repeated.
  for (; j < n; ++j) output_[j] = last;
}

}  // namespace qpz::stretch

// The pitch-period tracker: the period at a point is the lag of the deepest
// local minimum of the squared-difference function over a window of 0.4
// periods; the input is cut into such periods one after another.
#include <algorithm>
#include <cstdlib>

#include "stretch/period_sums.h"
#include "stretch/stretch_core.h"

namespace qpz::stretch {

void DifferenceSumsPlain(const float* x, int32_t w, int32_t m, float* d) {
  d[m] = SingleTermSum(x, w, m);
  d[m + 1] = SingleTermSum(x, w, m + 1);
  for (int32_t lag = m + 2; lag <= kMaxLag; ++lag) d[lag] = PairTermSum(x, w, lag);
}

int32_t EstimatePeriodWith(DifferenceSums sums, int32_t previous, int32_t i0, const float* x) {
  const int32_t w = (4 * previous + 5) / 10;
  const int32_t m = std::max(46, (previous + 1) / 2);
  if (m + 2 > kMaxLag) return -m;
  float d[kMaxLag + 1];
  sums(x + i0, w, m, d);
  float threshold = static_cast<float>(5 * w);
  int32_t best = 0;
  ScanCandidates(d, m + 2, kMaxLag + 1, &threshold, &best);
  return best != 0 ? best : -m;
}

int32_t StretchCore::EstimatePeriod(int32_t previous, int32_t i0, const float* x) {
  return EstimatePeriodFast(previous, i0, x);
}

int32_t StretchCore::NextPeriod(int32_t previous, int32_t i, const float* x) const {
  const int32_t p = EstimatePeriod(previous, i, x);
  const int32_t remaining = inputSamples_ - i;
  if (std::abs(p) >= remaining) return p < 0 ? -remaining : remaining;
  return p;
}

bool StretchCore::SameSearch(int32_t previous, int32_t other) {
  return (4 * previous + 5) / 10 == (4 * other + 5) / 10 &&
         std::max(46, (previous + 1) / 2) == std::max(46, (other + 1) / 2);
}

std::vector<int16_t> StretchCore::BuildPeriods(const float* x) const {
  std::vector<int16_t> periods;
  periods.reserve(static_cast<size_t>(inputSamples_ / 100 + 1));
  int32_t i = 0;
  int32_t previous = 400;
  while (i < inputSamples_) {
    const int32_t p = NextPeriod(previous, i, x);
    periods.push_back(static_cast<int16_t>(p));
    i += std::abs(p);
    if (p > 0) previous = p;
  }
  return periods;
}

}  // namespace qpz::stretch

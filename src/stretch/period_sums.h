// The difference sums of the period search, in a plain reference form and a
// vectorised form that gives bit-identical results (each lag's sum is added
// up in the same order; the vectorised form works on several lags at once).
#pragma once
#include <cstdint>

namespace qpz::stretch {

// Fills d[m .. kMaxLag] for the window of w samples at x:
//   d[m], d[m + 1]: sum over k = 0 .. w - 2 of (x[k] - x[k + lag])^2;
//   d[L], L >= m + 2: sum over pairs k = 0, 2, ... while k < w of
//     (x[k] - x[L + k])^2 + (x[k + 1] - x[L + k + 1])^2.
// d holds kMaxLag + 1 floats; x is readable up to x[kMaxLag + w + 1]. Needs
// m + 1 <= kMaxLag.
using DifferenceSums = void (*)(const float* x, int32_t w, int32_t m, float* d);

// One lag of the plain form: single terms over k = 0 .. w - 2.
inline float SingleTermSum(const float* x, int32_t w, int32_t lag) {
  float sum = 0.0f;
  for (int32_t k = 0; k <= w - 2; ++k) {
    const float diff = x[k] - x[k + lag];
    sum += diff * diff;
  }
  return sum;
}

// One lag of the plain form: pairs of terms while k < w.
inline float PairTermSum(const float* x, int32_t w, int32_t lag) {
  float sum = 0.0f;
  for (int32_t k = 0; k < w; k += 2) {
    const float d0 = x[k] - x[lag + k];
    const float d1 = x[k + 1] - x[lag + k + 1];
    sum += d0 * d0 + d1 * d1;
  }
  return sum;
}

void DifferenceSumsPlain(const float* x, int32_t w, int32_t m, float* d);
// The vectorised sums, every one of them (for comparing with the plain form).
void DifferenceSumsFast(const float* x, int32_t w, int32_t m, float* d);

// Examines the candidates lag - 1 for lag in [from, to) as the period search
// does: the deepest local minimum below the threshold wins.
inline void ScanCandidates(const float* d, int32_t from, int32_t to, float* threshold, int32_t* best) {
  for (int32_t lag = from; lag < to; ++lag) {
    if (d[lag - 2] >= d[lag - 1] && d[lag - 1] <= d[lag] && d[lag - 1] < *threshold) {
      *threshold = d[lag - 1];
      *best = lag - 1;
    }
  }
}

// The same rule as a running choice: the smallest value among the candidates
// seen, the lowest lag among equal ones (which is what the scan from the
// lowest lag on chooses), whatever order the lags are seen in.
inline void ChooseCandidates(const float* d, int32_t from, int32_t to, float* bestValue, int32_t* best) {
  for (int32_t lag = from; lag < to; ++lag) {
    const float v = d[lag - 1];
    if (d[lag - 2] >= v && v <= d[lag] && (v < *bestValue || (v == *bestValue && lag - 1 < *best))) {
      *bestValue = v;
      *best = lag - 1;
    }
  }
}

// The period search of StretchCore::EstimatePeriod over all sums of a kernel.
int32_t EstimatePeriodWith(DifferenceSums sums, int32_t previous, int32_t i0, const float* x);

// The same search, vectorised, that stops adding up a group of lags once all
// of their partial sums reach the threshold in force: such a lag can neither
// win nor change whether a neighbour is a winning minimum (terms are never
// negative, so a partial sum only grows). Its result equals the plain one.
int32_t EstimatePeriodFast(int32_t previous, int32_t i0, const float* x);

}  // namespace qpz::stretch

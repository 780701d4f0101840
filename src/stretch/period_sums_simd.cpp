// The difference sums over several lags at once (with AVX-512, AVX2 or SSE2,
// as the processor has them). Every vector lane holds the sum of one lag and
// adds its terms in the same order as the plain form, so the sums are
// bit-identical; only the lags are processed side by side.
#include <algorithm>
#include <cstring>
#include <limits>

#include "stretch/period_sums.h"
#include "stretch/stretch_core.h"

namespace qpz::stretch {
namespace {

constexpr float kNoThreshold = std::numeric_limits<float>::infinity();
// Pairs of terms added between two looks at the threshold.
constexpr int32_t kPairsPerLook = 8;

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define QPZ_PERIOD_VECTORS 1

// Pair sums of the lags [lag, lag + kLanes * kVectors). The vectors' additions
// overlap. When every partial sum has passed `giveUp` the lags are given up
// and their sums set to infinity.
template <typename V, int kLanes, int kVectors>
__attribute__((always_inline)) inline void PairSums(const float* x, int32_t w, int32_t lag, float giveUp, float* d) {
  V sum[kVectors];
  for (int b = 0; b < kVectors; ++b) sum[b] = V{};
  for (int32_t k = 0; k < w;) {
    const int32_t stop = std::min(w, k + 2 * kPairsPerLook);
    for (; k < stop; k += 2) {
      const float a0 = x[k];
      const float a1 = x[k + 1];
      for (int b = 0; b < kVectors; ++b) {
        V y0, y1;
        std::memcpy(&y0, x + lag + b * kLanes + k, sizeof(V));
        std::memcpy(&y1, x + lag + b * kLanes + k + 1, sizeof(V));
        const V d0 = a0 - y0;
        const V d1 = a1 - y1;
        sum[b] = sum[b] + (d0 * d0 + d1 * d1);
      }
    }
    // All lanes past giveUp: the lane-wise minimum of the vectors is.
    V low = sum[0];
    for (int b = 1; b < kVectors; ++b) low = low < sum[b] ? low : sum[b];
    const auto passed = low > giveUp;
    uint64_t words[sizeof(passed) / 8];
    std::memcpy(words, &passed, sizeof(passed));
    uint64_t all = ~uint64_t{0};
    for (uint64_t word : words) all &= word;
    const bool allPassed = all == ~uint64_t{0};
    if (allPassed) {
      std::fill(d + lag, d + lag + kLanes * kVectors, kNoThreshold);
      return;
    }
  }
  std::memcpy(d + lag, sum, sizeof(sum));
}

// d[m] and d[m + 1] of the plain form, in one loop: each sum adds its terms
// in the plain order, and the two chains of additions overlap.
__attribute__((always_inline)) inline void SingleTermSums(const float* x, int32_t w, int32_t m, float* d) {
  float first = 0.0f;
  float second = 0.0f;
  for (int32_t k = 0; k <= w - 2; ++k) {
    const float a = x[k] - x[k + m];
    const float b = x[k] - x[k + m + 1];
    first += a * a;
    second += b * b;
  }
  d[m] = first;
  d[m + 1] = second;
}

// True when all `count` values at v lie above `bound`: none of them can be
// chosen as a candidate then (a candidate must lie below the best known
// value, or equal it at a lower lag).
template <typename V, int kLanes>
__attribute__((always_inline)) inline bool AllAbove(const float* v, int32_t count, float bound) {
  int32_t k = 0;
  for (; k + kLanes <= count; k += kLanes) {
    V y;
    std::memcpy(&y, v + k, sizeof(V));
    const auto above = y > bound;
    uint64_t words[sizeof(above) / 8];
    std::memcpy(words, &above, sizeof(above));
    for (uint64_t word : words) {
      if (word != ~uint64_t{0}) return false;
    }
  }
  for (; k < count; ++k) {
    if (!(v[k] > bound)) return false;
  }
  return true;
}

// The search over the lags from m + 2 on, group by group: returns the
// winning lag, or 0. A group is given up once all its partial sums exceed
// the best local minimum known so far: such lags cannot win, and an infinite
// sum in their place makes no neighbour a winner either (a neighbour that
// only looks like a minimum then lies above that known one). Known minima
// come from lags whose three sums are exact, so the choice is the plain
// one. The first is sought around the previous period, where the deepest
// minimum usually lies. Without pruning every sum is kept in d.
template <typename V, int kLanes>
__attribute__((always_inline)) inline int32_t Search(const float* x, int32_t w, int32_t m, int32_t previous,
                                                      bool prune, float* d) {
  constexpr int kVectors = 16 / kLanes > 1 ? 16 / kLanes : 2;
  constexpr int kGroup = kLanes * kVectors;
  SingleTermSums(x, w, m, d);
  float bestValue = static_cast<float>(5 * w);
  int32_t best = 0;
  if (prune && m + 2 + kGroup <= kMaxLag + 1) {
    const int32_t seed = std::clamp(previous - kGroup / 2, m + 2, kMaxLag + 1 - kGroup);
    PairSums<V, kLanes, kVectors>(x, w, seed, kNoThreshold, d);
    ChooseCandidates(d, seed + 2, seed + kGroup, &bestValue, &best);
  }
  for (int32_t lag = m + 2; lag <= kMaxLag;) {
    const float giveUp = prune ? bestValue : kNoThreshold;
    int32_t end;
    if (lag + kGroup <= kMaxLag + 1) {
      PairSums<V, kLanes, kVectors>(x, w, lag, giveUp, d);
      end = lag + kGroup;
    } else if (lag + kLanes <= kMaxLag + 1) {
      PairSums<V, kLanes, 1>(x, w, lag, giveUp, d);
      end = lag + kLanes;
    } else {
      d[lag] = PairTermSum(x, w, lag);
      end = lag + 1;
    }
    if (!AllAbove<V, kLanes>(d + lag - 1, end - lag, bestValue)) ChooseCandidates(d, lag, end, &bestValue, &best);
    lag = end;
  }
  return best;
}

typedef float V16 __attribute__((vector_size(64)));
typedef float V8 __attribute__((vector_size(32)));
typedef float V4 __attribute__((vector_size(16)));

__attribute__((target("avx512f"))) int32_t SearchAvx512(const float* x, int32_t w, int32_t m, int32_t previous,
                                                       bool prune, float* d) {
  return Search<V16, 16>(x, w, m, previous, prune, d);
}
__attribute__((target("avx2"))) int32_t SearchAvx2(const float* x, int32_t w, int32_t m, int32_t previous,
                                                   bool prune, float* d) {
  return Search<V8, 8>(x, w, m, previous, prune, d);
}
__attribute__((target("sse2"))) int32_t SearchSse2(const float* x, int32_t w, int32_t m, int32_t previous,
                                                  bool prune, float* d) {
  return Search<V4, 4>(x, w, m, previous, prune, d);
}
#endif

// Fills d[m .. kMaxLag] (given-up lags hold infinity when pruning) and
// returns the winning lag, or 0.
using SearchKernel = int32_t (*)(const float* x, int32_t w, int32_t m, int32_t previous, bool prune, float* d);

int32_t SearchPlain(const float* x, int32_t w, int32_t m, int32_t, bool, float* d) {
  DifferenceSumsPlain(x, w, m, d);
  float threshold = static_cast<float>(5 * w);
  int32_t best = 0;
  ScanCandidates(d, m + 2, kMaxLag + 1, &threshold, &best);
  return best;
}

SearchKernel Choose() {
#ifdef QPZ_PERIOD_VECTORS
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return SearchAvx512;
  if (__builtin_cpu_supports("avx2")) return SearchAvx2;
  if (__builtin_cpu_supports("sse2")) return SearchSse2;
#endif
  return SearchPlain;
}

SearchKernel Kernel() {
  static const SearchKernel chosen = Choose();
  return chosen;
}

}  // namespace

void DifferenceSumsFast(const float* x, int32_t w, int32_t m, float* d) { Kernel()(x, w, m, 0, false, d); }

int32_t EstimatePeriodFast(int32_t previous, int32_t i0, const float* x) {
  const int32_t w = (4 * previous + 5) / 10;
  const int32_t m = std::max(46, (previous + 1) / 2);
  if (m + 2 > kMaxLag) return -m;
  float d[kMaxLag + 1];
  const int32_t best = Kernel()(x + i0, w, m, previous, true, d);
  return best != 0 ? best : -m;
}

}  // namespace qpz::stretch

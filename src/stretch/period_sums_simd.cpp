// The difference sums over several lags at once. Every vector lane holds the
// sum of one lag and adds its terms in the same order as the plain form, so
// the results are bit-identical; only the lags are processed side by side.
#include <cstring>

#include "stretch/period_sums.h"
#include "stretch/stretch_core.h"

namespace qpz::stretch {

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))

namespace {

// Lags [lag, lag + kLanes * kBlocks) over the pair sums, kBlocks vectors at a
// time so that the additions of different vectors overlap.
template <typename V, int kLanes, int kBlocks>
__attribute__((always_inline)) inline void PairSums(const float* x, int32_t w, int32_t lag, float* d) {
  V sum[kBlocks];
  for (int b = 0; b < kBlocks; ++b) sum[b] = V{};
  for (int32_t k = 0; k < w; k += 2) {
    const float a0 = x[k];
    const float a1 = x[k + 1];
    for (int b = 0; b < kBlocks; ++b) {
      V y0, y1;
      std::memcpy(&y0, x + lag + b * kLanes + k, sizeof(V));
      std::memcpy(&y1, x + lag + b * kLanes + k + 1, sizeof(V));
      const V d0 = a0 - y0;
      const V d1 = a1 - y1;
      sum[b] = sum[b] + (d0 * d0 + d1 * d1);
    }
  }
  std::memcpy(d + lag, sum, sizeof(sum));
}

template <typename V, int kLanes>
__attribute__((always_inline)) inline void SumsOver(const float* x, int32_t w, int32_t m, float* d) {
  // The two first lags use single terms; the plain form does them.
  d[m] = SingleTermSum(x, w, m);
  d[m + 1] = SingleTermSum(x, w, m + 1);
  int32_t lag = m + 2;
  constexpr int kWide = 4;
  for (; lag + kLanes * kWide <= kMaxLag + 1; lag += kLanes * kWide) PairSums<V, kLanes, kWide>(x, w, lag, d);
  for (; lag + kLanes <= kMaxLag + 1; lag += kLanes) PairSums<V, kLanes, 1>(x, w, lag, d);
  for (; lag <= kMaxLag; ++lag) d[lag] = PairTermSum(x, w, lag);
}

typedef float V8 __attribute__((vector_size(32)));
typedef float V4 __attribute__((vector_size(16)));

__attribute__((target("avx2"))) void SumsAvx2(const float* x, int32_t w, int32_t m, float* d) {
  SumsOver<V8, 8>(x, w, m, d);
}

__attribute__((target("sse2"))) void SumsSse2(const float* x, int32_t w, int32_t m, float* d) {
  SumsOver<V4, 4>(x, w, m, d);
}

DifferenceSums Choose() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SumsAvx2;
  if (__builtin_cpu_supports("sse2")) return SumsSse2;
  return DifferenceSumsPlain;
}

}  // namespace

void DifferenceSumsFast(const float* x, int32_t w, int32_t m, float* d) {
  static const DifferenceSums chosen = Choose();
  chosen(x, w, m, d);
}

#else

void DifferenceSumsFast(const float* x, int32_t w, int32_t m, float* d) { DifferenceSumsPlain(x, w, m, d); }

#endif

}  // namespace qpz::stretch

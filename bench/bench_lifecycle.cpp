// The cost of one engine start-up and tear-down (AInit + AEnd).
#include <benchmark/benchmark.h>

#include "qpz32d5.h"

static void BM_InitEnd(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(AInit(0));
    benchmark::DoNotOptimize(AEnd());
  }
}
BENCHMARK(BM_InitEnd)->Unit(benchmark::kMillisecond);

// Speed of sample preparation (RWavToTemp, target 0) of a 60 s stereo
// 44.1 kHz WAV into its left channel as raw 16-bit mono, one core, whole
// call (file opening, mapping, decoding through the mixing entry, cutting).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "qpz32d5.h"
#include "support/wav_fixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;

struct Fixture {
  std::string dir, wav, out;
  bool ready = false;
  Fixture() {
    // QPZ_BENCH_DIR keeps the input (in.wav) for bench/compare/preparation_vs_sox.sh.
    const char* keep = std::getenv("QPZ_BENCH_DIR");
    dir = keep && *keep ? std::string(keep) + "/" : qpz::test::TempDir("bench-preparation");
    wav = dir + "in.wav";
    out = dir + "prepared.raw";
    std::vector<int16_t> s(static_cast<size_t>(2) * kRate * kSeconds);
    for (size_t i = 0; i < s.size(); i += 2) {
      const double t = static_cast<double>(i / 2) / kRate;
      s[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 220 * t));
      s[i + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 331 * t));
    }
    qpz::test::WriteWav(wav, kRate, 2, 16, s);
    setenv("QPZ_AUDIO", "none", 1);  // no sound device is needed
    ready = (AInit(0) & 1) == 0;
  }
  ~Fixture() { AEnd(); }
};

void BM_RWavToTempStereo60s(benchmark::State& state) {
  static Fixture f;
  if (!f.ready) {
    state.SkipWithError("AInit failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(RWavToTemp(f.wav.c_str(), f.out.c_str(), 0, 0, 0, 0, 0));
  state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSeconds,
                                                    benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4 * kRate * kSeconds);
}
BENCHMARK(BM_RWavToTempStereo60s)->Unit(benchmark::kMillisecond);

}  // namespace

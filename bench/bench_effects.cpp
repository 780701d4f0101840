// Speed of the effect chain with every stage on (bit-flip, filter, robot,
// slope distortion, echo, output gain and slew limiter), one core, on 60 s of
// mono 44.1 kHz sound in the player's block size; in samples per second and
// as a multiple of real time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "effects/effect_chain.h"
#include "effects/effect_coefficients.h"
#include "support/wav_fixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
constexpr int32_t kBeat = 75600;
constexpr int32_t kBlock = kBeat / 4;  // samples of one player block (a step)

// A bass line with overtones, hits every quarter second and some noise.
std::vector<int16_t> Signal() {
  std::vector<int16_t> s(static_cast<size_t>(kRate) * kSeconds);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> hiss(-300, 300);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double f = 55.0 * (1 + (i / 44100) % 4);
    const double hit = std::fmod(t, 0.25);
    const double v = 7000 * std::sin(2 * M_PI * f * t) + 3000 * std::sin(2 * M_PI * 5 * f * t) +
                     12000 * std::exp(-hit * 40) * std::sin(2 * M_PI * 180 * hit) + hiss(rng);
    s[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }
  return s;
}

struct Fixture {
  std::vector<int16_t> in, out;
  std::vector<int32_t> work, echo, robot;
  std::vector<int16_t> flip;
  qpz::EffectCoefficients c;
  qpz::EffectState s;
  Fixture()
      : in(Signal()), out(in.size()), work(kBeat + 16), echo(kBeat / 2), robot(kBeat / 2), flip(65536) {
    // QPZ_BENCH_DIR keeps the input (in.wav) for bench/compare/effects_vs_sox.sh.
    if (const char* keep = std::getenv("QPZ_BENCH_DIR"); keep && *keep)
      qpz::test::WriteWav(std::string(keep) + "/in.wav", kRate, 1, 16, in);
    for (int v = -32768; v <= 32767; ++v) flip[v + 32768] = static_cast<int16_t>(v ^ 0x3830);
    int32_t params[37] = {};
    params[qpz::kParamEffectRange] = 32767;
    for (int k = qpz::kParamCutOff; k <= qpz::kParamRobotVolume; ++k) params[k] = 16000;
    for (int k = qpz::kParamFilterLed; k <= qpz::kParamRoboLed; ++k) params[k] = 1;
    const double e[4] = {std::exp(1.0), std::exp(2.0), std::exp(3.0), std::exp(4.0)};
    qpz::ComputePlayerSet(params, kBeat, e, c, s);
  }
};

void BM_EffectChainAllStages(benchmark::State& state) {
  static Fixture f;
  const qpz::EffectRings rings{f.work.data(), kBeat + 16, f.echo.data(), f.robot.data(), kBeat / 2};
  const int32_t total = static_cast<int32_t>(f.in.size());
  for (auto _ : state) {
    int32_t position = 0;
    for (int32_t at = 0; at < total; at += kBlock) {
      const int32_t n = total - at < kBlock ? total - at : kBlock;
      qpz::RunEffectChain(f.c, f.s, rings, f.flip.data(), 0, f.out.data() + at, n, position, f.in.data() + at);
      position = (position + n) % (kBeat / 2);
    }
    benchmark::DoNotOptimize(f.out.data());
  }
  const double samples = static_cast<double>(state.iterations()) * total;
  state.counters["samples_per_s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(samples / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EffectChainAllStages)->Unit(benchmark::kMillisecond);

}  // namespace

// Speed of the granular pitch shifter alone (RenderGrains) at +12 semitones
// over 60 s of mono 44.1 kHz sound, in the player's block size. The
// "x_realtime" counter is seconds of sound per second of work.
//
// Two other uses, for bench/compare/pitch_vs_rubberband.sh:
//   bench_pitch make DIR          writes tone110.wav ... tone1000.wav (60 s each)
//   bench_pitch measure FILE F    prints the strongest frequency near F (Hz)
//                                 and the length in samples
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/lookup_tables.h"
#include "output/pitch_shifter.h"
#include "output/sound_fixtures.h"
#include "support/wav_fixture.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSeconds = 60;
const double kTones[] = {110, 220, 440, 1000};

std::vector<int16_t> Tone(double hz) {
  std::vector<int16_t> v(static_cast<size_t>(kRate) * kSeconds);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * hz * i / kRate)));
  return v;
}

void BM_RenderGrainsOctaveUp(benchmark::State& state) {
  std::vector<int32_t> window(qpz::kGrainWindowLength);
  qpz::FillGaussWindow(window.data());
  const std::vector<int16_t> source = Tone(440);
  std::vector<int16_t> out(source.size());
  constexpr int kBlock = 37800;  // one wet ring of the player
  for (auto _ : state) {
    qpz::PitchShifter s;
    qpz::ComputePitchParameters(s, 32768, 0);
    qpz::InitPitchShifter(s, window.data(), source.data(), out.data(), static_cast<int32_t>(source.size()), kBlock);
    qpz::ComputePitchParameters(s, 32768, 0);
    for (size_t at = 0; at < out.size(); at += kBlock) {
      s.Output = out.data() + at;
      s.Count = static_cast<int32_t>(std::min<size_t>(kBlock, out.size() - at));
      qpz::RenderGrains(s);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(kSeconds) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderGrainsOctaveUp)->Unit(benchmark::kMillisecond);

int Make(const std::string& dir) {
  for (double f : kTones) qpz::test::WriteWav(dir + "/tone" + std::to_string(static_cast<int>(f)) + ".wav", kRate, 1, 16, Tone(f));
  return 0;
}

int Measure(const std::string& file, double near) {
  const std::vector<int16_t> v = qpz::test::ReadWavSamples16(file);
  if (v.size() < 44100) return 2;
  // Two seconds from the middle of the file.
  const size_t n = std::min<size_t>(v.size() / 2, 2 * kRate);
  std::printf("%.3f %zu\n", qpz::test::PeakFrequency(v, v.size() / 2 - n / 2, n, near * 0.97, near * 1.03), v.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "make") return Make(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "measure") return Measure(argv[2], std::atof(argv[3]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

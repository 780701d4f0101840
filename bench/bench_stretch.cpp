// Speed of the time-stretcher on 60 s of mono 44.1 kHz music-like sound at
// ratio 1.5: with its own analysis, with a segment table stored in the file,
// and the period tracker alone in its plain and vectorised forms and on two
// threads. The "x_realtime" counter is seconds of input per second of work.
//
// QPZ_BENCH_DIR names a directory where input.wav and tabled.wav are made
// (and kept, for bench/compare/stretch_vs_tools.sh); without it a temporary
// directory is used.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "qpz32d5.h"
#include "stretch/analysis_team.h"
#include "stretch/period_sums.h"
#include "stretch/sample_stretcher.h"
#include "support/wav_fixture.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr double kSeconds = 60.0;

// Notes of four harmonics with decaying envelopes, a noise hit on every beat
// and a quiet noise floor.
std::vector<int16_t> MusicLike() {
  std::mt19937 rng(20261222);
  std::uniform_real_distribution<double> pitch(std::log(80.0), std::log(800.0));
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const size_t n = static_cast<size_t>(kSeconds * kRate);
  std::vector<double> mix(n, 0.0);
  for (size_t start = 0; start < n; start += static_cast<size_t>(kRate * (0.25 + 0.25 * (rng() % 2)))) {
    const double f = std::exp(pitch(rng));
    for (size_t i = 0; i < static_cast<size_t>(kRate) && start + i < n; ++i) {
      const double t = static_cast<double>(i) / kRate;
      const double env = std::exp(-3.0 * t) * std::min(1.0, t * 200);
      double s = 0;
      for (int h = 1; h <= 4; ++h) s += std::sin(2 * M_PI * f * h * t) / h;
      mix[start + i] += 6000 * env * s;
    }
  }
  for (size_t beat = 0; beat < n; beat += kRate / 2) {
    for (size_t i = 0; i < 4000 && beat + i < n; ++i) mix[beat + i] += 9000 * std::exp(-i / 600.0) * unit(rng);
  }
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::clamp(mix[i] + 30 * unit(rng), -32768.0, 32767.0));
  return out;
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutText(std::vector<uint8_t>& b, const char* t) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
}

struct Files {
  std::string dir, input, tabled, output;
  std::vector<int16_t> samples;
  std::vector<int16_t> table;
};

// The input, and a copy that carries the segment list of the analysis as a
// stored table. Its RIFF size covers the samples only, so that the header
// reader takes the data chunk's size and finds the table right after it.
const Files& Prepare() {
  static const Files files = [] {
    Files f;
    const char* env = std::getenv("QPZ_BENCH_DIR");
    f.dir = env != nullptr && *env ? std::string(env) + "/" : qpz::test::TempDir("bench-stretch");
    std::filesystem::create_directories(f.dir);
    f.input = f.dir + "input.wav";
    f.tabled = f.dir + "tabled.wav";
    f.output = f.dir + "bench-out.wav";
    f.samples = MusicLike();
    qpz::test::WriteWav(f.input, kRate, 1, 16, f.samples);

    qpz::stretch::SampleStretcher analysis;
    analysis.SetRatio(1.5f);
    if (analysis.OpenInput(f.input) != 0) throw std::runtime_error("input not usable");
    analysis.FindPeriods();
    analysis.FindOnsets();
    f.table = analysis.segmentTable();
    analysis.CloseInput();

    std::vector<uint8_t> b = qpz::test::MakeWav(kRate, 1, 16, f.samples);
    const uint32_t s = 20 + 2 * static_cast<uint32_t>(f.table.size());
    PutText(b, "LIST");
    Put32(b, 12 + s);
    PutText(b, "INFO");
    PutText(b, "ICMT");
    Put32(b, s);
    PutText(b, "Vuro");
    b.insert(b.end(), 16, ' ');
    for (int16_t e : f.table) {
      b.push_back(static_cast<uint8_t>(e));
      b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(e) >> 8));
    }
    qpz::test::WriteBytes(f.tabled, b);
    qpz::stretch::SampleStretcher check;
    if (check.OpenInput(f.tabled) != 1 || check.segmentTable() != f.table) throw std::runtime_error("table not found");
    return f;
  }();
  return files;
}

void RealTime(benchmark::State& state, double seconds) {
  state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_StretcherWithAnalysis(benchmark::State& state) {
  const Files& f = Prepare();
  for (auto _ : state) {
    if (Stretcher(f.input.c_str(), f.output.c_str(), 1.5f, "") != 0) state.SkipWithError("Stretcher failed");
  }
  RealTime(state, kSeconds);
}
BENCHMARK(BM_StretcherWithAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StretcherWithStoredTable(benchmark::State& state) {
  const Files& f = Prepare();
  for (auto _ : state) {
    if (Stretcher(f.tabled.c_str(), f.output.c_str(), 1.5f, "") != 0) state.SkipWithError("Stretcher failed");
  }
  RealTime(state, kSeconds);
}
BENCHMARK(BM_StretcherWithStoredTable)->Unit(benchmark::kMillisecond)->UseRealTime();

// The period tracker over the whole input: the search with every sum of the
// plain or the vectorised kernel, and the pruned vectorised search that the
// stretcher uses.
template <typename Search>
void PeriodTracker(benchmark::State& state, Search search) {
  const Files& f = Prepare();
  std::vector<float> x(f.samples.size() + qpz::stretch::kPeriodPadding, 0.0f);
  for (size_t i = 0; i < f.samples.size(); ++i) x[i] = static_cast<float>(f.samples[i] / 32768.0 + 1e-10);
  const int32_t n = static_cast<int32_t>(f.samples.size());
  for (auto _ : state) {
    int32_t i = 0, previous = 400, count = 0;
    while (i < n) {
      const int32_t p = search(previous, i, x.data());
      i += std::abs(p);
      if (p > 0) previous = p;
      ++count;
    }
    benchmark::DoNotOptimize(count);
  }
  RealTime(state, kSeconds);
}
template <qpz::stretch::DifferenceSums kSums>
int32_t AllSums(int32_t previous, int32_t i0, const float* x) {
  return qpz::stretch::EstimatePeriodWith(kSums, previous, i0, x);
}
void BM_PeriodTrackerPlain(benchmark::State& state) { PeriodTracker(state, AllSums<qpz::stretch::DifferenceSumsPlain>); }
void BM_PeriodTrackerVectorSums(benchmark::State& state) { PeriodTracker(state, AllSums<qpz::stretch::DifferenceSumsFast>); }
void BM_PeriodTrackerPrunedSearch(benchmark::State& state) { PeriodTracker(state, qpz::stretch::EstimatePeriodFast); }
BENCHMARK(BM_PeriodTrackerPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeriodTrackerVectorSums)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeriodTrackerPrunedSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tracker as the stretcher runs it: a chain per region of the input,
// range(0) threads taking range(1) chains from the first one on. "taken" is
// the share of the list that came from chains after the first.
void BM_PeriodTrackerChains(benchmark::State& state) {
  const Files& f = Prepare();
  std::vector<float> x(f.samples.size() + qpz::stretch::kPeriodPadding, 0.0f);
  for (size_t i = 0; i < f.samples.size(); ++i) x[i] = static_cast<float>(f.samples[i] / 32768.0 + 1e-10);
  qpz::stretch::StretchCore core;
  core.SetInput(f.samples.data(), static_cast<int32_t>(f.samples.size() * 2));
  const int32_t threads = static_cast<int32_t>(state.range(0));
  double taken = 0;
  for (auto _ : state) {
    qpz::stretch::PeriodChains chains(core, x.data(), static_cast<int32_t>(state.range(1)));
    qpz::stretch::RunOnTeam(threads, [&] {
      while (chains.RunNext()) {
      }
    });
    const std::vector<int16_t> periods = chains.Assemble();
    taken = static_cast<double>(chains.taken()) / static_cast<double>(periods.size());
  }
  state.counters["taken"] = taken;
  RealTime(state, kSeconds);
}
BENCHMARK(BM_PeriodTrackerChains)->Args({2, 2})->Args({4, 4})->Args({8, 8})->Args({8, 16})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The drum machine's pattern renderer: one step of 16 drums that all sound
// on every step (hits on every step, so every drum mixes a whole step with
// its fade), as the streaming pass and the drum bus call it. The counter
// realtime_factor is the stream time of a step over the time it takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/drum_renderer.h"
#include "engine/engine_state.h"

namespace {

using namespace qpz;

void BM_RenderDrumsStep(benchmark::State& state) {
  EngineState& e = gEngine;
  DrumMachine& m = e.drums;
  m = DrumMachine{};
  const int32_t beat = e.grid.BeatBytes;
  auto block = std::make_unique<uint8_t[]>(6 * kLargestBeatBytes);
  e.buffers.DrumBlock = block.get();
  e.buffers.DrumBlockBytes = 6 * kLargestBeatBytes;
  m.DrumRing = reinterpret_cast<int16_t*>(block.get() + beat);
  m.DrumRingBytes = 4 * beat;
  std::vector<std::vector<int16_t>> sounds(kDrumCount, std::vector<int16_t>(static_cast<size_t>(beat)));
  for (int d = 0; d < kDrumCount; ++d) {
    for (size_t i = 0; i < sounds[d].size(); ++i) sounds[d][i] = static_cast<int16_t>(1500 * std::sin(0.01 * (d + 1) * i));
    m.Drums[d].view = sounds[d].data();
    m.Drums[d].size = 2 * beat;
    m.Drums[d].speaker = d % 3 == 0 ? 60 : d % 3 == 1 ? 128 : 200;
  }
  std::vector<uint16_t> rows(static_cast<size_t>(kPatternRowWords) * 1003, 0xFFFF);
  m.PatternTable = rows.data();
  const int32_t step = e.grid.StepBytes;
  int32_t position = 0;
  for (auto _ : state) {
    RenderDrums(step, position);
    position = (position + step) % (64 * m.DrumRingBytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["realtime_factor"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * step / 176400.0, benchmark::Counter::kIsRate);
  e.buffers.DrumBlock = nullptr;
  e.buffers.DrumBlockBytes = 0;
  m = DrumMachine{};
}
BENCHMARK(BM_RenderDrumsStep)->Unit(benchmark::kMicrosecond);

}  // namespace

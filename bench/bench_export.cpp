// Real-time factor of a mix export through the public exports: N tracks of
// 60 s 16-bit mono 44.1 kHz WAV, one file per track from position 0; with
// the second argument 1 the drum machine plays 16 drums on every step
// through the drum bus as well. BM_ExportPhases times the fixed cost of one
// short export phase by phase (AInit, AExport's opening of the file, the
// start, the passes, the finish, AEnd), in milliseconds, replacing the last
// export's file (/0) or into a new file (/1).
//   QPZ_EXPORT_DIR: where the input files are made (default /tmp/qpz-export-bench)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qpz32d5.h"
#include "platform/files.h"
#include "support/wav_fixture.h"

namespace {

constexpr int kSeconds = 60;
constexpr int32_t kStreamBytes = kSeconds * 176400;

std::string Dir() {
  const char* d = std::getenv("QPZ_EXPORT_DIR");
  return d != nullptr ? d : "/tmp/qpz-export-bench";
}

std::vector<std::string> MakeInputs(int tracks, int seconds = kSeconds) {
  std::vector<std::string> names;
  for (int t = 0; t < tracks; ++t) {
    std::string name = Dir() + "/track" + std::to_string(t);
    if (seconds != kSeconds) {
      name += '_';
      name += std::to_string(seconds);
      name += 's';
    }
    name += ".wav";
    if (!qpz::plat::FileExists(name.c_str())) {
      std::vector<int16_t> samples(static_cast<size_t>(seconds) * 44100);
      const double hz = 110.0 * (1 + t % 7) + t;
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(12000 * std::sin(6.283185307 * hz * i / 44100));
      qpz::plat::MakeDirectory(Dir().c_str());
      qpz::test::WriteWav(name, 44100, 1, 16, samples);
    }
    names.push_back(name);
  }
  return names;
}

// Sixteen drum sounds of two beats each (made once), a hit of every drum on
// every step.
const std::vector<std::vector<uint8_t>>& DrumSounds() {
  static const std::vector<std::vector<uint8_t>> sounds = [] {
    std::vector<std::vector<uint8_t>> all(16, std::vector<uint8_t>(2 * 75600));
    for (int d = 0; d < 16; ++d) {
      for (size_t i = 0; i + 1 < all[d].size(); i += 2) {
        const auto v = static_cast<int16_t>(1500 * std::sin(0.01 * (d + 1) * static_cast<double>(i)));
        all[d][i] = static_cast<uint8_t>(v & 0xFF);
        all[d][i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
      }
    }
    return all;
  }();
  return sounds;
}

std::vector<uint16_t> ArmDrums() {
  for (int d = 0; d < 16; ++d) {
    char name[220] = {};
    AGetString(name, d + 3);
    qpz::test::WriteBytes(name, DrumSounds()[static_cast<size_t>(d)]);
    RDrum("LautSprecher", 100 + 3 * d, d);
  }
  RDrum("DVolume", 32767, 0);
  return std::vector<uint16_t>(17 * (kStreamBytes / 302400 + 3), 0xFFFF);
}

// Wall seconds of the phases of one export.
struct Phases {
  double init = 0, open = 0, start = 0, passes = 0, finish = 0, end = 0;
  double Total() const { return init + open + start + passes + finish + end; }
};

// One export of `streamBytes` of the mix.
Phases ExportOnce(const std::vector<std::string>& inputs, const std::string& out, bool drums,
                  int32_t streamBytes = kStreamBytes) {
  Phases p;
  auto mark = std::chrono::steady_clock::now();
  auto lap = [&mark](double& into) {
    const auto now = std::chrono::steady_clock::now();
    into = std::chrono::duration<double>(now - mark).count();
    mark = now;
  };
  AInit(0);
  lap(p.init);
  for (size_t t = 0; t < inputs.size(); ++t) PPlay(inputs[t].c_str(), static_cast<int32_t>(t), 0, 0, 0, 256 / 8);
  std::vector<uint16_t> rows;
  if (drums) {
    rows = ArmDrums();
    RDrum("ADrum", reinterpret_cast<intptr_t>(rows.data()), 0);
  }
  AExport(out.c_str(), streamBytes);
  lap(p.open);
  if (drums) RDrum("DrumPlayStart", 0, 0);
  AStart(streamBytes);
  RWaveParam(50, 1);
  lap(p.start);
  const int32_t endMs = streamBytes / 882 * 5;
  while (AGetTime(1) < endMs) std::this_thread::sleep_for(std::chrono::microseconds(200));
  lap(p.passes);
  AExport("", 0);
  RDrum("DrumPlayStop", 0, 0);
  lap(p.finish);
  AEnd();
  lap(p.end);
  return p;
}

void BM_Export(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const bool drums = state.range(1) != 0;
  const std::vector<std::string> inputs = MakeInputs(tracks);
  const std::string out = Dir() + "/export" + std::to_string(tracks) + ".wav";
  if (drums) DrumSounds();
  for (auto _ : state) {
    const double seconds = ExportOnce(inputs, out, drums).Total();
    state.SetIterationTime(seconds);
    state.counters["realtime_factor"] = kSeconds / seconds;
  }
}
BENCHMARK(BM_Export)->Args({8, 0})->Args({32, 0})->Args({32, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One track of one second: what remains is the fixed cost of an export.
// Argument 0: each export replaces the last one's file (the file system
// frees its blocks in the opening); 1: the last file is removed untimed, so
// that each export makes a new one.
void BM_ExportPhases(benchmark::State& state) {
  const std::vector<std::string> inputs = MakeInputs(1, 1);
  const std::string out = Dir() + "/export_phases.wav";
  const bool fresh = state.range(0) != 0;
  Phases sum;
  for (auto _ : state) {
    if (fresh) qpz::plat::FileDelete(out.c_str());
    const Phases p = ExportOnce(inputs, out, false, 176400);
    state.SetIterationTime(p.Total());
    sum.init += p.init;
    sum.open += p.open;
    sum.start += p.start;
    sum.passes += p.passes;
    sum.finish += p.finish;
    sum.end += p.end;
  }
  const double ms = 1000.0 / static_cast<double>(state.iterations());
  state.counters["init_ms"] = sum.init * ms;
  state.counters["open_ms"] = sum.open * ms;
  state.counters["start_ms"] = sum.start * ms;
  state.counters["passes_ms"] = sum.passes * ms;
  state.counters["finish_ms"] = sum.finish * ms;
  state.counters["end_ms"] = sum.end * ms;
}
BENCHMARK(BM_ExportPhases)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Real-time factor of a mix export through the public exports: N tracks of
// 60 s 16-bit mono 44.1 kHz WAV, one file per track from position 0; with
// the second argument 1 the drum machine plays 16 drums on every step
// through the drum bus as well.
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

std::vector<std::string> MakeInputs(int tracks) {
  std::vector<std::string> names;
  for (int t = 0; t < tracks; ++t) {
    std::string name = Dir() + "/track" + std::to_string(t) + ".wav";
    if (!qpz::plat::FileExists(name.c_str())) {
      std::vector<int16_t> samples(static_cast<size_t>(kSeconds) * 44100);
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

// One export; returns wall seconds.
double ExportOnce(const std::vector<std::string>& inputs, const std::string& out, bool drums) {
  auto t0 = std::chrono::steady_clock::now();
  AInit(0);
  for (size_t t = 0; t < inputs.size(); ++t) PPlay(inputs[t].c_str(), static_cast<int32_t>(t), 0, 0, 0, 256 / 8);
  std::vector<uint16_t> rows;
  if (drums) {
    rows = ArmDrums();
    RDrum("ADrum", reinterpret_cast<intptr_t>(rows.data()), 0);
  }
  AExport(out.c_str(), kStreamBytes);
  if (drums) RDrum("DrumPlayStart", 0, 0);
  AStart(kStreamBytes);
  RWaveParam(50, 1);
  const int32_t endMs = kStreamBytes / 882 * 5;
  while (AGetTime(1) < endMs) std::this_thread::sleep_for(std::chrono::microseconds(200));
  AExport("", 0);
  RDrum("DrumPlayStop", 0, 0);
  AEnd();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Export(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const bool drums = state.range(1) != 0;
  const std::vector<std::string> inputs = MakeInputs(tracks);
  const std::string out = Dir() + "/export" + std::to_string(tracks) + ".wav";
  if (drums) DrumSounds();
  for (auto _ : state) {
    double seconds = ExportOnce(inputs, out, drums);
    state.SetIterationTime(seconds);
    state.counters["realtime_factor"] = kSeconds / seconds;
  }
}
BENCHMARK(BM_Export)->Args({8, 0})->Args({32, 0})->Args({32, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

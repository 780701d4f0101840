// Times a mix export through the built library, loaded by its path and
// called through its exports as a host calls them: the same program measures
// libqpz32d5.so on Linux and qpz32d5.dll under Wine
// (bench/compare/export_wine_vs_linux.sh). No Google Benchmark, which the
// cross build does not have. The export is bench_export's BM_Export: TRACKS
// tracks of SECONDS s of 16-bit mono 44.1 kHz WAV, each played from 0.
//   usage: bench_library_export LIBRARY DIR TRACKS SECONDS ROUNDS OUT.wav
// Makes the inputs in DIR when they are missing; prints one line a round:
//   round N: WALL s, RTF x real time
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

struct Exports {
  decltype(&::AInit) init = nullptr;
  decltype(&::AEnd) end = nullptr;
  decltype(&::PPlay) play = nullptr;
  decltype(&::AExport) exportTo = nullptr;
  decltype(&::AStart) start = nullptr;
  decltype(&::RWaveParam) waveParam = nullptr;
  decltype(&::AGetTime) time = nullptr;
};

template <typename F>
bool Find(void* library, const char* name, F* into) {
  *into = reinterpret_cast<F>(qpz::test::LibrarySymbol(library, name));
  if (*into == nullptr) std::fprintf(stderr, "bench_library_export: no export %s\n", name);
  return *into != nullptr;
}

// The same tones as bench_export's inputs.
std::vector<std::string> MakeInputs(const std::string& dir, int tracks, int seconds) {
  std::vector<std::string> names;
  for (int t = 0; t < tracks; ++t) {
    const std::string name = dir + "/track" + std::to_string(t) + "_" + std::to_string(seconds) + "s.wav";
    if (qpz::test::ReadBytes(name).size() != 44 + static_cast<size_t>(seconds) * 88200) {
      std::vector<int16_t> samples(static_cast<size_t>(seconds) * 44100);
      const double hz = 110.0 * (1 + t % 7) + t;
      for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(12000 * std::sin(6.283185307 * hz * static_cast<double>(i) / 44100));
      }
      qpz::test::WriteWav(name, 44100, 1, 16, samples);
    }
    names.push_back(name);
  }
  return names;
}

// Wall seconds of one export, from AInit to AEnd.
double ExportOnce(const Exports& x, const std::vector<std::string>& inputs, const std::string& out, int32_t bytes) {
  const auto begin = std::chrono::steady_clock::now();
  x.init(0);
  for (size_t t = 0; t < inputs.size(); ++t) x.play(inputs[t].c_str(), static_cast<int32_t>(t), 0, 0, 0, 256 / 8);
  x.exportTo(out.c_str(), bytes);
  x.start(bytes);
  x.waveParam(50, 1);
  const int32_t endMs = bytes / 882 * 5;
  while (x.time(1) < endMs) std::this_thread::sleep_for(std::chrono::microseconds(200));
  x.exportTo("", 0);
  x.end();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: bench_library_export LIBRARY DIR TRACKS SECONDS ROUNDS OUT.wav\n");
    return 1;
  }
  const int tracks = std::atoi(argv[3]), seconds = std::atoi(argv[4]), rounds = std::atoi(argv[5]);
  if (tracks < 1 || tracks > 32 || seconds < 1 || seconds > 3000 || rounds < 1) {
    std::fprintf(stderr, "bench_library_export: 1 to 32 tracks, 1 to 3000 s, at least one round\n");
    return 1;
  }
  void* library = qpz::test::OpenLibrary(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "bench_library_export: cannot load %s\n", argv[1]);
    return 2;
  }
  Exports x;
  if (!Find(library, "AInit", &x.init) || !Find(library, "AEnd", &x.end) || !Find(library, "PPlay", &x.play) ||
      !Find(library, "AExport", &x.exportTo) || !Find(library, "AStart", &x.start) ||
      !Find(library, "RWaveParam", &x.waveParam) || !Find(library, "AGetTime", &x.time)) {
    return 2;
  }
  const std::vector<std::string> inputs = MakeInputs(argv[2], tracks, seconds);
  for (int r = 1; r <= rounds; ++r) {
    const double wall = ExportOnce(x, inputs, argv[6], seconds * 176400);
    std::printf("round %d: %.4f s, %.1f x real time\n", r, wall, seconds / wall);
    std::fflush(stdout);
  }
  qpz::test::CloseLibrary(library);
  return 0;
}

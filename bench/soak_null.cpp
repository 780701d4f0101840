// A long run of a 32-track arrangement on the null sink (run by
// bench/soak_null.sh; nothing runs unless QPZ_SOAK_SECONDS is set).
//
//   QPZ_SOAK_SECONDS=600 build/bin/soak_null
//
// Reports the underruns the sound service counted, the longest gap between
// two streaming passes of the worker, the longest lateness of a sink period,
// and how close the arrangement's voice came to running out of data.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "output/streaming.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/wav_fixture.h"

namespace {

constexpr int32_t kTracks = 32;
constexpr int32_t kRequests = 30;
constexpr int32_t kPieceSeconds = 20;
constexpr int32_t kBytesPerSecond = 176400;

void Soak(benchmark::State& state, int32_t seconds) {
  const std::string dir = qpz::test::TempDir("soak");
  // Three stereo pieces of 20 s: tones that the tracks share.
  std::vector<std::string> files;
  for (int k = 0; k < 3; ++k) {
    std::vector<int16_t> s(static_cast<size_t>(44100) * kPieceSeconds * 2);
    for (size_t i = 0; i < s.size() / 2; ++i) {
      const double v = 1500 * std::sin(2 * M_PI * (220.0 * (k + 1)) * static_cast<double>(i) / 44100);
      s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(v);
    }
    files.push_back(dir + "piece" + std::to_string(k) + ".wav");
    qpz::test::WriteWav(files.back(), 44100, 2, 16, s);
  }
  setenv("QPZ_AUDIO", "null", 1);
  for (auto _ : state) {
    qpz::ResetOutputPassStats();
    const qpz::plat::SoundStats before = qpz::plat::GetSoundStats();
    AInit(0);
    const int32_t pieces = seconds / kPieceSeconds + 1;
    for (int32_t t = 0; t < kTracks; ++t) {
      AMitte(t, (t * 37) % 256);
      for (int32_t r = 0; r < pieces && r < kRequests; ++r) {
        PPlay(files[static_cast<size_t>((t + r) % 3)].c_str(), t, r * kPieceSeconds * kBytesPerSecond, 0, 0, 64);
      }
    }
    AStart(seconds * kBytesPerSecond + 4 * kBytesPerSecond);
    RWaveParam(50, 1);
    int32_t minLead = 1 << 30;
    int32_t starved = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const qpz::VoiceBuffer& v = qpz::gEngine.sound.Voices[1];
      if (v.loopLength == 0) continue;
      const int32_t lead = v.written - v.position;
      if (lead < minLead) minLead = lead;
      if (lead <= 0) ++starved;
    }
    const qpz::plat::SoundStats after = qpz::plat::GetSoundStats();
    const qpz::OutputPassStats passes = qpz::GetOutputPassStats();
    state.counters["underruns"] = after.underruns - before.underruns;
    state.counters["longest_pass_gap_ms"] = passes.longestGapMs;
    state.counters["longest_sink_delay_ms"] = after.longestSinkGapMs;
    state.counters["passes"] = static_cast<double>(passes.passes);
    state.counters["played_s"] = AGetTime(1) / 1000.0;
    state.counters["min_voice1_lead_ms"] = minLead / 176.4;
    state.counters["voice1_starved_samples"] = starved;
    AStop();
    AEnd();
  }
}

const bool kRegistered = [] {
  const char* s = std::getenv("QPZ_SOAK_SECONDS");
  if (s != nullptr && std::atoi(s) > 0) {
    benchmark::RegisterBenchmark("Soak32TracksNullSink", Soak, std::atoi(s))
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  }
  return true;
}();

}  // namespace

// The software mixer of the sound service: cost per playing voice per second
// of sound, and the share of one core while the engine's 28 voices play.
//
//   build/bin/bench_sound
//
// "core_share" is the time of one core spent per second of sound; divided by
// the voice count it is the cost of one voice.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"

using namespace qpz::plat;

namespace {

constexpr int32_t kFlags =
    kBufferCtrlFrequency | kBufferCtrlPan | kBufferCtrlVolume | kBufferGlobalFocus | kBufferCurrentPosition2;

// voices: how many buffers play; hz: their frequency (44 100 = no resampling).
void MixVoices(benchmark::State& state) {
  const auto voices = static_cast<int32_t>(state.range(0));
  const auto hz = static_cast<int32_t>(state.range(1));
  SetSoundSinkOverride("manual");
  SoundDevice* device = nullptr;
  if (SoundDevice::Create(&device) != kSoundOk || device->Initialize(nullptr) != kSoundOk) {
    state.SkipWithError("no device");
    return;
  }
  std::vector<SoundBuffer*> buffers;
  for (int32_t i = 0; i < voices; ++i) {
    // Like the engine: the first voices stereo, the rest mono file voices.
    const int16_t channels = i < 3 ? 2 : 1;
    const SoundFormat f{1, channels, 44100, 88200 * channels, static_cast<int16_t>(2 * channels), 16, 0};
    const SoundBufferDesc d{20, kFlags, 151200 * channels, 0, &f};
    SoundBuffer* b = nullptr;
    device->CreateSoundBuffer(&d, &b);
    void* p = nullptr;
    int32_t n = 0;
    b->Lock(0, 151200 * channels, &p, &n, nullptr, nullptr);
    auto* s = static_cast<int16_t*>(p);
    for (int32_t k = 0; k < n / 2; ++k) s[k] = static_cast<int16_t>((k * 97 + i * 13) % 20000 - 10000);
    b->Unlock(p, n, nullptr, 0);
    b->SetVolume(-300);
    b->SetPan((i * 700) % 20001 - 10000);
    b->SetFrequency(hz);
    b->Play(0, 0, kPlayLooping);
    buffers.push_back(b);
  }
  std::vector<int16_t> out(44100 * 2);
  for (auto _ : state) {
    RenderSoundForTest(device, out.data(), 44100);  // one second of sound
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["core_share"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["per_voice"] = benchmark::Counter(static_cast<double>(state.iterations()) * voices,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (SoundBuffer* b : buffers) b->Release();
  device->Release();
  SetSoundSinkOverride("");
}

BENCHMARK(MixVoices)->ArgsProduct({{1, 28}, {44100, 44137}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

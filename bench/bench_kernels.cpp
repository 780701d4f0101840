// The mixing kernels in output samples per second, each with its ratio to a
// memcpy of the same destination bytes measured in the same run
// (counter "vs_memcpy": kernel samples/s over memcpy'd samples/s; the WAV
// sample passes time both in every iteration).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/mix_kernels.h"
#include "formats/encoder.h"
#include "formats/step_table.h"

namespace {

using namespace qpz;

constexpr int32_t kFrames = 40960;  // one largest mix chunk
constexpr int32_t kRingFrames = 907200 / 4;

struct Rig {
  std::vector<int16_t> ring = std::vector<int16_t>(2 * kRingFrames + 256, 0);
  std::vector<uint8_t> source;
  std::vector<int16_t> dict = std::vector<int16_t>(kDictWords, 0);
  std::vector<int16_t> steps = std::vector<int16_t>(256);
  Rig() {
    for (int k = 0; k < 256; ++k) steps[static_cast<size_t>(k)] = static_cast<int16_t>(2 * StepTable()[k]);
    dict[5] = -1;
  }
};

std::vector<uint8_t> Tone(int32_t bytes) {
  std::vector<uint8_t> b(static_cast<size_t>(bytes));
  for (int32_t i = 0; i < bytes; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>((i * 37) ^ (i >> 5));
  return b;
}

// Samples per second of a memcpy of `bytes` destination bytes per `samples`.
double MemcpySamplesPerSecond(int32_t bytes, int32_t samples) {
  std::vector<uint8_t> a(static_cast<size_t>(bytes), 1), b(static_cast<size_t>(bytes));
  const int rounds = 400;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::ClobberMemory();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return static_cast<double>(samples) * rounds / s;
}

// Times the benchmark loop itself so that the ratio to memcpy is a plain number.
struct LoopClock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double Seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); }
};

void Report(benchmark::State& state, const LoopClock& clock, int64_t samplesPerIteration, int32_t destBytes) {
  const double seconds = clock.Seconds();
  state.SetItemsProcessed(state.iterations() * samplesPerIteration);
  const double rate = static_cast<double>(state.iterations() * samplesPerIteration) / seconds;
  const double memcpyRate = MemcpySamplesPerSecond(destBytes, static_cast<int32_t>(samplesPerIteration));
  state.counters["vs_memcpy"] = rate / memcpyRate;
}

ChannelPass Pass(Rig& rig, int32_t format, int32_t channel) {
  ChannelPass p;
  p.ring = rig.ring.data();
  p.ringFrames = kRingFrames;
  p.frame = 1000;
  p.channel = channel;
  p.frames = kFrames;
  p.src = rig.source.data();
  p.srcEnd = p.srcHard = rig.source.data() + rig.source.size();
  p.format = format;
  p.vol = 40000;
  return p;
}

// A format's sample pass; `repeat` destination frames per source sample.
// Each iteration also copies the pass's destination bytes, timed apart, so
// that the ratio to memcpy ("vs_memcpy") compares runs under the same load
// of a shared machine.
void SamplePass(benchmark::State& state, int32_t format, int32_t sourceBytesPerFrame, int32_t repeat) {
  Rig rig;
  rig.source = Tone(kFrames / repeat * sourceBytesPerFrame + 64);
  std::vector<uint8_t> from(kFrames * 4, 1), to(kFrames * 4);
  using Clock = std::chrono::steady_clock;
  Clock::duration kernel{}, copy{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ChannelPass p = Pass(rig, format, 0);
    MixSamplePass(p);
    benchmark::DoNotOptimize(p.produced);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
    kernel += t1 - t0;
    copy += Clock::now() - t1;
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
  state.counters["vs_memcpy"] = std::chrono::duration<double>(copy).count() / std::chrono::duration<double>(kernel).count();
}

void BM_Mono16Centre(benchmark::State& state) { SamplePass(state, kFormat44k, 2, 1); }
void BM_Stereo16(benchmark::State& state) { SamplePass(state, kFormat44k | kFormatStereo, 4, 1); }
void BM_Mono8At11025(benchmark::State& state) { SamplePass(state, kFormat11k | kFormat8Bit, 1, 4); }

// A panned mono track: two passes, both channels.
void BM_Mono16Panned(benchmark::State& state) {
  Rig rig;
  rig.source = Tone(kFrames * 2 + 64);
  std::vector<uint8_t> dicts(2 * kDictBytes, 0);
  LoopClock clock;
  for (auto _ : state) {
    TrackSlot t{};
    t.RingBase = rig.ring.data();
    t.RingBytes = kRingFrames * 4;
    t.TrackRingsBase = rig.source.data();
    t.Filled = static_cast<int32_t>(rig.source.size());
    t.SourceEnd = t.Filled;
    t.Format = kFormat44k;
    t.Pan = 90;
    t.TrackVolume = 65536;
    t.EventVolume = 200;
    t.ChunkLen = kFrames * 4;
    t.MixPos = 4000;
    t.DictRight = dicts.data();
    t.DictLeft = dicts.data() + kDictBytes;
    MixTrackWithPan(t, LoadShared(t.Pan));
    benchmark::DoNotOptimize(t.Produced);
    benchmark::ClobberMemory();
  }
  Report(state, clock, 2 * kFrames, kFrames * 4);
}

void BM_Compressed(benchmark::State& state) {
  Rig rig;
  std::vector<uint8_t> pcm;
  for (int32_t i = 0; i < kFrames + 100; ++i) {
    const auto v = static_cast<int16_t>(9000 * std::sin(i * 0.013) + 3000 * std::sin(i * 0.21));
    pcm.push_back(static_cast<uint8_t>(v & 0xFF));
    pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  EncodeSource source;
  source.samples = pcm.data();
  source.count = kFrames + 100;
  std::vector<uint8_t> image(CompressedBound(source));
  EncoderState encoder;
  image.resize(EncodeCompressed(encoder, source, image.data()));
  const size_t codes = 12 + image[4];
  rig.source.assign(image.begin() + static_cast<ptrdiff_t>(codes), image.end());
  int64_t produced = 0;
  LoopClock clock;
  for (auto _ : state) {
    std::fill(rig.dict.begin(), rig.dict.end(), 0);
    rig.dict[5] = -1;
    ChannelPass p = Pass(rig, kFormatCompressed, 0);
    p.dict = rig.dict.data();
    p.steps = rig.steps.data();
    MixCompressedPass(p);
    produced = p.produced;
    benchmark::DoNotOptimize(p.acc);
    benchmark::ClobberMemory();
  }
  Report(state, clock, produced, static_cast<int32_t>(produced * 4));
}

}  // namespace

BENCHMARK(BM_Mono16Centre);
BENCHMARK(BM_Mono16Panned);
BENCHMARK(BM_Stereo16);
BENCHMARK(BM_Mono8At11025);
BENCHMARK(BM_Compressed);

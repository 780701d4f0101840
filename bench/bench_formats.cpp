// Speed of the compressed sample format: W2P encoding in MB/s of WAV input
// and decoding in MB/s of 16-bit output, one core, on 60 s of mono 44.1 kHz
// sound (tones, drum-like hits and a little noise).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/code_stream.h"
#include "formats/encoder.h"
#include "qpz32d5.h"
#include "support/wav_fixture.h"

namespace {

// Measures both directions of the compressed format on one synthetic signal. The first call of Get
// builds a Fixture that writes the signal as a WAV, converts it with W2P and keeps both files in
// memory; the benchmarks then share it. The encoder runs read the WAV side, while the decoder runs
// need the converted image, so the conversion has to come first.
constexpr int kRate = 44100;
constexpr int kSeconds = 60;

// The fixed seed gives the same noise, and so the same input, on each run.
std::vector<int16_t> MusicLike() {
  std::vector<int16_t> s(static_cast<size_t>(kRate) * kSeconds);
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 150.0);
  const double notes[] = {110.0, 146.8, 164.8, 220.0, 196.0, 130.8};
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The note changes every 22050 samples, half a second: sample 66150 gives index 3, 220 Hz, and
    // the six notes repeat after three seconds.
    const double f = notes[(i / 22050) % 6];
    const double beat = std::fmod(t, 0.5);
    double v = 6000 * std::sin(2 * M_PI * f * t) + 2500 * std::sin(2 * M_PI * 3 * f * t) +
               9000 * std::exp(-beat * 30) * std::sin(2 * M_PI * 60 * beat) + noise(rng);
    // The noise has no upper bound, and converting a double outside the 16-bit range would be
    // undefined, hence the clamp before the cast.
    s[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
  }
  return s;
}

struct Fixture {
  std::string dir, wav, out;
  std::vector<int16_t> samples;
  std::vector<uint8_t> wavBytes, image;
  Fixture() {
    // QPZ_BENCH_DIR keeps the input (in.wav) and its conversion (out.smp)
    // for bench/compare/formats_vs_sox.sh.
    const char* keep = std::getenv("QPZ_BENCH_DIR");
    dir = keep && *keep ? std::string(keep) + "/" : qpz::test::TempDir("bench-formats");
    wav = dir + "in.wav";
    out = dir + "out.smp";
    samples = MusicLike();
    qpz::test::WriteWav(wav, kRate, 1, 16, samples);
    wavBytes = qpz::test::ReadBytes(wav);
    W2P(wav.c_str(), out.c_str());
    // Read once here, so the decoders keep this copy even though BM_W2P rewrites the file.
    image = qpz::test::ReadBytes(out);
  }
};

// Each benchmark calls this before its loop, which keeps the set-up out of the measured time.
Fixture& Get() {
  static Fixture f;
  return f;
}

void BM_W2P(benchmark::State& state) {
  Fixture& f = Get();
  for (auto _ : state) benchmark::DoNotOptimize(W2P(f.wav.c_str(), f.out.c_str()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.wavBytes.size()));
  state.counters["ratio"] = static_cast<double>(f.wavBytes.size()) / static_cast<double>(f.image.size());
}
BENCHMARK(BM_W2P)->Unit(benchmark::kMillisecond);

// The encoder alone, in memory: the fast form the converter uses and the
// plain reference form.
template <size_t (*Encode)(qpz::EncoderState&, const qpz::EncodeSource&, uint8_t*)>
void BM_EncodeInMemory(benchmark::State& state) {
  Fixture& f = Get();
  auto encoder = std::make_unique<qpz::EncoderState>();
  // The samples start after the 44-byte WAV header.
  qpz::EncodeSource src{f.wavBytes.data() + 44, static_cast<int32_t>(f.samples.size()), kRate, "bench.smp"};
  // Encode is given no capacity, so the buffer must hold the bound from the start.
  std::vector<uint8_t> out(qpz::CompressedBound(src));
  for (auto _ : state) benchmark::DoNotOptimize(Encode(*encoder, src, out.data()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.wavBytes.size()));
}
size_t EncodePlain(qpz::EncoderState& s, const qpz::EncodeSource& src, uint8_t* out) {
  return qpz::EncodeCompressed(s, src, out);
}
BENCHMARK(BM_EncodeInMemory<qpz::EncodeCompressedFast>)->Name("BM_EncodeInMemory")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeInMemory<EncodePlain>)->Name("BM_EncodeInMemoryPlain")->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  Fixture& f = Get();
  std::vector<int16_t> samples;
  for (auto _ : state) {
    qpz::DecodeCompressedImage(f.image.data(), f.image.size(), samples);
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * samples.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DecodeIntoBuffer(benchmark::State& state) {
  Fixture& f = Get();
  // The header takes 12 + L bytes and its last two hold the decoder's 16-bit start value, low byte
  // first. With L = 9 that value is in bytes 19 and 20 and the codes begin at 21; bytes 0x34, 0x12
  // give 0x1234.
  const int L = f.image[4];
  const uint8_t* codes = f.image.data() + 12 + L;
  const size_t n = f.image.size() - 12 - static_cast<size_t>(L);
  std::vector<int16_t> out(f.samples.size() + 16);
  size_t written = 0;
  for (auto _ : state) {
    // A new decoder per iteration restarts the stream from the same value.
    qpz::CodeStreamDecoder decoder(static_cast<int16_t>(f.image[10 + L] | f.image[11 + L] << 8));
    size_t used = 0;
    written = decoder.Decode(codes, n, out.data(), out.size(), &used);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(2 * written));
}
BENCHMARK(BM_DecodeIntoBuffer)->Unit(benchmark::kMillisecond);

}  // namespace

// The cost of one worker pass with 48 busy tracks (streaming WAV files of
// several formats and compressed files, centre and panned), driven on one
// thread with the export clock. Reports the median and the 99th percentile
// of the pass time as counters (microseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/stream_reader.h"
#include "engine/worker.h"
#include "formats/encoder.h"
#include "platform/files.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "platform/temp_folder.h"
#include "qpz32d5.h"

namespace {

using namespace qpz;

// Appends the low bytes of v, lowest first, as WAV fields need: 44100 (0xAC44) in 4 bytes becomes
// 44 AC 00 00.
void Put(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds a whole PCM WAV image: a 44-byte header, then the data. The RIFF size is bytes + 36
// because it leaves out its own first 8 bytes.
std::vector<uint8_t> Wav(int32_t rate, int16_t channels, int16_t bits, int32_t frames) {
  const int32_t bytes = frames * channels * bits / 8;
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F'};
  Put(b, static_cast<uint32_t>(bytes + 36), 4);
  for (char c : std::string("WAVEfmt ")) b.push_back(static_cast<uint8_t>(c));
  Put(b, 16, 4);
  Put(b, 1, 2);
  Put(b, static_cast<uint32_t>(channels), 2);
  Put(b, static_cast<uint32_t>(rate), 4);
  Put(b, static_cast<uint32_t>(rate * channels * bits / 8), 4);
  Put(b, static_cast<uint32_t>(channels * bits / 8), 2);
  Put(b, static_cast<uint32_t>(bits), 2);
  for (char c : std::string("data")) b.push_back(static_cast<uint8_t>(c));
  Put(b, static_cast<uint32_t>(bytes), 4);
  // The product alone repeats every 256 bytes; the shifted index alters the pattern every 128.
  for (int32_t i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>((i * 13) ^ (i >> 7)));
  return b;
}

std::vector<uint8_t> Compressed(int32_t samples) {
  std::vector<uint8_t> pcm;
  for (int32_t i = 0; i < samples; ++i) {
    // The two sines peak at 10000 together, so the cast to 16 bits cannot overflow.
    const auto v = static_cast<int16_t>(8000 * std::sin(i * 0.011) + 2000 * std::sin(i * 0.17));
    Put(pcm, static_cast<uint16_t>(v), 2);
  }
  EncodeSource source;
  source.samples = pcm.data();
  source.count = samples;
  // The buffer must hold the worst case before encoding; the returned length then trims it.
  std::vector<uint8_t> image(CompressedBound(source));
  EncoderState state;
  image.resize(EncodeCompressed(state, source, image.data()));
  return image;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  const plat::FileHandle h = plat::FileOpen(path.c_str(), plat::kAccessWrite, plat::kShareRead,
                                            plat::Creation::kCreateAlways);
  plat::FileWrite(h, bytes.data(), static_cast<int32_t>(bytes.size()));
  plat::FileClose(h);
}

void BM_WorkerPass48Tracks(benchmark::State& state) {
  const std::string dir = plat::TempDirectory() + "qpz-bench-pass-";
  const std::vector<std::string> names = {dir + "m44.wav", dir + "s44.wav", dir + "m22x8.wav", dir + "c.qpz"};
  Write(names[0], Wav(44100, 1, 16, 44100 * 30));
  Write(names[1], Wav(44100, 2, 16, 44100 * 30));
  Write(names[2], Wav(22050, 1, 8, 22050 * 30));
  Write(names[3], Compressed(44100 * 30));
  plat::SetSoundSinkOverride("manual");
  ATyp(220);  // 48 tracks
  ATyp(0);
  AInit(0);
  // From here passes run only where this thread calls WorkerPass, so it can write gEngine and time
  // a pass without the worker running alongside.
  StopWorker();
  SetIdleSleeps(false);
  auto queue = [&] {
    for (int t = 0; t < gEngine.sizes.TrackCount; ++t) {
      // Files repeat every 4 tracks and pans every 3, so 48 tracks hold each of the 12 pairings
      // four times. Starts are staggered by 4 bytes, one 16-bit stereo frame.
      PPlay(names[static_cast<size_t>(t) % names.size()].c_str(), t, 4 * t, 0, 0, 100);
      AMitte(t, t % 3 == 0 ? 90 : 128);
    }
    gEngine.CaptureMode = 1;  // the benchmark is the clock
    gEngine.transport.PendingPlayEnd = 176223600;
    // The stopped worker cannot pick up the command, so the next line runs a pass by hand.
    gEngine.transport.CommandMailbox = 2;
    WorkerPass();
    RWaveParam(50, 1);
  };
  queue();
  std::vector<double> micros;
  // Room for far more than the 3000 passes, so push_back never reallocates during the loop.
  micros.reserve(1 << 20);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    WorkerPass();
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    state.PauseTiming();
    gEngine.transport.DrumRenderPos = gEngine.transport.MixedTo;
    // Starts over at 25 s, while the 30 s WAV files still have data. The passes made here are not
    // recorded.
    if (gEngine.transport.MixedTo > 176400 * 25) {
      gEngine.transport.CommandMailbox = 1;
      WorkerPass();
      queue();
    }
    state.ResumeTiming();
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // With 3000 sorted times the median is entry 1500 and this is entry 2970.
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  state.counters["max_us"] = micros.back();
  gEngine.CaptureMode = 0;
  SetIdleSleeps(true);
  StartWorker();
  AEnd();
  plat::SetSoundSinkOverride("");
  // The tracks play from these files, so they go only after AEnd.
  for (const auto& n : names) plat::FileDelete(n.c_str());
}

}  // namespace

// A fixed count keeps the percentiles comparable between runs and stops the library from choosing
// its own.
BENCHMARK(BM_WorkerPass48Tracks)->Iterations(3000)->Unit(benchmark::kMicrosecond);

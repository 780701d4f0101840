// RWavToTemp for drum slots: one bar decoded, resampled on the key table by
// the drum's pitch, forwards or backwards, at the drum's gain, through the
// effect chain with the drum machine's D-values, and faded; each against an
// expectation computed here (the kernel's halving and volume, linear
// resampling, the chain model, the fade).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "effects/chain_model.h"
#include "effects/effect_coefficients.h"
#include "engine/engine_state.h"
#include "qpz32d5.h"
#include "support/preparation_fixture.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

constexpr int32_t kBeat = 75600;

class DrumPreparation : public PreparationFixture {
 protected:
  DrumPreparation() : PreparationFixture("drum-prepare") {}

  // Prepares the mono (or stereo) WAV of `samples` into drum slot `drum`.
  std::vector<int16_t> Prepare(const std::vector<int16_t>& samples, int16_t channels, int32_t drum, int32_t fade = 0) {
    WriteWav(dir + "hit.wav", 44100, channels, 16, samples);
    EXPECT_EQ(RWavToTemp((dir + "hit.wav").c_str(), "", drum + 1, 0, 0, 0, fade), 0);
    const std::vector<uint8_t> bytes =
        ReadBytes(std::string(gEngine.temp.TempDir) + "qpz32p" + static_cast<char>('d' + drum) + ".tmp");
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
  }
};

// The mixing entry at the drum's volume: each sample halved, times twice the
// gain (16 fractional bits), saturated into the zeroed bar.
std::vector<int32_t> Decoded(const std::vector<int16_t>& left, int32_t gain) {
  const int64_t vol = 2 * static_cast<int64_t>(gain);
  std::vector<int32_t> out;
  for (int16_t s : left) {
    const int64_t p = static_cast<int64_t>(s >> 1) * vol;
    const int64_t v = p > INT32_MAX ? 32767 : p < INT32_MIN ? -32768 : static_cast<int32_t>(p) >> 16;
    out.push_back(static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)));
  }
  return out;
}

// Linear resampling with a 14-bit phase; frames outside the bar are 0.
std::vector<int16_t> Resampled(const std::vector<int32_t>& frames, int32_t factor, bool reverse, size_t n) {
  auto at = [&](int64_t k) -> int64_t { return k >= 0 && k < static_cast<int64_t>(frames.size()) ? frames[k] : 0; };
  std::vector<int16_t> out;
  int64_t phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const int64_t k = reverse ? static_cast<int64_t>(frames.size() - 1) - (phase >> 14) : phase >> 14;
    const int64_t frac = phase & 16383;
    const int64_t next = reverse ? k - 1 : k + 1;
    out.push_back(static_cast<int16_t>((at(k) * (16383 - frac) + at(next) * frac) >> 14));
    phase += factor;
  }
  return out;
}

TEST_F(DrumPreparation, PitchPlusTwelveHalvesTheLength) {
  const std::vector<int16_t> hit = Noise(20000, 1, 30000);
  gEngine.drums.Drums[0].gain = 32768;  // twice this is unity
  RDrum("DrumPitch", 12, 0);
  const std::vector<int16_t> got = Prepare(hit, 1, 0);
  ASSERT_EQ(got.size(), 10000u);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ((hit[2 * i] >> 1) * 16383) >> 14) << i;
  // A pitch beyond the key table is held at its end.
  RDrum("DrumPitch", 40, 0);
  EXPECT_EQ(Prepare(hit, 1, 0), got);
}

TEST_F(DrumPreparation, ReverseReadsFromTheLastFrameOfTheLeftChannel) {
  const std::vector<int16_t> stereo = Noise(2 * 9000, 2, 30000);
  gEngine.drums.Drums[3].gain = 32768;
  RDrum("Reverse", 1, 3);
  const std::vector<int16_t> got = Prepare(stereo, 2, 3);
  ASSERT_EQ(got.size(), 9000u);
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], ((stereo[2 * (9000 - 1 - i)] >> 1) * 16383) >> 14) << i;
}

TEST_F(DrumPreparation, AtMostOneBarAndOneBeatOfSamples) {
  // Two seconds at an octave down: one bar decoded, twice as many samples,
  // held at a beat's worth.
  const std::vector<int16_t> hit = Noise(88200, 3, 20000);
  gEngine.drums.Drums[15].gain = 32768;
  RDrum("DrumPitch", -12, 15);
  const std::vector<int16_t> got = Prepare(hit, 1, 15);
  ASSERT_EQ(got.size(), static_cast<size_t>(kBeat));
  const std::vector<int16_t> want = Resampled(Decoded(std::vector<int16_t>(hit.begin(), hit.begin() + kBeat), 32768),
                                              8192, false, kBeat);
  EXPECT_EQ(got, want);
}

TEST_F(DrumPreparation, PitchReverseGainFilterAndEchoEndToEnd) {
  const std::vector<int16_t> hit = Noise(20000, 4, 25000);
  const int32_t d = 6;
  RDrum("DrumVolume", 20000, d);
  RDrum("DrumPitch", -5, d);
  RDrum("Reverse", 1, d);
  RDrum("DFilterLed", 1, 0);
  RDrum("DCutOff", 12000, 0);
  RDrum("DResonance", 8000, 0);
  RDrum("DEchoLed", 1, 0);
  RDrum("DEchoTime", 4000, 0);
  RDrum("DFeedback", 9000, 0);
  const int32_t gain = gEngine.drums.Drums[d].gain;
  ASSERT_GT(gain, 32768);  // more than unity: the wide volume path

  const std::vector<int16_t> got = Prepare(hit, 1, d, 1);

  // The expectation: decode, resample at key 7, the preparation set on a
  // fresh state, the echo tail, the chain model, the fade and the rounding.
  const int32_t factor = 12270;
  size_t n = static_cast<size_t>(static_cast<int64_t>(hit.size()) * 16384 / factor);
  std::vector<int16_t> in = Resampled(Decoded(hit, gain), factor, true, n);
  EffectCoefficients c;
  EffectState fresh;
  ComputePreparationSet(PreparationValues{12000, 8000, 4000, 9000, 0, 1, 1, 0}, kBeat, c, fresh);
  n = std::min<size_t>(n + static_cast<size_t>(c.EchoDelay) + 9000, kBeat);
  in.resize(n, 0);
  Model model(kBeat / 2);
  model.c = c;
  std::vector<int16_t> want = model.Block(in, 0);
  for (size_t j = 0; j < 128; ++j) want[n - 1 - j] = static_cast<int16_t>((want[n - 1 - j] * static_cast<int32_t>(j)) >> 7);
  const size_t steps = std::min<size_t>(2 * n / 9450 + 1, 16);
  want.resize(steps * 9450 / 2, 0);
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);
  // The filter and the echo did change the sound.
  EXPECT_NE(std::vector<int16_t>(want.begin(), want.begin() + 2000), std::vector<int16_t>(in.begin(), in.begin() + 2000));
}

}  // namespace
}  // namespace qpz::test

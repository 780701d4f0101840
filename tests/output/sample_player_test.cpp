// The single-sample player on the hand-driven sound clock: what voice 4
// plays is the pitch shifter's output through the effect chain, a one-shot
// ends in silence, matrix mode copies the sample across its end, the render
// writes whole wet rings, and a loop started during playback sits at the
// arrangement's bar position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/lifecycle.h"
#include "output/engine_rig.h"
#include "output/pitch_shifter.h"
#include "output/sound_fixtures.h"
#include "output/streaming.h"
#include "output/voices.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

namespace qpz {
namespace {

using test::WaitFor;

constexpr int32_t kLead = 52200;  // bytes voice 4 runs ahead

using test::Noise;
using test::WriteRaw;


std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
  std::fclose(f);
  return b;
}

int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

// The shifter as the player starts it, run as one block of `samples`: at
// unity pitch and in stretch mode the resampler takes exactly one
// intermediate sample per output, so the player's block sizes do not matter.
std::vector<int16_t> Shifted(const std::vector<int16_t>& source, int32_t pitch, int32_t stretch, int samples) {
  PitchShifter s;
  std::vector<int16_t> out(samples);
  ComputePitchParameters(s, pitch, stretch);
  InitPitchShifter(s, GaussWindowTable(), source.data(), out.data(), static_cast<int32_t>(source.size()),
                   kLead / 2);
  ComputePitchParameters(s, pitch, stretch);
  s.Output = out.data();
  s.Count = samples;
  RenderGrains(s);
  for (auto& v : out) v = v == -32768 ? -32767 : v;  // the chain limits to +-32 767
  return out;
}

class SamplePlayerTest : public test::ManualSoundEngine {
 protected:
  void SetUp() override {
    ManualSoundEngine::SetUp();
    if (IsSkipped()) return;
    // A temporary folder of this process: tests run side by side.
    qpz::test::SetTempBase(test::TempDir("player"));
    ASSERT_EQ(AInit(0) & 0x01, 0);
    gEngine.player.LoopMode = 1;
    gEngine.player.StretchMode = 0;
    gEngine.player.KonvertMode = 0;
    gEngine.player.MatrixMarker = 0;
  }
  void TearDown() override {
    if (IsSkipped()) return;
    RWaveStop();
    gEngine.player.KonvertMode = 0;
    gEngine.player.MatrixMarker = 0;
    gEngine.player.StretchMode = 0;
    ManualSoundEngine::TearDown();
    qpz::test::ClearTempBase();
  }
  static VoiceBuffer& Voice4() { return gEngine.sound.Voices[4]; }

  // Advances the sound clock in steps the player's lead covers and returns
  // the left channel of what was heard (voice 4 is mono and centred).
  static std::vector<int16_t> Hear(int samples) {
    std::vector<int16_t> heard;
    constexpr int kStep = 4410;
    for (int done = 0; done < samples; done += kStep) {
      const int n = std::min(kStep, samples - done);
      const std::vector<int16_t> frames = plat::AdvanceManualSound(n);
      for (int i = 0; i < n; ++i) heard.push_back(frames[2 * i]);
      const int64_t played = 2 * static_cast<int64_t>(done + n);
      // The worker tops the voice up to its lead again.
      EXPECT_TRUE(WaitFor([&] { return Voice4().written >= played + kLead - 256; }, 3000, 1)) << done;
    }
    return heard;
  }
};

TEST_F(SamplePlayerTest, Mode123PlaysThePreparedFileThroughTheShifter) {
  const std::vector<int16_t> sample = Noise(30000, 1, 12000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  EXPECT_EQ(gEngine.player.Loaded, 1);
  EXPECT_EQ(Voice4().mode, kModePlayer);
  EXPECT_EQ(Voice4().written, kLead) << "the first fill is the lead";
  EXPECT_EQ(RGetParam(20), 1395) << "the shifter's source hop at unity";
  EXPECT_EQ(RGetParam(21), 1395);
  EXPECT_EQ(RGetParam(22), 2200);
  const int total = 3 * 37800 + 1234;  // past the wet ring's end three times
  const std::vector<int16_t> heard = Hear(total);
  EXPECT_EQ(heard, Shifted(sample, 16384, 0, total));
  EXPECT_EQ(RWaveStop(), 1);
  EXPECT_EQ(gEngine.player.Loaded, 0);
  EXPECT_EQ(Voice4().created, 0);
}

TEST_F(SamplePlayerTest, StretchModeDoublesTheLengthAtTwiceTheKey) {
  const std::vector<int16_t> sample = Noise(20000, 2, 10000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  gEngine.player.StretchMode = 1;
  gEngine.player.LoopMode = 0;
  gEngine.tables.KeyPitch = 32768;
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  EXPECT_EQ(Voice4().frequency, 44100);
  const std::vector<int16_t> heard = Hear(60000);
  const std::vector<int16_t> want = Shifted(sample, 32768, 1, 60000);
  // The one-shot sounds for its stretched length (40 000 bytes of sample
  // take 79 872 bytes at twice the key), then falls silent.
  ASSERT_EQ(heard.size(), 60000u);
  const auto mismatch = std::mismatch(heard.begin(), heard.begin() + 39936, want.begin());
  EXPECT_EQ(mismatch.first - heard.begin(), 39936) << "the stretched sample up to its end";
  EXPECT_EQ(std::count(heard.begin() + 39936 + 4410, heard.end(), 0), 60000 - 39936 - 4410)
      << "silence from the block after the stretched end";
  gEngine.tables.KeyPitch = 16384;
}

TEST_F(SamplePlayerTest, OneShotEndsInSilenceAtTheSampleEnd) {
  const std::vector<int16_t> sample = Noise(10000, 3, 12000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  gEngine.player.LoopMode = 0;
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  const std::vector<int16_t> heard = Hear(60000);
  const std::vector<int16_t> want = Shifted(sample, 16384, 0, 10000);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), heard.begin()));
  EXPECT_EQ(std::count(heard.begin() + 10000, heard.end(), 0), 50000) << "silence after the sample";
}

TEST_F(SamplePlayerTest, KonvertMode3MapsWithoutStarting) {
  WriteRaw(gEngine.temp.RecordNameB, Noise(5000, 4, 1000));
  gEngine.player.KonvertMode = 3;
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  EXPECT_EQ(gEngine.player.Loaded, 1);
  EXPECT_NE(gEngine.player.SampleView, nullptr);
  EXPECT_EQ(gEngine.player.SampleBytes, 10000);
  EXPECT_EQ(Voice4().created, 0) << "voice 4 does not start";
  EXPECT_EQ(Voice4().margin, Voice4().length - kLead);
  EXPECT_EQ(RWaveStop(), 1);
  EXPECT_EQ(gEngine.player.Loaded, 0);
  EXPECT_EQ(gEngine.player.SampleView, nullptr);
  EXPECT_EQ(RWaveStop(), 1) << "nothing loaded";
}

TEST_F(SamplePlayerTest, MissingOrEmptyFileAndNoEngine) {
  std::remove(gEngine.temp.RecordNameB);
  EXPECT_EQ(RWaveLaden("", 123, 0, 0, 0), 1);
  EXPECT_EQ(gEngine.player.Loaded, 0);
  // An empty file maps nothing: the player plays silence and does not stop.
  WriteRaw(gEngine.temp.RecordNameB, {});
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  EXPECT_EQ(gEngine.player.SampleView, nullptr);
  const std::vector<int16_t> heard = Hear(9000);
  EXPECT_EQ(std::count(heard.begin(), heard.end(), 0), 9000);
  AEnd();
  EXPECT_EQ(RWaveLaden("", 123, 0, 0, 0), 0) << "without locks";
  EXPECT_EQ(RWaveStop(), 0);
  EXPECT_EQ(RWaveGetTime(), 0);
  EXPECT_EQ(RWaveTransfer(0), 0);
}

TEST_F(SamplePlayerTest, MatrixModeCopiesAcrossTheEndAndReadsOnlyTheFile) {
  // The matrix is longer than the file: what lies past the file is silence,
  // then the copy starts again from the sample's first sample.
  const std::vector<int16_t> sample = Noise(20000, 5, 20000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  gEngine.player.MatrixMarker = 7654;
  gEngine.player.MatrixLength = 50000;
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  EXPECT_EQ(gEngine.player.SampleBytes, 50000);
  const std::vector<int16_t> heard = Hear(70000);
  for (int i = 0; i < 70000; ++i) {
    const int at = i % 25000;
    ASSERT_EQ(heard[i], at < 20000 ? (sample[at] == -32768 ? -32767 : sample[at]) : 0) << i;
  }
  EXPECT_EQ(RWaveStop(), 1);
  EXPECT_EQ(gEngine.player.MatrixMarker, 0) << "the stop ends matrix mode";
}

TEST_F(SamplePlayerTest, RenderOfATenThousandByteSampleWritesOneWetRing) {
  const std::vector<int16_t> sample = Noise(5000, 6, 20000);
  WriteRaw(gEngine.temp.RecordNameB, sample);
  const std::string out = std::string(gEngine.temp.TempDir) + "render_test.wav";
  std::snprintf(gEngine.sound.CaptureFile, sizeof gEngine.sound.CaptureFile, "%s", out.c_str());
  gEngine.player.RenderRequest = 1;
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  EXPECT_EQ(gEngine.player.RenderRequest, 0);
  const std::vector<uint8_t> file = ReadFile(out);
  ASSERT_EQ(file.size(), 44u + 75600u);
  EXPECT_EQ(Le32(file, 40), 75600) << "the header states one wet ring";
  EXPECT_EQ(file[22], 1) << "mono";
  std::vector<int16_t> want = Shifted(sample, 16384, 0, 37800);
  for (auto& v : want) v = static_cast<int16_t>(std::clamp(2 * v, -32767, 32767));
  for (int k = 0; k < 32; ++k) want[37800 - 32 + k] = static_cast<int16_t>((want[37800 - 32 + k] * (32 - k)) >> 5);
  std::vector<int16_t> got(37800);
  std::memcpy(got.data(), file.data() + 44, 75600);
  EXPECT_EQ(got, want);
  std::remove(out.c_str());
}

TEST_F(SamplePlayerTest, LoopStartedDuringPlaybackSitsAtTheBarPosition) {
  StartLoopStream(gEngine.buffers.MixRing, gEngine.sizes.MixRingBytes, 352800, 1, 1);
  ASSERT_EQ(gEngine.sound.Voices[1].created, 1);
  plat::AdvanceManualSound(31111);  // voice 1's cursor at 124 444 bytes of its bar
  WriteRaw(gEngine.temp.RecordNameB, Noise(30000, 7, 9000));
  ASSERT_EQ(RWaveLaden("", 123, 0, 0, 0), 0);
  int32_t play1 = 0, play4 = 0, write = 0;
  gEngine.sound.Voices[1].buffer->GetCurrentPosition(&play1, &write);
  Voice4().buffer->GetCurrentPosition(&play4, &write);
  EXPECT_EQ(play1, 124444);
  EXPECT_EQ(play4, 124444 / 2) << "the same place in the bar";
  int32_t volume = 1;
  Voice4().buffer->GetVolume(&volume);
  EXPECT_EQ(volume, Voice4().volume) << "its volume restored after the silent start";
}

}  // namespace
}  // namespace qpz

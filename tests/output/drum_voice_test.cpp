// The drum voice and the click on the hand-driven sound clock: preloaded
// before the arrangement starts, their hits are heard on the arrangement's
// bars to the sample, for ten minutes.
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "output/engine_rig.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

constexpr int32_t kBarBytes = 302400;  // profile 0
constexpr int32_t kBarFrames = kBarBytes / 4;
constexpr int16_t kArrangementClick = 8000;  // a WAV track is mixed at half its level
constexpr int16_t kDrumHit = 6000;
constexpr int16_t kClick = 3000;

void WriteRaw(int32_t kind, const std::vector<int16_t>& samples) {
  char name[220] = {};
  AGetString(name, kind);
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(samples[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((samples[i] >> 8) & 0xFF);
  }
  test::WriteBytes(name, bytes);
}

std::vector<int16_t> Blip(size_t length, int16_t value) {
  std::vector<int16_t> s(length, 0);
  for (size_t i = 0; i < 100; ++i) s[i] = value;
  return s;
}

class DrumVoice : public test::ManualSoundEngine {
 protected:
  void SetUp() override {
    ManualSoundEngine::SetUp();
    dir_ = test::TempDir("drumvoice");
    setenv("TMPDIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    RDrum("DrumPlayStop", 0, 0);
    ManualSoundEngine::TearDown();
    unsetenv("TMPDIR");
  }

  // An arrangement of one click per bar on the left side; a drum hit on the
  // first step of every bar on the right side of the drum ring.
  void Arrange(int32_t bars) {
    ASSERT_EQ(AInit(0) & 0x01, 0);
    test::WriteWav(dir_ + "click.wav", 44100, 1, 16, Blip(kBarFrames, kArrangementClick));
    for (int32_t b = 0; b < bars; ++b) {
      AMitte(b % 16, 0);
      PPlay((dir_ + "click.wav").c_str(), b % 16, b * kBarBytes, kBarBytes, 0, 256);
    }
    WriteRaw(3, Blip(2 * 4725, kDrumHit));
    WriteRaw(2, Blip(kBarFrames, kClick));  // the click file: one bar, repeated by its voice
    rows_.assign(17 * static_cast<size_t>(bars + 3), 0);
    for (int32_t b = 0; b < bars + 3; ++b) rows_[17 * static_cast<size_t>(b)] = 0x0001;
    RDrum("ADrum", reinterpret_cast<intptr_t>(rows_.data()), 0);
    RDrum("LautSprecher", 200, 0);
    RDrum("DVolume", 32767, 0);  // 0 dB on the drum and click voices
  }

  // Plays `frames` frames in pieces, each once the worker has filled the
  // arrangement and the drum voice ahead of it; returns what was heard at
  // every bar's first frame and the frame before (left, right).
  struct BarSound {
    int16_t beforeL, beforeR, atL, atR;
  };
  std::vector<BarSound> Play(int64_t frames) {
    // A piece that never leaves a play cursor exactly at a ring start (where
    // the position is not measured) within the ten minutes.
    constexpr int32_t kPiece = 2207;
    std::vector<BarSound> bars;
    int16_t lastL = 0, lastR = 0;
    const VoiceBuffer& arrangement = gEngine.sound.Voices[1];
    const VoiceBuffer& drums = gEngine.sound.Voices[3];
    for (int64_t end = played_ + frames; played_ < end; played_ += kPiece) {
      const int64_t played = played_;
      const int64_t need = 4 * (played + kPiece);
      const bool ready = test::WaitFor(
          [&] {
            gEngine.worker.WorkerWake.Notify();
            // The drum voice started with the arrangement: both count the
            // same stream bytes.
            return arrangement.written >= need + 4 * kPiece && (drums.mode != 2 || drums.written >= need);
          },
          2000, 1);
      EXPECT_TRUE(ready) << "the voices were not filled at frame " << played << " (arrangement " << arrangement.written
                         << ", drums " << drums.written << ")";
      if (!ready) break;
      const std::vector<int16_t> heard = plat::AdvanceManualSound(kPiece);
      for (int32_t i = 0; i < kPiece; ++i) {
        const int64_t frame = played + i;
        if (frame % kBarFrames == 0) bars.push_back({lastL, lastR, heard[2 * i], heard[2 * i + 1]});
        lastL = heard[2 * i];
        lastR = heard[2 * i + 1];
      }
    }
    return bars;
  }

  std::string dir_;
  std::vector<uint16_t> rows_;
  int64_t played_ = 0;  // frames heard since the output started
};

TEST_F(DrumVoice, PreloadedDrumsAndTheClickStayOnTheBarsForTenMinutes) {
  const int32_t bars = 10 * 60 * 176400 / kBarBytes + 1;
  Arrange(bars);
  RDrum("DrumPreload", 0, 0);
  RDrum("MetroStart", 0, 0);
  EXPECT_EQ(gEngine.sound.Voices[3].mode, 2);
  EXPECT_EQ(gEngine.sound.Voices[5].mode, 3);
  AStart(bars * kBarBytes + 176400);
  RWaveParam(50, 1);
  ASSERT_TRUE(test::WaitFor([] { return gEngine.sound.Voices[1].loopLength != 0; }, 2000, 2));
  const std::vector<BarSound> heard = Play(static_cast<int64_t>(bars) * kBarFrames);
  ASSERT_GE(static_cast<int32_t>(heard.size()), bars);
  for (int32_t b = 0; b < bars; ++b) {
    const BarSound& s = heard[static_cast<size_t>(b)];
    ASSERT_EQ(s.atL, kArrangementClick / 2 + kClick) << "bar " << b;
    ASSERT_EQ(s.atR, kDrumHit + kClick) << "bar " << b;
    if (b > 0) {
      ASSERT_EQ(s.beforeL, 0) << "bar " << b;
      ASSERT_EQ(s.beforeR, 0) << "bar " << b;
    }
  }
}

}  // namespace

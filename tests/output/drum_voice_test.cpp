// The drum voice and the click on the hand-driven sound clock: preloaded
// before the arrangement starts, or the drums started while it plays, their
// hits are heard on the arrangement's bars to the sample, for ten minutes.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "output/engine_rig.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "qpz32d5.h"
#include "support/le_bytes.h"
#include "support/tool_run.h"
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
  test::WriteBytes(name, test::Le16Bytes(samples));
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
    if (IsSkipped()) return;
    dir_ = test::TempDir("drumvoice");
    qpz::test::SetTempBase(dir_);
  }
  void TearDown() override {
    if (IsSkipped()) return;
    RDrum("DrumPlayStop", 0, 0);
    ManualSoundEngine::TearDown();
    qpz::test::ClearTempBase();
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
  // arrangement and the drum voice ahead of it, or fewer when `until` turns
  // true first; keeps what was heard at every bar's first frame and the
  // frame before (left, right) in bars_.
  struct BarSound {
    int16_t beforeL, beforeR, atL, atR;
  };
  void Play(int64_t frames, int32_t piece = 2207, const std::function<bool()>& until = nullptr) {
    const VoiceBuffer& arrangement = gEngine.sound.Voices[1];
    const VoiceBuffer& drums = gEngine.sound.Voices[3];
    for (const int64_t end = played_ + frames; played_ < end && !(until && until());) {
      const int64_t played = played_;
      const int64_t need = 4 * (played + piece);
      const bool ready = test::WaitFor(
          [&] {
            gEngine.worker.WorkerWake.Notify();
            // The drum voice counts the stream bytes from its start. Each
            // voice must also have been measured within the last half of its
            // ring: a cursor that moved on by nearly a whole ring between two
            // measurements looks like a small step back, which the position
            // takes as jitter, not a wrap (a worker that real time lets run
            // every few milliseconds never sees that).
            const int64_t heard = 4 * played;
            return arrangement.written >= need + 4 * piece &&
                   gEngine.sound.MeasuredPosition >= heard - arrangement.length / 2 &&
                   (!drumsOn_ || (drums.written >= need - drumsFrom_ + 4 * piece &&
                                        drums.position >= heard - drumsFrom_ - drums.length / 2));
          },
          2000, 1);
      EXPECT_TRUE(ready) << "the voices were not filled at frame " << played << " (arrangement " << arrangement.written
                         << ", drums " << drums.written << ")";
      if (!ready) break;
      const std::vector<int16_t> heard = plat::AdvanceManualSound(piece);
      for (int32_t i = 0; i < piece; ++i) {
        const int64_t frame = played + i;
        if (frame % kBarFrames == 0) bars_.push_back({lastL_, lastR_, heard[2 * i], heard[2 * i + 1]});
        lastL_ = heard[2 * i];
        lastR_ = heard[2 * i + 1];
      }
      played_ += piece;
    }
  }

  std::string dir_;
  std::vector<uint16_t> rows_;
  int64_t played_ = 0;  // frames heard since the output started
  bool drumsOn_ = false;   // the drum voice is streamed (the fill is waited for)
  int64_t drumsFrom_ = 0;  // stream bytes before the drum voice's first byte
  int16_t lastL_ = 0, lastR_ = 0;
  std::vector<BarSound> bars_;
};

TEST_F(DrumVoice, PreloadedDrumsAndTheClickStayOnTheBarsForTenMinutes) {
  const int32_t bars = 10 * 60 * 176400 / kBarBytes + 1;
  Arrange(bars);
  RDrum("DrumPreload", 0, 0);
  RDrum("MetroStart", 0, 0);
  EXPECT_EQ(gEngine.sound.Voices[3].mode, 2);
  EXPECT_EQ(gEngine.sound.Voices[5].mode, 3);
  drumsOn_ = true;
  AStart(bars * kBarBytes + 176400);
  RWaveParam(50, 1);
  ASSERT_TRUE(test::WaitFor([] { return gEngine.sound.Voices[1].loopLength != 0; }, 2000, 2));
  Play(static_cast<int64_t>(bars) * kBarFrames);
  const std::vector<BarSound>& heard = bars_;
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

// Pieces that divide the ring leave the play cursors exactly at the ring
// start once a bar; the position is measured there as anywhere else, so the
// worker keeps filling ahead.
TEST_F(DrumVoice, PiecesThatDivideTheRingKeepTheVoicesFilled) {
  const int32_t bars = 6;
  Arrange(bars);
  RDrum("DrumPreload", 0, 0);
  drumsOn_ = true;
  AStart(bars * kBarBytes + 176400);
  RWaveParam(50, 1);
  ASSERT_TRUE(test::WaitFor([] { return gEngine.sound.Voices[1].loopLength != 0; }, 2000, 2));
  // 9 pieces a bar; a measurement skipped at the ring start leaves the fill
  // short of the next two pieces and the clock stalls.
  ASSERT_EQ(kBarFrames % 8400, 0);
  Play(static_cast<int64_t>(bars) * kBarFrames, 8400);
  ASSERT_EQ(static_cast<int32_t>(bars_.size()), bars);
  for (int32_t b = 0; b < bars; ++b) {
    EXPECT_EQ(bars_[static_cast<size_t>(b)].atL, kArrangementClick / 2) << "bar " << b;
    EXPECT_EQ(bars_[static_cast<size_t>(b)].atR, kDrumHit) << "bar " << b;
  }
}

// "DrumPlayStart" while the arrangement plays, from another thread, while
// this one keeps the clock moving at about the pace it is heard (44 frames
// a millisecond): the in-step start sleeps while the clock moves, and its lag
// measurement has to absorb that movement. The drums are then heard on the
// arrangement's bars to the sample for ten minutes.
TEST_F(DrumVoice, DrumsStartedWhilePlayingStayOnTheBarsForTenMinutes) {
  const int32_t bars = 10 * 60 * 176400 / kBarBytes + 1;
  Arrange(bars);
  AStart(bars * kBarBytes + 176400);
  RWaveParam(50, 1);
  ASSERT_TRUE(test::WaitFor([] { return gEngine.sound.Voices[1].loopLength != 0; }, 2000, 2));
  // Two bars and a half without drums, so that the start falls inside a bar.
  Play(2 * kBarFrames + kBarFrames / 2);
  const int64_t startFrame = played_;
  std::atomic<bool> started{false};
  std::thread starter([&] {
    RDrum("DrumPlayStart", 0, 0);
    started = true;
  });
  Play(kBarFrames / 4, 44, [&] {
    plat::SleepMs(1);
    return started.load();
  });
  starter.join();
  ASSERT_TRUE(started.load()) << "the start took more than a quarter bar of sound";
  EXPECT_GT(played_, startFrame) << "the clock stood still during the start";
  ASSERT_EQ(gEngine.sound.Voices[3].mode, 2);
  drumsOn_ = true;
  // Voice 3 plays at voice 1's place in the ring: in step to the byte.
  int32_t cursor = 0, arrangementCursor = 0, write = 0;
  ASSERT_EQ(gEngine.sound.Voices[3].buffer->GetCurrentPosition(&cursor, &write), 0);
  ASSERT_EQ(gEngine.sound.Voices[1].buffer->GetCurrentPosition(&arrangementCursor, &write), 0);
  EXPECT_EQ(cursor, arrangementCursor);
  // The drum voice counts stream bytes from its cursor at the start.
  drumsFrom_ = 4 * played_ - cursor;
  Play(static_cast<int64_t>(bars) * kBarFrames - played_);
  ASSERT_GE(static_cast<int32_t>(bars_.size()), bars);
  for (int32_t b = 0; b < bars; ++b) {
    const BarSound& s = bars_[static_cast<size_t>(b)];
    ASSERT_EQ(s.atL, kArrangementClick / 2) << "bar " << b;
    // No drums before the start; from the next bar on, a hit on every bar.
    ASSERT_EQ(s.atR, b <= 2 ? 0 : kDrumHit) << "bar " << b;
    if (b > 0) {
      ASSERT_EQ(s.beforeL, 0) << "bar " << b;
      ASSERT_EQ(s.beforeR, 0) << "bar " << b;
    }
  }
}

}  // namespace

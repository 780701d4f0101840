// The sound output closed and opened again from the host's thread while the
// worker plays the arrangement on a real-time sink (run under the thread
// checker).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_state.h"
#include <atomic>
#include <thread>

#include "output/engine_rig.h"
#include "output/streaming.h"
#include "output/voice_rig.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

class OutputThreads : public test::ManualSoundEngine {
 protected:
  void SetUp() override {
    QPZ_NEEDS_SOFT_SOUND();
    plat::SetSoundSinkOverride("null");
  }
};

TEST_F(OutputThreads, HostClosesAndReopensTheOutputWhileTheWorkerPlays) {
  const std::string dir = test::TempDir("output_threads");
  std::vector<int16_t> tone(2 * 44100);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(5000 * std::sin(0.03 * static_cast<double>(i / 2)));
  test::WriteWav(dir + "a.wav", 44100, 2, 16, tone);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  PPlay((dir + "a.wav").c_str(), 0, 0, 0, 0, 256);
  AStart(8 * 176400);
  RWaveParam(50, 1);
  const VoiceBuffer& voice = gEngine.sound.Voices[1];
  ASSERT_TRUE(test::WaitFor([&] { return voice.loopLength != 0; }, 1000, 2)) << "the output never started";
  for (int round = 0; round < 6; ++round) {
    // The worker keeps mixing, measuring and streaming in between.
    test::WaitFor([] { return false; }, 3, 5);
    AGetTime(1);
    EXPECT_EQ(ADSoff(), 1);
    EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
    test::WaitFor([] { return false; }, 3, 5);
    EXPECT_EQ(DStart(1) & 0x02, 0) << round;
    EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  }
  EXPECT_EQ(AStop(), 1);
}

}  // namespace

namespace {

// The host's thread releases and re-creates a file voice while the worker's
// streaming passes run.
class OutputPassThreads : public test::VoiceRig {};

TEST_F(OutputPassThreads, VoiceReleasedWhileThePassRuns) {
  const std::vector<int16_t> src = test::Pattern(20000);
  DStartImpl(0);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop.load()) DPlayUpdatePass();
  });
  for (int i = 0; i < 300; ++i) {
    DStartImpl(8);
    V(8).end = 100;
    PrepareVoice(src.data(), 4000, 0, 8);
    PlayVoice(8);
    plat::AdvanceManualSound(50);
    ReleaseVoice(8);
  }
  stop = true;
  worker.join();
  EXPECT_EQ(V(8).created, 0);
}

}  // namespace

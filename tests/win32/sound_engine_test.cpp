// The engine on the system's sound services (Wine's, over the private
// PulseAudio server of scripts/wine-pulse): an arrangement played through
// the facade arrives at the null sink as the engine mixed it, the play clock
// runs, an output started on the worker opens the device there, the volume
// goes through the mixer, and a take recorded from the server's source
// holds the microphone's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "platform/mixer.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "qpz32d5.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"
#include "win32/hidden_window.h"
#include "win32/pulse_server.h"
#include "win32/sink_monitor.h"
#include "win32/stream_match.h"

using namespace qpz;

namespace {

constexpr int32_t kRate = 44100;

class WineSoundEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::PulseServerExpected()) GTEST_SKIP() << "needs the PulseAudio server of scripts/wine-pulse";
    devices_ = std::make_unique<test::SoundDevicesLock>();
    ASSERT_TRUE(devices_->Held());
    window_ = test::HiddenWindow();
    ASSERT_NE(window_, 0) << "the system makes no window";
    dir_ = test::TempDir("wine_sound");
    AFenster(window_);
  }
  void TearDown() override {
    if (!IsSkipped()) PClose();
  }

  // A mono noise sample on track 0 from the start of the time line.
  void QueueNoise(int32_t frames) {
    const std::string path = dir_ + "noise.wav";
    test::WriteWav(path, kRate, 1, 16, test::Noise(static_cast<size_t>(frames), 1234, 6000));
    PPlay(path.c_str(), 0, 0, 0, 0, 256);
  }

  // The arrangement as the engine mixed it: the mix ring from stream
  // position 0, taken as the output starts (the ring still holds it then),
  // `frames` stereo frames.
  std::vector<int16_t> MixedArrangement(int32_t frames) {
    const VoiceBuffer& voice = gEngine.sound.Voices[1];
    EXPECT_TRUE(test::WaitFor([&] { return voice.loopLength != 0; }, 1000, 2)) << "the output never started";
    const int16_t* ring = gEngine.buffers.MixRing;
    std::vector<int16_t> mixed(ring, ring + 2 * static_cast<size_t>(frames));
    EXPECT_GT(std::count_if(mixed.begin(), mixed.end(), [](int16_t v) { return v != 0; }), frames)
        << "the arrangement was mixed as silence";
    return mixed;
  }

  // Waits until the play clock has passed `ms`, with a bound.
  bool ClockPasses(int32_t ms) {
    return test::WaitFor([&] { return AGetTime(1) > ms; }, 1500, 10);
  }

  std::unique_ptr<test::SoundDevicesLock> devices_;
  intptr_t window_ = 0;
  std::string dir_;
};

// What the sink heard of the arrangement: runs of it as mixed (Wine's mixer
// works in floating point and the server converts back to 16 bits, which may
// move a sample by one), in order; a run may skip ahead where Wine's mixer
// fell behind real time, nothing else (Wine also starts a buffer some
// milliseconds in). At least a tenth of it, and a run of 100 ms, is heard
// (all of it on an idle machine; under load Wine drops more).
void ExpectHeardAsMixed(const std::vector<int16_t>& heard, const std::vector<int16_t>& mixed) {
  const test::StreamMatch m = test::MatchStream(heard, mixed, 2, false, 1);
  const size_t frames = mixed.size() / 2;
  EXPECT_GT(m.runs, 0u) << "the sink heard none of the arrangement";
  EXPECT_LE(m.unplaced, 8 * (m.runs + 1)) << "the sink heard sound that is not the arrangement";
  EXPECT_FALSE(m.backwards) << "the sink heard a part of the arrangement again";
  EXPECT_GE(m.placed, frames / 10) << "heard " << m.placed << " of " << frames << " frames";
  EXPECT_GE(m.longestRun, 4410u);
  std::printf("heard %zu of %zu frames of the arrangement in %zu runs (longest %zu)\n", m.placed, frames, m.runs,
              m.longestRun);
}

TEST_F(WineSoundEngine, ArrangementArrivesAtTheSinkAsMixed) {
  test::SinkMonitor monitor(12);
  ASSERT_TRUE(monitor.Started()) << "no input device for the monitor of qpz_out";
  PInit();
  const int32_t frames = kRate * 3 / 2;
  QueueNoise(frames);
  PStart();
  const std::vector<int16_t> mixed = MixedArrangement(frames);
  // The clock never goes back and passes the arrangement's end, with time
  // for the sink to hear it.
  int32_t seen = 0;
  bool advanced = true;
  for (int32_t ms = 250; ms <= 2500 && advanced; ms += 250) {
    advanced = ClockPasses(ms);
    const int32_t now = AGetTime(1);
    EXPECT_GE(now, seen);
    seen = now;
  }
  EXPECT_TRUE(advanced) << "the play clock stopped at " << AGetTime(1) << " ms";
  const std::vector<int16_t> heard = monitor.Stop();
  PStop();
  ExpectHeardAsMixed(heard, mixed);
}

// The device opens with the engine's output format on the primary buffer
// (Wine's starts at 22 050 Hz 8-bit, so the format is set at priority level),
// a voice is created once, and closing twice closes once.
TEST_F(WineSoundEngine, DeviceOpensWithTheEnginesFormatAndVoicesOnce) {
  PInit();
  EXPECT_EQ(DStart(0) & 0x02, 0);
  ASSERT_EQ(gEngine.sound.DeviceOpen, 1);
  plat::SoundBuffer* primary = gEngine.sound.Voices[0].buffer;
  ASSERT_NE(primary, nullptr);
  plat::SoundFormat f;
  int32_t got = 0;
  ASSERT_EQ(primary->GetFormat(&f, plat::kSoundFormatBytes, &got), plat::kSoundOk);
  EXPECT_EQ(f.tag, 1);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.samplesPerSec, 44100);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.blockAlign, 4);
  EXPECT_EQ(gEngine.sound.Voices[3].buffer, nullptr);
  EXPECT_EQ(DStart(3) & 0x02, 0);
  plat::SoundBuffer* drums = gEngine.sound.Voices[3].buffer;
  ASSERT_NE(drums, nullptr);
  DStart(3);
  EXPECT_EQ(gEngine.sound.Voices[3].buffer, drums);
  EXPECT_EQ(DCloseAll(), 0);
  EXPECT_EQ(gEngine.sound.Voices[3].buffer, nullptr);
  EXPECT_EQ(DCloseAll(), 1);
}

// The host opened the device once and closed it; the output start on the
// worker reopens it there, on a thread that was never prepared for it: the
// first attempt fails and the retry after the thread's initialisation
// succeeds.
TEST_F(WineSoundEngine, OutputStartedOnTheWorkerOpensTheDeviceThere) {
  PInit();
  EXPECT_EQ(DStart(0) & 0x02, 0);
  ASSERT_EQ(gEngine.sound.DeviceOpen, 1);
  EXPECT_EQ(ADSoff(), 1);
  ASSERT_EQ(gEngine.sound.DeviceOpen, 0);
  ASSERT_EQ(gEngine.sound.VoicesInitialised, 1);
  test::SinkMonitor monitor(6);
  ASSERT_TRUE(monitor.Started());
  const int32_t frames = kRate / 2;
  QueueNoise(frames);
  PStart();
  const std::vector<int16_t> mixed = MixedArrangement(frames);
  EXPECT_TRUE(ClockPasses(1200)) << "the play clock stopped at " << AGetTime(1) << " ms";
  EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  EXPECT_NE(gEngine.sound.Voices[0].device, nullptr);
  EXPECT_NE(gEngine.sound.Voices[1].buffer, nullptr);
  ExpectHeardAsMixed(monitor.Stop(), mixed);
}

// Mixer device 0 of Wine is the speakers: the playback volume goes to its
// wave-output line; it has no recording destination, so the microphone
// level takes the lookup's fallback.
TEST_F(WineSoundEngine, VolumeGoesThroughTheMixer) {
  PInit();
  const struct {
    int32_t set, get;
  } cases[] = {{16384, 16383}, {0, 0}, {32768, 32768}, {8192, 8191}, {40000, 32768}};
  for (const auto& c : cases) {
    EXPECT_EQ(ALautSet(c.set), 0);
    EXPECT_EQ(ALautGet(0), c.get) << c.set;
  }
  plat::Mixer* mixer = nullptr;
  ASSERT_EQ(plat::MixerOpen(&mixer, 0), plat::kWaveOk);
  plat::MixerLine recording;
  const bool hasRecording = plat::MixerGetDestination(mixer, plat::kLineWaveIn, &recording) == plat::kWaveOk;
  plat::MixerClose(mixer);
  ASSERT_FALSE(hasRecording) << "this mixer 0 records: the fallback below does not apply";
  EXPECT_EQ(AGetInput(), 32768);
  EXPECT_EQ(ARecInput(1000), 0);
  EXPECT_EQ(AGetInput(), 32768);
}

// The server's source plays the microphone feed over and over; a take
// recorded without the arrangement holds it, each sample as the stop's copy
// at 44 100 Hz makes it, (s x 65 535) >> 16: runs of the feed (the input may
// drop frames when it falls behind real time, nothing else), at least a
// second of it in all and a run of 100 ms.
TEST_F(WineSoundEngine, TakeHoldsTheMicrophonesSamples) {
  const std::string feed = test::MicrophoneFeed();
  ASSERT_FALSE(feed.empty()) << "QPZ_PULSE_MIC_WAV is not set";
  const std::vector<int16_t> mic = test::Noise(kRate, 777, 9000);
  const std::string staged = dir_ + "mic.wav";
  test::WriteWav(staged, kRate, 1, 16, mic);
  std::remove(feed.c_str());
  ASSERT_EQ(std::rename(staged.c_str(), feed.c_str()), 0) << feed;

  PInit();
  const std::string take = dir_ + "take.wav";
  EXPECT_EQ(ARecTest(take.c_str()), 2);
  EXPECT_EQ(ARecInit(0) & 0x04, 0);
  EXPECT_EQ(ARecStart() & 0x04, 0);
  // Wine's input may take a while to deliver its first buffer: collect until
  // the take holds two seconds, for at most eight.
  for (int i = 0; i < 80 && gEngine.exporting.RenderBytes < 2 * 88200; ++i) {
    plat::SleepMs(100);
    ARecTimer();
  }
  EXPECT_EQ(ARecStop() & 0x10, 0);
  std::remove(feed.c_str());

  const std::vector<int16_t> got = test::ReadWavSamples16(take);
  std::vector<int16_t> want(mic.size());
  for (size_t i = 0; i < mic.size(); ++i) want[i] = static_cast<int16_t>((mic[i] * 65535) >> 16);
  const test::StreamMatch m = test::MatchStream(got, want, 1, true, 0);
  EXPECT_GT(m.runs, 0u) << "the take holds none of the feed";
  EXPECT_LE(m.unplaced, 8 * (m.runs + 1)) << "the take holds sound that is not the feed";
  EXPECT_GE(m.placed, mic.size()) << "the take holds " << m.placed << " samples of the feed";
  EXPECT_GE(m.longestRun, 4410u);
  std::printf("the take holds %zu samples of the feed in %zu runs (longest %zu) of %zu\n", m.placed, m.runs,
              m.longestRun, got.size());
}

}  // namespace

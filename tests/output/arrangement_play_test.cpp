// An arrangement played end to end on the hand-driven sound clock: what the
// sink hears is the mix ring from stream position 0, and the play clock
// follows the sound clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine_state.h"
#include "engine/shared.h"
#include "output/streaming.h"
#include "output/voices.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "qpz32d5.h"
#include "output/engine_rig.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

std::vector<int16_t> Tone(int seconds, double hz, int16_t channels, int amplitude) {
  std::vector<int16_t> s(static_cast<size_t>(44100) * seconds * channels);
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t frame = i / channels;
    s[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * (1 + i % channels) * frame / 44100.0));
  }
  return s;
}

using ArrangementPlay = test::ManualSoundEngine;
using test::WaitFor;

TEST_F(ArrangementPlay, SinkHearsTheMixRingAndTheClockFollows) {
  const std::string dir = test::TempDir("arrangement");
  test::WriteWav(dir + "a.wav", 44100, 2, 16, Tone(2, 330, 2, 6000));
  test::WriteWav(dir + "b.wav", 44100, 1, 16, Tone(3, 550, 1, 5000));
  ASSERT_EQ(AInit(0) & 0x01, 0);
  PPlay((dir + "a.wav").c_str(), 0, 0, 0, 0, 256);
  PPlay((dir + "b.wav").c_str(), 1, 176400, 0, 0, 200);
  PPlay((dir + "a.wav").c_str(), 2, 4 * 176400, 0, 0, 128);
  AMitte(1, 40);
  AStart(8 * 176400);
  RWaveParam(50, 1);
  const VoiceBuffer& voice = gEngine.sound.Voices[1];
  ASSERT_TRUE(WaitFor([&] { return voice.loopLength != 0; }, 1000, 2)) << "the output never started";
  EXPECT_EQ(AGetTime(1), 0);

  // Steps short enough that the ring still holds what is about to be heard:
  // the clearing runs at most 882 000 bytes ahead of the play position.
  constexpr int32_t kStepBytes = 24000;
  const uint8_t* ring = reinterpret_cast<const uint8_t*>(gEngine.buffers.MixRing);
  const int32_t ringBytes = gEngine.sizes.MixRingBytes;
  int64_t heardNonZero = 0;
  for (int32_t p = 0; p + kStepBytes <= 7 * 176400; p += kStepBytes) {
    ASSERT_TRUE(WaitFor([&] { return voice.written >= p + kStepBytes; }, 1000, 2)) << p;
    std::vector<uint8_t> expect(kStepBytes);
    for (int32_t i = 0; i < kStepBytes; ++i) expect[static_cast<size_t>(i)] = ring[(p + i) % ringBytes];
    const std::vector<int16_t> heard = plat::AdvanceManualSound(kStepBytes / 4);
    ASSERT_EQ(heard.size() * 2, expect.size());
    ASSERT_EQ(std::memcmp(heard.data(), expect.data(), expect.size()), 0) << "at stream position " << p;
    for (int16_t s : heard) heardNonZero += s != 0;
    DGetZeit(1);  // publishes the position the clock has reached
    EXPECT_EQ(AGetTime(1), (p + kStepBytes) / 882 * 5) << p;
  }
  EXPECT_GT(heardNonZero, 176400);  // the arrangement was not silence
}

// A host that publishes a play position while the transport runs but the
// output has not started yet (the pre-roll) keeps it: the output start
// releases and re-creates the arrangement voice but leaves the clock alone.
// The transport's reset still sets it back to 0.
TEST_F(ArrangementPlay, PlayTimeSetDuringThePrerollHoldsThroughTheOutputStart) {
  const std::string dir = test::TempDir("arrangement_settime");
  test::WriteWav(dir + "a.wav", 44100, 2, 16, Tone(2, 330, 2, 6000));
  ASSERT_EQ(AInit(0) & 0x01, 0);
  PPlay((dir + "a.wav").c_str(), 0, 0, 0, 0, 256);
  AStart(8 * 176400);
  const VoiceBuffer& voice = gEngine.sound.Voices[1];
  EXPECT_EQ(voice.loopLength, 0);  // without the mix step the pre-roll cannot end
  // The arrangement voice already exists (the host opened it), so the output
  // start releases it before starting it over the mix ring.
  DStart(1);
  ASSERT_EQ(voice.created, 1);
  constexpr int32_t kPublished = 40 * 882;  // 200 ms
  EXPECT_EQ(REffekt("SetPlayTime", kPublished), 1);
  RWaveParam(50, 1);
  ASSERT_TRUE(WaitFor([&] { return voice.loopLength != 0; }, 1000, 2)) << "the output never started";
  DGetZeit(1);
  EXPECT_EQ(AGetTime(1), 200);
  EXPECT_EQ(REffekt("GetPlayTime", 0), kPublished);
  AStop();
  EXPECT_EQ(AGetTime(1), 0);
}

TEST_F(ArrangementPlay, WithoutASoundDeviceTheEngineRunsSilently) {
  plat::SetSoundSinkOverride("none");
  const std::string dir = test::TempDir("arrangement_none");
  test::WriteWav(dir + "a.wav", 44100, 2, 16, Tone(1, 330, 2, 6000));
  ASSERT_EQ(AInit(0) & 0x01, 0);
  PPlay((dir + "a.wav").c_str(), 0, 0, 0, 0, 256);
  AStart(6 * 176400);
  RWaveParam(50, 1);
  // The output start after the pre-roll finds no device.
  ASSERT_TRUE(WaitFor([] { return (Status() & kStatusOutputFailed) != 0; }, 1000, 2));
  EXPECT_EQ(LoadShared(gEngine.transport.PlayReady), 1);
  const int64_t passes = GetOutputPassStats().passes;
  EXPECT_TRUE(WaitFor([&] { return GetOutputPassStats().passes > passes + 2; }, 1000, 2));  // the worker goes on
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  EXPECT_EQ(AGetTime(1), 0);
  EXPECT_EQ(AStop(), 1);
  EXPECT_EQ(LoadShared(gEngine.transport.Running), 0);
}

}  // namespace

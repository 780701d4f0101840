// The output device probe, the playback volume through the mixer and its
// wave-output fallback, and the microphone level, on the virtual mixer of
// the platform layer.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_state.h"
#include "platform/mixer.h"
#include "platform/soft_sound/device_test_seams.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/wave_out.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

// Every test starts from a machine with all formats, full volumes and the
// virtual mixer, and ends the engine.
class DeviceVolume : public ::testing::Test {
 protected:
  void SetUp() override {
    QPZ_NEEDS_SOFT_SOUND();
    // Temporary files of this test alone: other engines clear the shared
    // temporary folder when they start.
    test::SetTempBase(test::TempDir("device_volume"));
    Restore();
  }
  void TearDown() override {
    if (IsSkipped()) return;
    AEnd();
    Restore();
    test::ClearTempBase();
  }
  static void Restore() {
    plat::SetSoundSinkOverride("manual");
    plat::SetWaveOutCapsOverride("");
    plat::SetMixerOverride("");
    plat::ResetVirtualMixer();
  }
};

// The volume values of the source line `sourceIndex` of a destination.
std::vector<uint32_t> LineVolume(uint32_t destinationType, uint32_t sourceIndex) {
  plat::Mixer* m = nullptr;
  std::vector<uint32_t> values(2, 0xDEAD);
  if (plat::MixerOpen(&m, 0) != plat::kWaveOk) return {};
  plat::MixerLine dest, src;
  plat::MixerControl c;
  if (plat::MixerGetDestination(m, destinationType, &dest) != plat::kWaveOk ||
      plat::MixerGetSource(m, dest.destination, sourceIndex, &src) != plat::kWaveOk ||
      plat::MixerGetControl(m, src.lineId, plat::kControlVolume, &c) != plat::kWaveOk ||
      plat::MixerGetValues(m, c.controlId, 2, values.data()) != plat::kWaveOk) {
    values.clear();
  }
  plat::MixerClose(m);
  return values;
}

void SetLineVolume(uint32_t destinationType, uint32_t sourceIndex, uint32_t left, uint32_t right) {
  plat::Mixer* m = nullptr;
  ASSERT_EQ(plat::MixerOpen(&m, 0), plat::kWaveOk);
  plat::MixerLine dest, src;
  plat::MixerControl c;
  ASSERT_EQ(plat::MixerGetDestination(m, destinationType, &dest), plat::kWaveOk);
  ASSERT_EQ(plat::MixerGetSource(m, dest.destination, sourceIndex, &src), plat::kWaveOk);
  ASSERT_EQ(plat::MixerGetControl(m, src.lineId, plat::kControlVolume, &c), plat::kWaveOk);
  const uint32_t v[2] = {left, right};
  ASSERT_EQ(plat::MixerSetValues(m, c.controlId, 2, v), plat::kWaveOk);
  plat::MixerClose(m);
}

uint32_t WaveOutVolume() {
  uint32_t v = 0;
  EXPECT_EQ(plat::WaveOutGetVolume(0, &v), plat::kWaveOk);
  return v;
}

TEST_F(DeviceVolume, ProbeLevelsFromTheDevicesFormats) {
  struct Case {
    const char* caps;
    int32_t level;
  } cases[] = {{"44s16", 0}, {"44m16", 1}, {"44m8", 2},      {"22m8", 3},
               {"none", 0},  {"", 0},      {"22m8,44m8", 2}, {"11m8", 0}};
  for (const Case& c : cases) {
    plat::SetWaveOutCapsOverride(c.caps);
    gEngine.StatusWord = 0x7F;
    EXPECT_EQ(ADevice(0), c.level) << c.caps;
    EXPECT_EQ(gEngine.config.OutputFormatLevel, c.level) << c.caps;
    EXPECT_EQ(gEngine.StatusWord, 0) << c.caps;
    // The next start-up reports a reduced output format.
    EXPECT_EQ(AInit(0) & 0x20, c.level != 0 ? 0x20 : 0) << c.caps;
    AEnd();
  }
}

TEST_F(DeviceVolume, PInitProbesStartsAndSetsTrackZero) {
  plat::SetWaveOutCapsOverride("22m8");
  EXPECT_EQ(PInit(), 0);
  EXPECT_EQ(gEngine.ReadyMark, kReadyMarkValue);
  EXPECT_EQ(gEngine.StatusWord & 0x20, 0x20);
  EXPECT_EQ(gEngine.params.ParamTable[60], 32000);
}

TEST_F(DeviceVolume, PlaybackVolumeThroughTheMixer) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  struct Case {
    int32_t volume;
    uint32_t value;
  } cases[] = {{16384, 32767}, {32768, 65535}, {0, 0}, {8192, 16383}, {40000, 65535}, {-7, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(ALautSet(c.volume), 0);
    EXPECT_EQ(LineVolume(plat::kLineSpeakers, 0), (std::vector<uint32_t>{c.value, c.value})) << c.volume;
  }
  // The wave output is left alone while the mixer takes the volume.
  EXPECT_EQ(WaveOutVolume(), 0xFFFFFFFFu);
  struct Read {
    uint32_t left, right;
    int32_t volume;
  } reads[] = {{65535, 0, 16383}, {65535, 65535, 32768}, {0, 0, 0}, {32767, 32767, 16383}};
  for (const Read& r : reads) {
    SetLineVolume(plat::kLineSpeakers, 0, r.left, r.right);
    EXPECT_EQ(ALautGet(0), r.volume) << r.left << " " << r.right;
  }
}

// Without a mixer the volume is the wave output's, along a curve that is
// full at 32 768 and never reaches 0; before and after the first output
// start alike.
TEST_F(DeviceVolume, WaveOutputFallbackWithoutAMixer) {
  plat::SetMixerOverride("none");
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(ALautGet(0), 1);
  struct Case {
    int32_t volume;
    uint32_t level;
  } cases[] = {{32768, 65535}, {16384, 40795}, {8192, 22937}, {0, 6}, {50000, 65535}, {-100, 6}};
  for (int32_t started : {-1, 0}) {
    gEngine.sound.OutputStartedMark = started;
    for (const Case& c : cases) {
      EXPECT_EQ(ALautSet(c.volume), 0);
      EXPECT_EQ(WaveOutVolume(), c.level | (c.level << 16)) << c.volume << " started " << started;
    }
  }
  // The virtual mixer is not the engine's: it keeps its volumes.
  plat::SetMixerOverride("");
  EXPECT_EQ(LineVolume(plat::kLineSpeakers, 0), (std::vector<uint32_t>{65535, 65535}));
}

TEST_F(DeviceVolume, FallbackBeforeAInitAndWithoutAnOutputDevice) {
  EXPECT_EQ(ALautGet(0), 1);  // no engine, no mixer handle
  EXPECT_EQ(ALautSet(16384), 0);
  EXPECT_EQ(WaveOutVolume(), 40795u | (40795u << 16));
  plat::SetWaveOutCapsOverride("none");
  EXPECT_EQ(ALautSet(0), 0);  // nothing to set, nothing breaks
}

TEST_F(DeviceVolume, MicrophoneLevel) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(ARecInput(32768), 0);
  EXPECT_EQ(LineVolume(plat::kLineWaveIn, 0), (std::vector<uint32_t>{65535, 65535}));
  EXPECT_EQ(AGetInput(), 32768);
  EXPECT_EQ(ARecInput(16384), 0);
  EXPECT_EQ(LineVolume(plat::kLineWaveIn, 0), (std::vector<uint32_t>{32767, 32767}));
  EXPECT_EQ(AGetInput(), 16383);
  EXPECT_EQ(ARecInput(99999), 0);  // held to full
  EXPECT_EQ(LineVolume(plat::kLineWaveIn, 0), (std::vector<uint32_t>{65535, 65535}));
  // The playback volume is another line.
  EXPECT_EQ(LineVolume(plat::kLineSpeakers, 0), (std::vector<uint32_t>{65535, 65535}));
  EXPECT_EQ(ASelectMic(), 0);
}

TEST_F(DeviceVolume, MicrophoneLevelWithoutAMixer) {
  plat::SetMixerOverride("none");
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(AGetInput(), 1);
  EXPECT_EQ(ARecInput(0), 0);
  plat::SetMixerOverride("");
  EXPECT_EQ(LineVolume(plat::kLineWaveIn, 0), (std::vector<uint32_t>{65535, 65535}));
}

// A recording destination without a microphone: the lookup takes the last
// source line it read.
TEST_F(DeviceVolume, RecordingDestinationWithoutAMicrophone) {
  plat::SetVirtualRecordingSources({plat::kLineSourceLine, plat::kLineCompactDisc});
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(ARecInput(8192), 0);
  EXPECT_EQ(LineVolume(plat::kLineWaveIn, 1), (std::vector<uint32_t>{16383, 16383}));
  EXPECT_EQ(LineVolume(plat::kLineWaveIn, 0), (std::vector<uint32_t>{65535, 65535}));
  SetLineVolume(plat::kLineWaveIn, 1, 0, 65535);
  EXPECT_EQ(AGetInput(), 16383);
}

// A destination without sources: the destination's own control.
TEST_F(DeviceVolume, RecordingDestinationWithoutSources) {
  plat::SetVirtualRecordingSources({});
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(AGetInput(), 32768);  // the destination's own volume, full
  EXPECT_EQ(ARecInput(0), 0);
  EXPECT_EQ(AGetInput(), 0);
}

}  // namespace

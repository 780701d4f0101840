// The sound output inside a running engine: the exports, a restart, and an
// engine without a sound device.
#include <gtest/gtest.h>

#include "engine/engine_state.h"
#include "engine/transport.h"
#include "output/engine_rig.h"
#include "output/voices.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"

using namespace qpz;

namespace {

using EngineOutput = test::ManualSoundEngine;

TEST_F(EngineOutput, ExportsWithoutTheEngine) {
  EXPECT_EQ(DCloseAll(), 1);
  EXPECT_EQ(ADSoff(), 1);
  EXPECT_EQ(DGetZeit(1), 0);
  EXPECT_EQ(DPlayUpdate(), 0);  // no locks
  EXPECT_EQ(RWavePause1(), 1);
  EXPECT_EQ(RWavePause2(), 1);
  EXPECT_EQ(ASetFader(0, 20000), 1);
  EXPECT_EQ(ASetPitch(6300), 1);
  EXPECT_EQ(gEngine.sound.Voices[5].frequency, 44100);
  ASetFader(0, 0);
}

TEST_F(EngineOutput, RestartedEnginePlaysAgain) {
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(AInit(0) & 0x01, 0);
    EXPECT_EQ(gEngine.sound.VoicesInitialised, 1);
    EXPECT_EQ(gEngine.sound.Voices[1].length, 4 * gEngine.grid.BeatBytes);
    EXPECT_EQ(DStart(1) & 0x02, 0) << round;
    EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
    ASSERT_NE(gEngine.sound.Voices[1].buffer, nullptr) << round;
    EXPECT_EQ(plat::AdvanceManualSound(100).size(), 200u);
    EXPECT_EQ(DPlayUpdate(), 1);
    AEnd();
    EXPECT_TRUE(plat::AdvanceManualSound(100).empty());  // the device went with the engine
  }
}

TEST_F(EngineOutput, DeviceOpenedBeforeTheEngineIsLetGoAtStartUp) {
  EXPECT_EQ(DStart(2) & 0x02, 0);  // before AInit: no locks, the table is filled here
  EXPECT_EQ(gEngine.sound.DeviceOpen, 1);
  EXPECT_EQ(plat::AdvanceManualSound(10).size(), 20u);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_TRUE(plat::AdvanceManualSound(10).empty());  // released, not leaked
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  EXPECT_EQ(gEngine.sound.Voices[2].created, 0);
}

TEST_F(EngineOutput, NoSoundDeviceSetsOutputFailedAndTheEngineRuns) {
  plat::SetSoundSinkOverride("none");
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(DStart(1) & 0x02, 0x02);
  EXPECT_EQ(gEngine.sound.DeviceOpen, 0);
  EXPECT_EQ(DGetZeit(1), 0);
  EXPECT_EQ(DPlayUpdate(), 1);
  EXPECT_TRUE(OutputDeviceAbsent());
  EXPECT_EQ(AStopImpl(), 1);  // the worker still takes commands
  EXPECT_EQ(gEngine.transport.CommandMailbox, 0);
}

}  // namespace

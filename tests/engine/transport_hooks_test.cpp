// The transport's plug-in points (recording, output capture, drum bus) with
// stand-ins for the subsystems that fill them, and the mono copy's bounds.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/transport_hooks.h"
#include "engine/worker.h"
#include "output/player_hooks.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"

namespace qpz::test {
namespace {

int32_t gRequest = 0, gRecordPos = 0, gStarts = 0, gCaptures = 0, gRendered = 0;

class TransportHooksTest : public DrivenEngine {
 protected:
  void SetUp() override {
    DrivenEngine::SetUp();
    if (IsSkipped()) return;
    gRequest = gRecordPos = gStarts = gCaptures = gRendered = 0;
    Hooks().recordRequest = [] { return gRequest; };
    Hooks().setRecordRequest = [](int32_t v) { gRequest = v; };
    TransportHooks& h = TransportHooksTable();
    h.startRecording = [] { ++gStarts; };
    h.finishCapture = [] { ++gCaptures; };
    h.recordingPosition = [] { return gRecordPos; };
    h.duplexLevel = [] { return 1; };
  }
  void TearDown() override {
    Hooks().recordRequest = nullptr;
    Hooks().setRecordRequest = nullptr;
    TransportHooksTable() = TransportHooks{};
    gEngine.sound.RecordingActive = 0;
    DrivenEngine::TearDown();
  }
  void PlayUntilOutputStarts() {
    Start(NoEndForTest());
    MixOn();
    // The limit of 100 passes turns an output that fails to start into a failed assertion instead
    // of an endless loop.
    for (int i = 0; i < 100 && gEngine.transport.PlayReady == 0; ++i) WorkerPass();
    ASSERT_EQ(gEngine.transport.PlayReady, 1);
  }
};

TEST_F(TransportHooksTest, ArmedRecordingStartsWithTheFirstMixStepAfterPreroll) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  // Request 2 is armed and 3 is started. The last pass below shows that a request at 3 does not
  // start the recording again.
  gRequest = 2;
  Start(NoEndForTest());
  MixOn();
  WorkerPass();
  EXPECT_EQ(gStarts, 0);  // still pre-rolling
  for (int i = 0; i < 100 && gEngine.transport.Prerolled == 0; ++i) WorkerPass();
  EXPECT_EQ(gStarts, 1);
  EXPECT_EQ(gRequest, 3);
  WorkerPass();
  EXPECT_EQ(gStarts, 1);
}

// The test calls no Start first: Stop by itself is enough to finish the capture, and does so once.
TEST_F(TransportHooksTest, ResetFinishesAnOutputCapture) {
  Stop();
  EXPECT_EQ(gCaptures, 1);
}

TEST_F(TransportHooksTest, RecordOffsetComesFromTheSecondValidMeasurement) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  PlayUntilOutputStarts();
  Transport& tr = gEngine.transport;
  // Zeroed so that the first AGetTime call finds no earlier pair of positions to compare with.
  tr.RecordOffset = tr.LatestDistance = tr.PreviousRecordPos = tr.PreviousOutputPos = 0;
  gRequest = 2;
  const int32_t recorded[] = {1000, 5000, 9000, 13000};
  int32_t offsets[4], distances[4], outputs[4];
  for (int i = 0; i < 4; ++i) {
    plat::AdvanceManualSound(4410);
    Passes(2);
    gRecordPos = recorded[i];
    const int32_t ms = AGetTime(1);
    // Read after the call, so that the position and the returned time belong together. The
    // division comes first, so time moves in steps of 5 ms: position 1000 gives 1000 / 441 = 2,
    // hence 10 ms.
    outputs[i] = tr.PreviousOutputPos;
    EXPECT_EQ(ms, outputs[i] / 441 * 5);
    offsets[i] = tr.RecordOffset;
    distances[i] = tr.LatestDistance;
  }
  ASSERT_GT(outputs[0], 0);
  EXPECT_EQ(distances[0], 0);  // no previous values yet
  EXPECT_EQ(offsets[1], 0);
  EXPECT_EQ(distances[1], outputs[1] - recorded[1]);
  // The third call fixes the offset. The fourth leaves it alone, although the latest distance
  // still follows each new pair.
  EXPECT_EQ(offsets[2], outputs[2] - recorded[2]);
  EXPECT_EQ(offsets[3], offsets[2]);
  EXPECT_EQ(distances[3], outputs[3] - recorded[3]);
}

// With no Start, the time comes from the recording position alone: 132300 / 441 * 5 = 1500 ms.
TEST_F(TransportHooksTest, RecordingWithTheOutputClosedIsTheClock) {
  gEngine.sound.RecordingActive = 1;
  gRecordPos = 441 * 300;
  EXPECT_EQ(AGetTime(1), 1500);
}

// A stand-in drum machine: its ring holds a ramp; rendering counts steps.
std::vector<int16_t> gDrumRing;
Shared<int32_t> gDrumVolume = 0, gDrumMute = 0;

// Fill gDrumRing before calling this: the bus keeps a raw pointer to its data, which a later
// assign could move. Volume and mute are linked by address, so a test can change them while the
// transport runs.
void LinkDrumBus(int32_t volume, int32_t mute) {
  gDrumVolume = volume;
  gDrumMute = mute;
  DrumBusLink& bus = gEngine.transport.drumBus;
  bus.ring = gDrumRing.data();
  bus.ringBytes = static_cast<int32_t>(gDrumRing.size() * 2);
  bus.renderStep = [](int32_t) {
    ++gRendered;
    return true;
  };
  bus.volume = &gDrumVolume;
  bus.mute = &gDrumMute;
}

TEST_F(TransportHooksTest, DrumBusAddsScaledDrumStepsUpToTheMixedPosition) {
  gDrumRing.assign(4 * gEngine.grid.StepValues, 0);
  // Odd values double to 60000 and clip, while even ones run from 0 down to -698 and double
  // without clipping, so both cases are checked.
  for (size_t i = 0; i < gDrumRing.size(); ++i) gDrumRing[i] = static_cast<int16_t>(i % 2 ? 30000 : -(int32_t)(i % 700));
  LinkDrumBus(4 * 16384, 1);  // shifted right by 2 then by 13: x 2
  Start(600000);
  MixOn();
  Passes(3);
  EXPECT_EQ(gEngine.transport.DrumRenderPos, 0);  // muted
  EXPECT_GT(gEngine.transport.MixedTo, 0);
  gDrumMute = 0;
  Passes(3);
  const int32_t step = gEngine.grid.StepBytes;
  const int32_t pos = gEngine.transport.DrumRenderPos;
  EXPECT_EQ(pos % step, 0);
  EXPECT_GT(pos, 0);
  EXPECT_LE(pos, gEngine.transport.MixedTo);
  EXPECT_LT(gEngine.transport.MixedTo, pos + step);
  // Rendering counts from position 0, so unmuting also catches up on the steps mixed while muted.
  // It stops at the last whole step that does not pass MixedTo.
  EXPECT_EQ(gRendered, pos / step);
  // Sums saturate at +-32 767; the drum ring wraps every four steps.
  for (int32_t v = 0; v < pos / 2; v += 331) {
    const int32_t drum = gDrumRing[static_cast<size_t>(v) % gDrumRing.size()];
    int32_t expect = drum * 2;
    // The lower limit is -32767, not -32768.
    expect = expect >= 32767 ? 32767 : expect < -32767 ? -32767 : expect;
    ASSERT_EQ(gEngine.buffers.MixRing[v], expect) << v;
  }
}

// A drum volume whose product with a sample passes 32 bits saturates by the
// sign of the exact product.
TEST_F(TransportHooksTest, LoudDrumVolumeSaturatesInsteadOfWrapping) {
  gDrumRing.assign(2 * gEngine.grid.StepValues, 0);
  for (size_t i = 0; i < gDrumRing.size(); ++i) gDrumRing[i] = static_cast<int16_t>(i % 2 ? 1000 : -1000);
  // 2^30 shifted right by 2 is 2^28, and 1000 times that is about 2.7e11, far beyond 32 bits.
  LinkDrumBus(1 << 30, 0);
  Start(600000);
  MixOn();
  Passes(3);
  ASSERT_GT(gEngine.transport.DrumRenderPos, 0);
  for (int32_t v = 0; v < gEngine.transport.DrumRenderPos / 2; v += 97)
    ASSERT_EQ(gEngine.buffers.MixRing[v], v % 2 ? 32767 : -32767) << v;
}

// No track is queued, yet the mono position advances: to 150000 after one pass, then to 299936,
// which is 64 bytes short of the play end.
TEST_F(TransportHooksTest, MonoCopyFollowsClearedToAndPlayEndWithoutCentreTracks) {
  Start(300000);
  MixOn();
  Passes(1);
  EXPECT_EQ(gEngine.transport.MonoDoneTo, 150000);
  Passes(2);
  EXPECT_EQ(gEngine.transport.MonoDoneTo, 300000 - 64);
}

}  // namespace
}  // namespace qpz::test

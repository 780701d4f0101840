// Transport: start, stop and reset, the pre-roll rule, the play end, the
// play clock and the lateness drops, driven pass by pass.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/mix_step.h"
#include "engine/transport.h"
#include "engine/worker.h"
#include "platform/soft_sound/sound_test_seams.h"
#include "platform/sound.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

class Transport : public DrivenEngine {
 protected:
  void SetUp() override {
    DrivenEngine::SetUp();
    if (IsSkipped()) return;
    dir_ = TempDir("transport");
  }
  // A 44.1 kHz mono 16-bit file of `frames` samples of a constant value.
  std::string Wav(const std::string& name, int32_t frames, int16_t value = 1000) {
    const std::string path = dir_ + name;
    WriteWav(path, 44100, 1, 16, std::vector<int16_t>(static_cast<size_t>(frames), value));
    return path;
  }
  std::string dir_;
};

TEST_F(Transport, StopWhileStoppedRunsAFullReset) {
  for (int32_t i = 0; i < gEngine.sizes.MixRingBytes / 2; ++i) gEngine.buffers.MixRing[i] = 77;
  RWaveParam(50, 1);
  PPlay("none.wav", 0, 0, 0, 0, 256);
  Stop();
  for (int32_t i = 0; i < 882000 / 2; ++i) ASSERT_EQ(gEngine.buffers.MixRing[i], 0) << i;
  EXPECT_EQ(gEngine.tracks.Tracks[0].QueueTail, 0);
  EXPECT_EQ(gEngine.params.ParamTable[50], 0);
  EXPECT_EQ(gEngine.params.ParamTable[59], 1);
  EXPECT_EQ(gEngine.transport.Running, 0);
  EXPECT_EQ(gEngine.transport.PlayEnd, 0);
}

TEST_F(Transport, StartWithoutTheMixSwitchStreamsButNeitherMixesNorStartsOutput) {
  PPlay(Wav("a.wav", 44100).c_str(), 0, 0, 0, 0, 256);
  Start(NoEndForTest());
  Passes(20);
  const TrackSlot& t = gEngine.tracks.Tracks[0];
  EXPECT_NE(t.State, kTrackIdle);
  EXPECT_GT(t.Filled, 0);
  EXPECT_EQ(t.MixPos, 0);
  EXPECT_EQ(gEngine.transport.PlayReady, 0);
  EXPECT_EQ(gEngine.transport.Prerolled, 0);
  for (int32_t i = 0; i < 44100; ++i) ASSERT_EQ(gEngine.buffers.MixRing[i], 0);
}

TEST_F(Transport, PrerollIsMetOnceFourSecondsAreClearedWhenTheFirstRequestIsLater) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  PPlay(Wav("late.wav", 44100).c_str(), 0, 1764000, 0, 0, 256);  // 10 s
  Start(NoEndForTest());
  MixOn();
  int passes = 0;
  while (gEngine.transport.Prerolled == 0 && passes < 100) {
    WorkerPass();
    ++passes;
  }
  EXPECT_EQ(gEngine.transport.Prerolled, 1);
  EXPECT_EQ(gEngine.transport.PlayReady, 1);
  EXPECT_GE(gEngine.transport.ClearedTo, 705600);
  EXPECT_GE(gEngine.transport.MonoDoneTo, 705600);
  EXPECT_EQ(gEngine.sound.OutputStartedMark, 0);
}

TEST_F(Transport, BusyTrackBelowThePrerollKeepsTheEngineSilentUntilItPasses) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  // A panned track mixes only up to MonoDoneTo (less a margin); with the
  // play end just past 705 600 it stays below it.
  AMitte(0, 200);
  PPlay(Wav("long.wav", 44100 * 6).c_str(), 0, 0, 0, 0, 256);
  Start(705700);
  MixOn();
  Passes(60);
  const TrackSlot& t = gEngine.tracks.Tracks[0];
  EXPECT_NE(t.State, kTrackIdle);
  EXPECT_LT(t.MixPos, 705600);
  EXPECT_GE(gEngine.transport.MonoDoneTo, 705600);
  EXPECT_EQ(gEngine.transport.Prerolled, 0);
  EXPECT_EQ(gEngine.transport.PlayReady, 0);
  EXPECT_EQ(APos(2000000), 1);
  EXPECT_EQ(gEngine.transport.PlayEnd, 2000000);
  Passes(60);
  EXPECT_EQ(gEngine.transport.Prerolled, 1);
  AMitte(0, 128);
}

TEST_F(Transport, StartWhilePlayingOnlyMovesThePlayEnd) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  PPlay(Wav("a.wav", 44100).c_str(), 0, 0, 0, 0, 256);
  Start(1000000);
  MixOn();
  Passes(40);
  const int32_t cleared = gEngine.transport.ClearedTo;
  const int32_t mono = gEngine.transport.MonoDoneTo;
  ASSERT_GT(mono, 0);
  Start(3000000);
  EXPECT_EQ(gEngine.transport.PlayEnd, 3000000);
  EXPECT_EQ(gEngine.transport.ClearedTo, cleared);
  EXPECT_EQ(gEngine.transport.MonoDoneTo, mono);
}

TEST_F(Transport, MixingNeverPassesThePlayEnd) {
  PPlay(Wav("a.wav", 44100 * 3).c_str(), 0, 0, 0, 0, 256);
  Start(400000);
  MixOn();
  Passes(80);
  EXPECT_LE(gEngine.transport.MonoDoneTo, 400000);
  EXPECT_LE(gEngine.transport.MixedTo, 400000);
  // The right channel (the mono copy) stops at the play end.
  EXPECT_EQ(RingAt(400000 / 4 + 16, 1), 0);
  EXPECT_EQ(RingAt(1000, 1), 500);
}

// Thirteen late requests set the overload bit; a start from standstill
// clears it and the count.
TEST_F(Transport, LateDropsSetTheOverloadBitFromTheThirteenth) {
  const std::string path = Wav("a.wav", 4410);
  Start(NoEndForTest());
  gEngine.transport.Prerolled = 1;  // playing, with the play clock at 500 000
  gEngine.transport.PlayPos = 500000;
  for (int i = 0; i < 12; ++i) PPlay(path.c_str(), i, 500000 + 88200, 0, 0, 256);
  Passes(1);
  EXPECT_EQ(gEngine.transport.OverloadCount, 12);
  EXPECT_EQ(Status() & 0x08, 0);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gEngine.tracks.Tracks[i].QueueHead, 1) << i;
  PPlay(path.c_str(), 20, 500000 + 88200, 0, 0, 256);
  // A request far enough ahead is started, not dropped.
  PPlay(path.c_str(), 21, 500000 + 125000, 0, 0, 256);
  Passes(2);
  EXPECT_EQ(gEngine.transport.OverloadCount, 13);
  EXPECT_EQ(Status() & 0x08, 0x08);
  EXPECT_NE(gEngine.tracks.Tracks[21].State, kTrackIdle);
  // A start while playing keeps the bit.
  Start(NoEndForTest());
  EXPECT_EQ(Status() & 0x08, 0x08);
  Stop();
  Start(NoEndForTest());
  EXPECT_EQ(Status() & 0x08, 0);
  EXPECT_EQ(gEngine.transport.OverloadCount, 0);
}

TEST_F(Transport, PlayingPublishesTheWriteLimitAndDropsRequestsThatComeTooLate) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  PPlay(Wav("a.wav", 44100 * 3).c_str(), 0, 0, 0, 0, 256);
  Start(NoEndForTest());
  MixOn();
  for (int i = 0; i < 200 && gEngine.transport.PlayReady == 0; ++i) WorkerPass();
  ASSERT_EQ(gEngine.transport.PlayReady, 1);
  // One second of output plays.
  plat::AdvanceManualSound(44100);
  Passes(3);
  const int32_t playPos = gEngine.transport.PlayPos;
  EXPECT_GT(playPos, 100000);
  EXPECT_EQ(gEngine.transport.PlayMs, playPos / 882 * 5);
  EXPECT_EQ(AGetTime(1), gEngine.transport.PlayMs);
  EXPECT_EQ(gEngine.sound.Voices[1].writeLimit, LowestMixedPosition());
  EXPECT_GT(gEngine.sound.Voices[1].writeLimit, playPos);
  // Half a second ahead of the play position is too late.
  PPlay(Wav("b.wav", 4410).c_str(), 5, playPos + 88200, 0, 0, 256);
  Passes(1);
  EXPECT_EQ(gEngine.transport.OverloadCount, 1);
  EXPECT_EQ(gEngine.tracks.Tracks[5].State, kTrackIdle);
  EXPECT_EQ(gEngine.tracks.Tracks[5].QueueHead, 1);
}

TEST_F(Transport, StreamingTrackThatFallsBehindIsEndedAndCounted) {
  PPlay(Wav("long.wav", 44100 * 4).c_str(), 3, 600000, 0, 0, 256);
  Start(NoEndForTest());
  Passes(2);
  ASSERT_EQ(gEngine.tracks.Tracks[3].State, kTrackStreaming);
  gEngine.transport.Prerolled = 1;
  gEngine.transport.PlayPos = 600000;
  // Drain the data area so that the read step looks at the track.
  gEngine.tracks.Tracks[3].ReadPos = gEngine.tracks.Tracks[3].DataStart + gEngine.tracks.Tracks[3].Filled;
  Passes(1);
  EXPECT_EQ(gEngine.tracks.Tracks[3].State, kTrackIdle);
  EXPECT_EQ(gEngine.transport.OverloadCount, 1);
}

TEST_F(Transport, PlayPositionZeroWhileStandingStillMakesTheNextStartAFreshOne) {
  Start(NoEndForTest());
  gEngine.transport.OverloadCount = 5;
  Start(NoEndForTest());
  EXPECT_EQ(gEngine.transport.OverloadCount, 5);
  APos(0);
  Start(NoEndForTest());
  EXPECT_EQ(gEngine.transport.OverloadCount, 0);
}

TEST_F(Transport, PlayClock) {
  // No output device: the output position is 0.
  EXPECT_EQ(AGetTime(1), 0);
  Start(NoEndForTest());
  // An export without a length (AExport never ran in this test, so an
  // earlier test's export length must not hold the clock back).
  gEngine.CaptureMode = 1;
  gEngine.exporting.ExportTarget = 0;
  gEngine.exporting.ExportByteCount = 0;
  gEngine.exporting.ExportEnded = 0;
  gEngine.transport.DrumRenderPos = 882 * 200 + 300;
  MixOn();
  Passes(1);
  EXPECT_EQ(gEngine.transport.PlayPos, 882 * 200 + 300);
  EXPECT_EQ(AGetTime(1), 1000);
  gEngine.CaptureMode = 0;
}

// A host waiting for an export's end sees it after the pass that appended
// the last span, not a pass later; until then the clock stays below it.
TEST_F(Transport, ExportClockReachesTheEndInThePassThatWroteIt) {
  const std::string out = dir_ + "clock.wav";
  const int32_t length = 176400;  // one second
  const int32_t endMs = length / 882 * 5;
  PPlay(Wav("a.wav", 44100 * 2).c_str(), 0, 0, 0, 0, 256);
  AExport(out.c_str(), length);
  Start(length);
  MixOn();
  int passes = 0;
  for (; passes < 2000 && gEngine.exporting.ExportByteCount < length; ++passes) {
    ASSERT_LT(AGetTime(1), endMs) << "the clock ran ahead of the file";
    WorkerPass();
  }
  ASSERT_EQ(gEngine.exporting.ExportByteCount, length);
  // The clock is the drum bus's position: the whole step past the length.
  EXPECT_GE(AGetTime(1), endMs);
  AExport("", 0);
  EXPECT_EQ(ReadBytes(out).size(), 44u + length);
}

TEST_F(Transport, RTimerRunsOneMixStepOnTheCallersThread) {
  PPlay(Wav("a.wav", 44100).c_str(), 0, 0, 0, 0, 256);
  Start(NoEndForTest());
  Passes(2);
  const int32_t before = gEngine.tracks.Tracks[0].MixPos;
  RTimer();
  EXPECT_GT(gEngine.transport.ClearedTo, 0);
  RTimer();
  EXPECT_GT(gEngine.tracks.Tracks[0].MixPos, before);
}

}  // namespace
}  // namespace qpz::test

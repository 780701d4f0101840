// The real worker thread: the mailbox round trip of AStart and AStop, and
// requests queued while it plays. These run under the thread checker in CI.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/engine_state.h"
#include "engine/shared.h"
#include "output/player_hooks.h"
#include "platform/sync.h"
#include "platform/system.h"
#include "qpz32d5.h"
#include "support/wait_for.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

TEST(WorkerThread, StartMixStopWithTheRealWorker) {
  const std::string dir = TempDir("worker");
  const std::string path = dir + "a.wav";
  WriteWav(path, 44100, 1, 16, std::vector<int16_t>(44100, 2000));
  ASSERT_EQ(AInit(0) & 1, 0);
  EXPECT_EQ(AStop(), 1);
  EXPECT_EQ(LoadShared(gEngine.transport.CommandMailbox), 0);
  PPlay(path.c_str(), 0, 0, 0, 0, 256);
  AStart(3000000);
  EXPECT_EQ(LoadShared(gEngine.transport.CommandMailbox), 0);
  RWaveParam(50, 1);
  // More requests arrive while the worker streams and mixes.
  for (int i = 1; i < 8; ++i) PPlay(path.c_str(), i, 44100 * i, 0, 0, 128);
  EXPECT_TRUE(WaitFor([] { return LoadShared(gEngine.transport.PlayReady) == 1; }));
  EXPECT_TRUE(WaitFor([] { return LoadShared(gEngine.transport.MixedTo) >= 705600; }));
  EXPECT_EQ(AStop(), 1);
  EXPECT_EQ(LoadShared(gEngine.transport.CommandMailbox), 0);
  EXPECT_EQ(LoadShared(gEngine.transport.Running), 0);
  EXPECT_EQ(LoadShared(gEngine.params.ParamTable[50]), 0);
  PStart();
  EXPECT_EQ(LoadShared(gEngine.transport.PlayEnd), 176223600);
  EXPECT_EQ(LoadShared(gEngine.params.ParamTable[50]), 1);
  PStop();
  EXPECT_EQ(LoadShared(gEngine.transport.PlayEnd), 0);
  EXPECT_EQ(PClose(), 0);
  EXPECT_NE(gEngine.ReadyMark, kReadyMarkValue);
}

std::thread::id gCallerThread;
Shared<int32_t> gStepsOnCaller = 0, gStepsElsewhere = 0;

// RTimer while the worker runs: the mix step runs on the worker (beside its
// stream step it would race with it), even with the mix switch off.
TEST(WorkerThread, RTimerWithTheWorkerRunningMixesOnTheWorker) {
  gCallerThread = std::this_thread::get_id();
  // Asked at the end of every mix step after pre-roll (set before the worker exists).
  const auto saved = Hooks().recordRequest;
  Hooks().recordRequest = [] {
    if (std::this_thread::get_id() == gCallerThread) ++gStepsOnCaller;
    else ++gStepsElsewhere;
    return 0;
  };
  ASSERT_EQ(AInit(0) & 1, 0);
  AStart(3000000);
  ASSERT_EQ(LoadShared(gEngine.params.ParamTable[50]), 0);
  EXPECT_TRUE(WaitFor([] {
    RTimer();
    return LoadShared(gStepsOnCaller) + LoadShared(gStepsElsewhere) >= 3;
  }));
  AStop();
  AEnd();
  Hooks().recordRequest = saved;
  EXPECT_EQ(LoadShared(gStepsOnCaller), 0);
  EXPECT_GE(LoadShared(gStepsElsewhere), 3);
}

// RTimer hands back what the worker's mix step returned: 1 while the
// transport stands, the status word while it runs.
TEST(WorkerThread, RTimerReturnsWhatTheWorkersMixStepReturns) {
  ASSERT_EQ(AInit(0) & 1, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RTimer(), 1) << i;
  AStart(3000000);
  ASSERT_EQ(LoadShared(gEngine.transport.Running), 1);
  // Nothing queued and no voice opened: the status word carries no bit the
  // step could set, and 1 would be the standing transport's answer.
  EXPECT_EQ(RTimer(), Status());
  EXPECT_NE(Status(), 1);
  AStop();
  EXPECT_EQ(RTimer(), 1);
  AEnd();
}

// The documented order of an export started while the transport runs: the
// export's begin and the worker's pre-roll check meet on the mix positions
// (the thread checker watches this one).
TEST(WorkerThread, ExportBegunWhileTheTransportRuns) {
  const std::string dir = TempDir("worker-export");
  WriteWav(dir + "a.wav", 44100, 1, 16, std::vector<int16_t>(44100, 1500));
  for (int cycle = 0; cycle < 20; ++cycle) {
    ASSERT_EQ(AInit(0) & 1, 0);
    PPlay((dir + "a.wav").c_str(), 0, 0, 0, 0, 256);
    AStart(3000000);
    RWaveParam(50, 1);
    EXPECT_EQ(AExport((dir + "out.wav").c_str(), 400000) & 1, 0);
    AEnd();
  }
  EXPECT_GE(ReadBytes(dir + "out.wav").size(), 44u);
}

// The same order with the export begun at points of the pre-roll: between
// two mix steps, the worker checks the mix positions outside the mix lock
// while the export's begin resets them under it. Begun at once, as above,
// the begin mostly comes before the first mix step and the checker sees
// no meeting; these waits put it among the pre-roll's steps, where it sees
// the check and the reset meet.
TEST(WorkerThread, ExportBegunDuringThePreroll) {
  const std::string dir = TempDir("worker-export-preroll");
  WriteWav(dir + "a.wav", 44100, 1, 16, std::vector<int16_t>(44100 * 6, 1500));
  for (int cycle = 0; cycle < 20; ++cycle) {
    ASSERT_EQ(AInit(0) & 1, 0);
    PPlay((dir + "a.wav").c_str(), 0, 0, 0, 0, 256);
    AStart(3000000);
    RWaveParam(50, 1);
    const int32_t mixed = 40000 * (cycle % 10);
    WaitFor([&] { return LoadShared(gEngine.transport.MixedTo) >= mixed; }, 100, 1);
    EXPECT_EQ(AExport((dir + "out.wav").c_str(), 400000) & 1, 0);
    EXPECT_EQ(gEngine.CaptureMode, 1);
    AEnd();
  }
  EXPECT_GE(ReadBytes(dir + "out.wav").size(), 44u);
}

// "QPZ_Event" is the session's on Windows: another host's AEnd or AExit
// signals the same event. Only this engine's own stop ends its worker.
TEST(WorkerThread, TheEventSignalledByAnotherHostLeavesTheWorkerRunning) {
  const std::string dir = TempDir("worker-other-host");
  WriteWav(dir + "a.wav", 44100, 1, 16, std::vector<int16_t>(44100, 1500));
  ASSERT_EQ(AInit(0) & 1, 0);
  const std::shared_ptr<plat::NamedEvent> other = plat::NamedEvent::Create("QPZ_Event");
  other->Set();  // what another host's AEnd does
  PPlay((dir + "a.wav").c_str(), 0, 0, 0, 0, 256);
  const int32_t length = 4 * 176400;
  ASSERT_EQ(AExport((dir + "out.wav").c_str(), length) & 1, 0);
  AStart(length);
  RWaveParam(50, 1);
  EXPECT_TRUE(WaitFor([&] { return LoadShared(gEngine.transport.MixedTo) >= length; }, 3000, 2));
  AExport("", 0);
  EXPECT_TRUE(gEngine.worker.WorkerThread.Running());
  AEnd();
  EXPECT_FALSE(gEngine.worker.WorkerThread.Running());
  EXPECT_EQ(ReadBytes(dir + "out.wav").size(), 44u + length);
}

TEST(WorkerThread, CommandsWithoutAWorkerStayInTheMailbox) {
  ASSERT_NE(gEngine.ReadyMark, kReadyMarkValue);
  EXPECT_EQ(AStop(), 1);
  EXPECT_EQ(gEngine.transport.CommandMailbox, 1);
  gEngine.transport.CommandMailbox = 0;
  EXPECT_EQ(RTimer(), Status());
}

}  // namespace
}  // namespace qpz::test

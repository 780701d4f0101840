// Engine start-up and tear-down: sizes by profile, the lookup tables, the
// guarded exports, allocation failure, repeated cycles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/lifecycle.h"
#include "engine/work_memory.h"
#include "engine/worker.h"
#include "platform/files.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

using qpz::test::ThreadCount;

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void TearDown() override {
    FailWorkAllocAfter(0);
    AEnd();
  }
};

struct ProfileCase {
  int32_t profile, type;
  int16_t tracks;
  int32_t ringBytes, stepBytes, trackRingBytes, smallFileLimit;
};

// Each profile must be tried in a fresh process: the track count, once 48,
// never returns to 32 within a process.
TEST_F(Lifecycle, SizesFollowTheProfileInAFreshProcess) {
  const ProfileCase cases[] = {
      {220, 0, 48, 907200, 18900, 147456, 135504}, {240, 0, 48, 1016064, 21168, 147456, 135504},
      {210, 0, 32, 940800, 29400, 147456, 135504}, {280, 0, 48, 940800, 29400, 147456, 135504},
      {200, 3, 32, 907200, 18900, 104456, 92504},  {200, 4, 32, 907200, 18900, 104456, 92504},
      {200, 0, 32, 907200, 18900, 147456, 135504},
  };
  for (const ProfileCase& c : cases) {
    EXPECT_EXIT(
        {
          ATyp(c.profile);
          ATyp(c.type);
          int32_t status = AInit(0);
          bool ok = status == 0 && gEngine.sizes.TrackCount == c.tracks && gEngine.sizes.MixRingBytes == c.ringBytes &&
                    gEngine.grid.StepBytes == c.stepBytes && gEngine.sizes.TrackRingBytes == c.trackRingBytes &&
                    gEngine.sizes.SmallFileLimit == c.smallFileLimit &&
                    gEngine.buffers.TrackRingsBytes == c.tracks * c.trackRingBytes + 200;
          AEnd();
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "profile " << c.profile << " type " << c.type;
  }
}

TEST_F(Lifecycle, TempoGridPerProfile) {
  struct {
    int32_t profile, frames;
  } cases[] = {{200, 4725}, {210, 7350}, {280, 7350}, {240, 5292}, {220, 4725}, {230, 4725}};
  for (const auto& c : cases) {
    ATyp(c.profile);
    ATyp(0);
    EXPECT_EQ(gEngine.grid.StepFrames, c.frames);
    EXPECT_EQ(gEngine.grid.StepValues, 2 * c.frames);
    EXPECT_EQ(gEngine.grid.StepBytes, 4 * c.frames);
    EXPECT_EQ(gEngine.grid.BeatBytes, 16 * c.frames);
    EXPECT_EQ(gEngine.grid.HalfBarBytes, 32 * c.frames);
    EXPECT_EQ(gEngine.grid.BarBytes, 64 * c.frames);
    EXPECT_EQ(gEngine.grid.SwingValues, 0);
  }
  ATyp(200);
  ATyp(0);
  // Codes 300 and above change nothing.
  const EngineConfig before = gEngine.config;
  EXPECT_EQ(ATyp(350), 1);
  EXPECT_EQ(gEngine.config.EngineType, before.EngineType);
  EXPECT_EQ(gEngine.config.ProfileCode, before.ProfileCode);
  EXPECT_EQ(ATyp(150), 1);
  EXPECT_EQ(gEngine.config.OptionCode, 50);
}

TEST_F(Lifecycle, InitBuildsExactTables) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  const int32_t keys[25] = {8192,  8678,  9196,  9739,  10320, 10931, 11581, 12270, 13010, 13777, 14594, 15548, 16384,
                            17357, 18393, 19479, 20640, 21862, 23162, 24540, 26020, 27553, 29188, 31097, 32768};
  for (int k = 0; k < 25; ++k) EXPECT_EQ(gEngine.tables.KeyPitchTable[k], keys[k]) << "key " << k;
  EXPECT_EQ(gEngine.tables.KeyPitch, 16384);

  // The window is filled at its first use, not by AInit; the same one after.
  EXPECT_EQ(gEngine.buffers.GaussWindowFilled, 0);
  const int32_t* w = GaussWindowTable();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GaussWindowTable(), w);
  for (int i : {0, 1, 1000, 12345, 23000, 23624}) {
    double x = i / 47249.0 * 5 - 2.5;
    EXPECT_EQ(w[i], static_cast<int32_t>(std::exp(-x * x) * 8192)) << i;
  }
  EXPECT_EQ(w[0], 15);  // e^-6.25 * 8192
  EXPECT_EQ(w[23624], 8191);
  for (int j : {23625, 30000, 47249}) EXPECT_EQ(w[j], w[47249 - j]) << j;
  // A second AInit keeps the filled window; after AEnd the next one fills anew.
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(GaussWindowTable()[23624], 8191);
  AEnd();
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(gEngine.buffers.GaussWindowFilled, 0);
  EXPECT_EQ(GaussWindowTable()[0], 15);
  EXPECT_EQ(GaussWindowTable()[47249], 15);

  const int16_t* flip = gEngine.buffers.BitFlipTable;
  EXPECT_EQ(flip[32768], 0x3830);
  EXPECT_EQ(flip[0], static_cast<int16_t>(0x8000 ^ 0x3830));
  EXPECT_EQ(flip[65535], static_cast<int16_t>(0x7FFF ^ 0x3830));
  EXPECT_EQ(flip[32768 - 1], static_cast<int16_t>(0xFFFF ^ 0x3830));

  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(gEngine.tables.ExpConstants[i], std::exp(i + 1.0));
  EXPECT_EQ(gEngine.params.ParamTable[19], 32767);
  EXPECT_EQ(gEngine.params.ParamTable[50], 0);

  // DecodeSteps is the doubled step table.
  const int16_t* d = gEngine.buffers.DecodeSteps;
  EXPECT_EQ(d[128], 0);
  EXPECT_EQ(d[129], 2);
  EXPECT_EQ(d[134], 14);
  EXPECT_EQ(d[255], 25266);
  EXPECT_EQ(d[1], -25266);
  EXPECT_EQ(d[0], 0);
  // Every dictionary's entry 0 is five zero steps and the end marker.
  const auto* dict = reinterpret_cast<const int16_t*>(gEngine.tracks.Tracks[5].DictLeft);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dict[i], 0);
  EXPECT_EQ(static_cast<uint16_t>(dict[5]), 0xFFFF);
  // The encoder map ends at 254 for every large difference.
  EXPECT_EQ(gEngine.tables.EncoderMap[16383], 128);
  EXPECT_EQ(gEngine.tables.EncoderMap[32766], 254);
  EXPECT_EQ(gEngine.tables.EncoderSteps[255], 12633);
}

TEST_F(Lifecycle, KeyPitchAndParametersResetOnEveryInit) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  gEngine.tables.KeyPitch = 8192;
  gEngine.params.ParamTable[19] = 5;
  gEngine.params.ParamTable[77] = 9;
  AEnd();
  AInit(0);
  EXPECT_EQ(gEngine.tables.KeyPitch, 16384);
  EXPECT_EQ(gEngine.params.ParamTable[19], 32767);
  EXPECT_EQ(gEngine.params.ParamTable[77], 0);
}

TEST_F(Lifecycle, MixRingHasHeaderRoomAndSlack) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(gEngine.buffers.MixRing) - gEngine.buffers.MixRingBlock, 44);
  EXPECT_EQ(gEngine.buffers.MixRingBlockBytes, gEngine.sizes.MixRingBytes + 512);
  EXPECT_EQ(gEngine.ReadyMark, 0x2A90CB20);
}

TEST_F(Lifecycle, AllocationFailureLeavesEngineNotReady) {
  AInit(0);
  AEnd();
  const int threadsBefore = ThreadCount();
  for (int failAt : {1, 2, 5, 9, 30}) {
    FailWorkAllocAfter(failAt);
    int32_t status = AInit(0);
    FailWorkAllocAfter(0);
    EXPECT_EQ(status & 0x01, 0x01) << failAt;
    EXPECT_NE(gEngine.ReadyMark, 0x2A90CB20);
    EXPECT_EQ(gEngine.worker.LocksReady, 0);
    EXPECT_EQ(ThreadCount(), threadsBefore) << "no worker without buffers";
    EXPECT_EQ(gEngine.buffers.MixRingBlock, nullptr);
    // Guarded exports return the status word at once and do nothing.
    EXPECT_EQ(AEnd(), status);
    static const int16_t named = 99;
    EXPECT_EQ(APlay(0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), "x.wav", 0, 0, 0, 0, 256), 0);
    EXPECT_EQ(gEngine.tracks.Tracks[0].QueueTail, 0);
    const std::string never = qpz::test::SystemTempFolder() + "qpz-never-written.wav";
    EXPECT_EQ(AExport(never.c_str(), 1000), status);
    EXPECT_FALSE(qpz::plat::FileExists(never.c_str()));
  }
  // A later AInit succeeds and clears the flag.
  EXPECT_EQ(AInit(0) & 0x01, 0);
}

TEST_F(Lifecycle, SecondInitKeepsBuffersAndWorker) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  const int threads = ThreadCount();
  const void* ring = gEngine.buffers.MixRingBlock;
  const void* lock = gEngine.worker.Locks[kMixLock].get();
  const int32_t blocks = WorkBlocksInUse();
  EXPECT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(gEngine.buffers.MixRingBlock, ring);
  EXPECT_EQ(gEngine.worker.Locks[kMixLock].get(), lock);
  EXPECT_EQ(WorkBlocksInUse(), blocks);
}

TEST_F(Lifecycle, HundredCyclesLeaveNothingBehind) {
  AInit(0);  // a first cycle starts whatever threads the runtime keeps
  AEnd();
  const int threads = ThreadCount();
  const int32_t blocks = WorkBlocksInUse();
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(AInit(0) & 0x01, 0);
    ASSERT_EQ(AEnd() & 0x01, 0);
  }
  EXPECT_EQ(WorkBlocksInUse(), blocks);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(gEngine.ReadyMark, 0);
}

TEST_F(Lifecycle, EndTwiceAndExit) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(AExit(), 1);
  EXPECT_EQ(gEngine.ReadyMark, 0x2A90CB20);  // AExit keeps the buffers
  EXPECT_EQ(AEnd(), gEngine.StatusWord);
  const int16_t status = gEngine.StatusWord;
  EXPECT_EQ(AEnd(), status);
  EXPECT_EQ(gEngine.ReadyMark, 0);
}

// A host that ends the worker with AExit before AEnd: the stop AEnd posts
// is never taken, yet the next AInit must find the transport standing, so
// that a request waits for AStart instead of being streamed (and then
// dropped by the start's track reset).
TEST_F(Lifecycle, InitAfterExitAndEndFindsTheTransportStanding) {
  const std::string dir = qpz::test::TempDir("exit-end-init");
  const std::string wav = dir + "a.wav";
  qpz::test::WriteWav(wav, 44100, 1, 16, std::vector<int16_t>(44100, 1000));
  ASSERT_EQ(AInit(0) & 0x01, 0);
  PPlay(wav.c_str(), 0, 0, 0, 0, 256);
  AStart(176400);
  ASSERT_EQ(gEngine.transport.Running, 1);
  AExit();
  AEnd();
  ASSERT_EQ(AInit(0) & 0x01, 0);
  StopWorker();  // the passes below are this test's own
  EXPECT_EQ(gEngine.transport.Running, 0);
  EXPECT_EQ(gEngine.transport.CommandMailbox, 0);
  EXPECT_EQ(gEngine.transport.PlayPos, 0);
  EXPECT_EQ(gEngine.transport.MixedTo, 0);
  PPlay(wav.c_str(), 0, 0, 0, 0, 256);
  for (int i = 0; i < 5; ++i) WorkerPass();
  EXPECT_EQ(gEngine.tracks.Tracks[0].State, kTrackIdle);
  EXPECT_EQ(gEngine.tracks.Tracks[0].QueueHead, 0);
  EXPECT_EQ(gEngine.tracks.Tracks[0].QueueTail, 1);
  // The start takes the waiting request and reads its file.
  gEngine.transport.PendingPlayEnd = 176400;
  gEngine.transport.CommandMailbox = 2;
  WorkerPass();
  EXPECT_EQ(gEngine.tracks.Tracks[0].State, kTrackAllRead);
  EXPECT_EQ(gEngine.tracks.Tracks[0].Filled, 44 + 2 * 44100);
  StartWorker();
}

// AEnd in the middle of an export ends it: the file is closed and the
// engine no longer takes itself for exporting.
TEST_F(Lifecycle, EndEndsAnExportInProgress) {
  const std::string path = qpz::test::TempDir("end-export") + "mix.wav";
  ASSERT_EQ(AInit(0) & 0x01, 0);
  AExport(path.c_str(), 176400);
  ASSERT_EQ(gEngine.CaptureMode, 1);
  AEnd();
  EXPECT_EQ(gEngine.CaptureMode, 0);
  EXPECT_GE(qpz::test::ReadBytes(path).size(), 44u);
}

TEST_F(Lifecycle, ReducedOutputFormatIsReportedByInit) {
  // What the output device probe leaves when only poorer formats exist.
  gEngine.config.OutputFormatLevel = 1;
  EXPECT_EQ(AInit(0) & 0x20, 0x20);
  gEngine.config.OutputFormatLevel = 0;
  AEnd();
  gEngine.StatusWord = 0;
  EXPECT_EQ(AInit(0) & 0x20, 0);
}

TEST_F(Lifecycle, SmallExports) {
  EXPECT_GT(AMemory(), 0);
  EXPECT_EQ(ANummer(), ANummer());
  EXPECT_EQ(ATimer(), 1);
  EXPECT_EQ(Fade(), 1);
  EXPECT_EQ(ATest(3, 4), 1);
  EXPECT_EQ(AFenster(1234), 1);
  EXPECT_EQ(gEngine.config.HostWindow, 1234);
  AInit(77);
  EXPECT_EQ(gEngine.config.HostWindow, 77);
}

TEST_F(Lifecycle, DebimemAppendsOneLine) {
  const std::string memo = qpz::test::FixedLocationFolder() + "memo.txt";
  auto lines = [&] {
    std::ifstream f(memo);
    std::string line, last;
    int n = 0;
    while (std::getline(f, line)) {
      ++n;
      last = line;
    }
    return std::make_pair(n, last);
  };
  const int before = lines().first;
  EXPECT_EQ(Debimem("probe-label"), 1);
  auto [after, last] = lines();
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(last.rfind("probe-label ML:", 0), 0u) << last;
  for (const char* key : {" TP:", " AP:", " TPa:", " APa:", " TV:", " AV:"}) EXPECT_NE(last.find(key), std::string::npos);
  // A link planted at the memo's name is not written through.
  QPZ_NEEDS_POSIX("links planted by another user");
  const std::string victim = qpz::test::TempDir("memo") + "victim.txt";
  qpz::test::WriteBytes(victim, {'k', 'e', 'e', 'p'});
  const std::string kept = memo + ".kept";
  std::rename(memo.c_str(), kept.c_str());
  std::filesystem::create_symlink(victim, memo);
  EXPECT_EQ(Debimem("through-a-link"), 1);
  EXPECT_EQ(qpz::test::ReadBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  std::remove(memo.c_str());
  std::rename(kept.c_str(), memo.c_str());
}

}  // namespace

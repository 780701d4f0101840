// The play queue, track pans and the host parameter table.
#include <gtest/gtest.h>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/play_queue.h"
#include "qpz32d5.h"

namespace qpz::test {
namespace {

// Sends play requests, pans and parameters through the host calls, then checks the engine state
// they leave in gEngine. No test here runs a worker pass, so a queued request stays in its track's
// event ring for inspection. Requests fill a ring from slot 0 while QueueTail counts them, so the
// expected slots rely on the fixture starting with empty queues. Stop is what empties a queue
// again.
class PlayQueue : public DrivenEngine {};

// APlay takes this variable's address as an integer, so it needs static lifetime. The value 99
// accompanies requests that carry a file name.
const int16_t kNamed = 99;
intptr_t NamedKind() { return reinterpret_cast<intptr_t>(&kNamed); }

TEST(PlayQueueNotReady, APlayBeforeInitQueuesNothing) {
  // A plain TEST without the fixture, so no engine is started here; the assertion catches one left
  // running by an earlier test.
  ASSERT_NE(gEngine.ReadyMark, kReadyMarkValue);
  EXPECT_EQ(APlay(1, 0, 0, 0, 0, NamedKind(), "x.wav", 0, 0, 0, 0, 256), 0);
  EXPECT_EQ(gEngine.tracks.Tracks[0].QueueTail, 0);
}

TEST_F(PlayQueue, StartLengthAndOffsetAreRoundedDownToFrames) {
  // Positions are cut to multiples of 4 bytes: start 1001 becomes 1000, length 10 becomes 8,
  // giving end 1008, and offset 7 becomes 4.
  EXPECT_EQ(APlay(7, 5, 0, 100, 200, NamedKind(), "a.wav", 3, 1001, 10, 7, 300), 0);
  const PlayEvent& ev = gEngine.tracks.EventRings[3][0];
  EXPECT_EQ(ev.Start, 1000);
  EXPECT_EQ(ev.End, 1008);
  EXPECT_EQ(ev.Offset, 4);
  EXPECT_EQ(ev.SampleId, 7);
  EXPECT_EQ(ev.Volume, 300);
  EXPECT_EQ(ev.RegionSize, 100);
  EXPECT_EQ(ev.FileOffset, 200);
  EXPECT_STREQ(ev.FileName, "a.wav");
  // The second handle takes the first's value when it is 0.
  EXPECT_EQ(ev.FileHandle, 5);
  EXPECT_EQ(ev.FileHandle2, 5);
  EXPECT_EQ(gEngine.tracks.Tracks[3].QueueTail, 1);
}

TEST_F(PlayQueue, LengthsOfZeroToThreePlayToTheFileEnd) {
  // Lengths 0 to 3 round down to no whole frame, which means no end; length 4 is one frame, so the
  // end is 400 + 4 = 404.
  for (int32_t length = 0; length <= 4; ++length) APlay(0, 0, 0, 0, 0, NamedKind(), "a", 0, 400, length, 0, 256);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(gEngine.tracks.EventRings[0][i].End, kNoEnd) << i;
  EXPECT_EQ(gEngine.tracks.EventRings[0][4].End, 404);
}

TEST_F(PlayQueue, FirstHandleTakesTheSecondsValue) {
  APlay(0, 0, 9, 0, 0, 0, "", 1, 0, 0, 0, 256);
  EXPECT_EQ(gEngine.tracks.EventRings[1][0].FileHandle, 9);
  EXPECT_EQ(gEngine.tracks.EventRings[1][0].FileHandle2, 9);
}

TEST_F(PlayQueue, LongFileNamesAreCutToTheRecord) {
  std::string name(400, 'n');
  APlay(0, 0, 0, 0, 0, NamedKind(), name.c_str(), 0, 0, 0, 0, 256);
  EXPECT_EQ(std::string(gEngine.tracks.EventRings[0][0].FileName), std::string(kFileNameChars - 1, 'n'));
  APlay(0, 0, 0, 0, 0, NamedKind(), nullptr, 0, 0, 0, 0, 256);
  EXPECT_STREQ(gEngine.tracks.EventRings[0][1].FileName, "");
}

TEST_F(PlayQueue, TwentyNineWaitingRequestsAreKeptAndTheThirtiethRefused) {
  // Ids start at 1 so that a stored request differs from a zeroed record.
  for (int i = 0; i < 30; ++i) APlay(i + 1, 0, 0, 0, 0, NamedKind(), "q", 2, 4 * i, 0, 0, 256);
  const TrackSlot& t = gEngine.tracks.Tracks[2];
  EXPECT_EQ(t.QueueTail, 29);
  EXPECT_EQ(t.QueueHead, 0);
  for (int i = 0; i < 29; ++i) EXPECT_EQ(gEngine.tracks.EventRings[2][i].SampleId, i + 1);
}

TEST_F(PlayQueue, TrackOutsideTheTableQueuesNothing) {
  const int32_t count = gEngine.sizes.TrackCount;
  // Slot 51 exists and has a volume, yet takes no plays: the limit is TrackCount, not the size of
  // the table.
  for (int32_t track : {-1, count, 51, 1000}) {
    EXPECT_EQ(APlay(1, 0, 0, 0, 0, NamedKind(), "q", track, 0, 0, 0, 256), 0);
  }
  for (int i = 0; i < kMaxTrackSlots; ++i) EXPECT_EQ(gEngine.tracks.Tracks[i].QueueTail, 0) << i;
}

TEST_F(PlayQueue, PanValues) {
  const struct {
    int32_t value;
    int16_t pan;
  } cases[] = {{128, 0}, {117, 0}, {139, 0}, {116, 116}, {140, 140}, {14, 1}, {15, 15}, {240, 240}, {241, 2}, {100, 100}, {-5, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(AMitte(4, c.value), 1);
    EXPECT_EQ(gEngine.tracks.Tracks[4].Pan, c.pan) << c.value;
  }
  // Pans have their own track limit: 48 is the last one accepted, and a refused call returns 0.
  EXPECT_EQ(AMitte(49, 128), 0);
  EXPECT_EQ(AMitte(-1, 128), 0);
  EXPECT_EQ(AMitte(48, 100), 1);
  EXPECT_EQ(gEngine.tracks.Tracks[48].Pan, 100);
}

TEST_F(PlayQueue, TrackVolumeRule) {
  const struct {
    int32_t value;
    int32_t volume;
  } cases[] = {{32767, 154182}, {16384, 43582}, {0, 0}, {8192, 21791}, {30000, 118328}, {-100, -266}};
  for (const auto& c : cases) {
    RWaveParam(60, c.value);
    EXPECT_EQ(gEngine.tracks.Tracks[0].TrackVolume, c.volume) << c.value;
  }
  RWaveParam(59, 5);
  EXPECT_EQ(gEngine.params.ParamTable[59], 5);
  // Track n's volume is parameter 60 + n, so this is index 111.
  RWaveParam(60 + 51, 32767);
  EXPECT_EQ(gEngine.tracks.Tracks[51].TrackVolume, 154182);
  // Track 52 and beyond are outside the table: only the parameter is stored.
  RWaveParam(60 + 52, 32767);
  EXPECT_EQ(gEngine.params.ParamTable[112], 32767);
}

TEST_F(PlayQueue, ParameterIndicesOutsideTheTablesAreIgnored) {
  gEngine.StatusWord = 0x20;
  // The status word comes back whether or not the index is valid, so only the table shows that 298
  // was stored.
  EXPECT_EQ(RWaveParam(-1, 5), 0x20);
  EXPECT_EQ(RWaveParam(299, 5), 0x20);
  EXPECT_EQ(RWaveParam(298, 5), 0x20);
  EXPECT_EQ(gEngine.params.ParamTable[298], 5);
  gEngine.params.ResultTable[59] = 77;
  EXPECT_EQ(RGetParam(59), 77);
  EXPECT_EQ(RGetParam(60), 0);
  EXPECT_EQ(RGetParam(-1), 0);
  // gEngine is global, so the made-up status must not outlast the test.
  gEngine.StatusWord = 0;
}

TEST_F(PlayQueue, TrackResetRestoresVolumeButNotPan) {
  RWaveParam(61, 100);
  AMitte(1, 200);
  APlay(0, 0, 0, 0, 0, NamedKind(), "q", 1, 0, 0, 0, 256);
  Stop();
  EXPECT_EQ(gEngine.tracks.Tracks[1].TrackVolume, 65536);
  EXPECT_EQ(gEngine.tracks.Tracks[1].Pan, 200);
  EXPECT_EQ(gEngine.tracks.Tracks[1].QueueTail, 0);
  EXPECT_EQ(gEngine.tracks.EventRings[1][0].FileName[0], '\0');
  EXPECT_EQ(gEngine.params.ParamTable[50], 0);
  // Stop keeps the pan, so the test puts it back to the middle itself.
  AMitte(1, 128);
}

}  // namespace
}  // namespace qpz::test

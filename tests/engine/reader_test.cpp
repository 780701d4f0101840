// The streaming reader: header sniffing, offsets, small-file reuse, host
// file regions, short reads and unusable requests.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/play_queue.h"
#include "engine/stream_reader.h"
#include "engine/worker.h"
#include "platform/files.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/sample_image.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

class Reader : public DrivenEngine {
 protected:
  void SetUp() override {
    DrivenEngine::SetUp();
    if (IsSkipped()) return;
    dir_ = TempDir("reader");
  }
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(dir_ + name, bytes);
    return dir_ + name;
  }
  // Queues a named file on track 0 and starts the transport (no mixing).
  const TrackSlot& StartOne(const std::string& path, int32_t offset = 0) {
    PPlay(path.c_str(), 0, 0, 0, offset, 256);
    Start(NoEndForTest());
    return gEngine.tracks.Tracks[0];
  }
  const uint8_t* Data(const TrackSlot& t) const { return gEngine.buffers.TrackRings + t.DataStart; }
  std::string dir_;
};

TEST_F(Reader, RiffSizeEightLessThanTheFileLimitsWhatIsRead) {
  WavLayout l;
  l.channels = 1;
  l.dataBytes = 600;  // too small for the data-size rule
  const auto image = MakeWavImage(l);
  const TrackSlot& t = StartOne(File("riff.wav", image));
  EXPECT_EQ(t.FileSize, static_cast<int32_t>(image.size()) - 8);
  EXPECT_EQ(t.Filled, static_cast<int32_t>(image.size()) - 8);
  EXPECT_EQ(t.State, kTrackAllRead);
  EXPECT_EQ(t.Format, 0x02);
}

TEST_F(Reader, DataChunkScan) {
  const struct {
    int32_t gap;
    int32_t header;
  } cases[] = {{0, 44}, {48, 16 + 76}, {108, 16 + 28}};
  for (const auto& c : cases) {
    WavLayout l;
    l.channels = 1;
    l.gapBytes = c.gap;
    l.dataBytes = 4000;
    const TrackSlot& t = StartOne(File("scan.wav", MakeWavImage(l)));
    EXPECT_EQ(t.HeaderLen, c.header) << c.gap;
    EXPECT_EQ(t.ReadPos - t.DataStart, c.header) << c.gap;
    Stop();
  }
}

TEST_F(Reader, FormatBits) {
  const struct {
    uint32_t rate;
    uint16_t channels, bits;
    int32_t format;
  } cases[] = {{44100, 2, 16, 0x22}, {44100, 1, 16, 0x02}, {22050, 1, 8, 0x14}, {11025, 2, 8, 0x38},
               {48000, 1, 16, 0x02}, {11025, 1, 16, 0x08}};
  for (const auto& c : cases) {
    WavLayout l;
    l.rate = c.rate;
    l.channels = c.channels;
    l.bits = c.bits;
    l.dataBytes = 2000;
    const TrackSlot& t = StartOne(File("f.wav", MakeWavImage(l)));
    EXPECT_EQ(t.Format, c.format) << c.rate << " " << c.channels << " " << c.bits;
    Stop();
  }
  const TrackSlot& t = StartOne(File("c.qpz", MakeCompressedImage("name", 10, -300, {0, 0})));
  EXPECT_EQ(t.Format, 0x01);
  EXPECT_EQ(t.Accumulator, -600);
  EXPECT_EQ(t.FirstPending, 1);
  EXPECT_EQ(t.ReadPos - t.DataStart, 12 + 5);
}

TEST_F(Reader, WavOffsetSkipsWholeSixteenByteGroupsBySeeking) {
  WavLayout l;
  l.rate = 22050;
  l.channels = 1;
  l.bits = 8;
  l.dataBytes = 5000;
  const auto image = MakeWavImage(l);
  const TrackSlot& t = StartOne(File("o.wav", image), 1000);  // factor 8: 125 bytes, 112 skipped
  EXPECT_EQ(t.Skip, 0);
  EXPECT_EQ(t.ReadPos, t.DataStart);
  EXPECT_EQ(t.FileRead, 44 + 112 + (5000 - 112));
  EXPECT_EQ(t.Filled, 5000 - 112);
  EXPECT_EQ(0, std::memcmp(Data(t), image.data() + 44 + 112, 5000 - 112));
  EXPECT_EQ(t.MixPos, 0);
}

TEST_F(Reader, CompressedOffsetIsDecodedSilentlyUpToTheOffset) {
  // Code 0 five times: 1 + 25 values. An offset of 40 bytes (10 frames)
  // stops after the code that reaches frame 10.
  const TrackSlot& t = StartOne(File("c.qpz", MakeCompressedImage("x", 0, 100, {0, 0, 0, 0, 0})), 40);
  EXPECT_EQ(t.Skip, 0);
  EXPECT_EQ(t.MixPos, 0);
  EXPECT_EQ(t.FirstPending, 0);
  EXPECT_EQ(t.ReadPos - t.DataStart, 12 + 2 + 2);  // two codes used
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(gEngine.buffers.MixRing[i], 0);
}

// A compressed file cut off inside its last code: what precedes the cut is
// played, the cut-off code never, and the track still ends (with or without
// an offset beyond what can be decoded), so the other tracks go on.
TEST_F(Reader, CompressedFileCutOffInsideACodeStillEnds) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  const std::vector<uint8_t> cuts[] = {{0x00, 0xF5, 3}, {0x00, 0xFF}, {0x00, 0xFE, 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  for (const auto& codes : cuts) {
    for (const int32_t offset : {0, 4000}) {
      const std::string path = File("cut.qpz", MakeCompressedImage("x", 0, 100, codes));
      PPlay(path.c_str(), 0, 0, 0, offset, 256);
      PPlay(File("w.wav", MakeWav(44100, 1, 16, std::vector<int16_t>(4000, 2000))).c_str(), 1, 0, 0, 0, 256);
      Start(NoEndForTest());  // the offset skipping ends
      MixOn();
      EXPECT_GE(RunUntilMixed(800000, 400), 800000) << codes.size() << " " << offset;
      EXPECT_EQ(gEngine.tracks.Tracks[0].State, kTrackIdle) << codes.size() << " " << offset;
      // First value and code 0: six frames of 200 (twice the start value).
      EXPECT_EQ(RingAt(5, 1), 1000 + (offset == 0 ? 200 : 0)) << codes.size();
      EXPECT_EQ(RingAt(6, 0), 1000) << codes.size();
      EXPECT_EQ(RingAt(3999, 1), 1000) << codes.size();
      Stop();
    }
  }
}

TEST_F(Reader, SmallFileIsReusedWithoutOpeningIt) {
  const std::string path = File("small.wav", MakeWav(44100, 1, 16, std::vector<int16_t>(2000, 3000)));
  const int16_t named = 99;
  APlay(5, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), path.c_str(), 1, 0, 4000, 0, 256);
  APlay(5, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), path.c_str(), 1, 8000, 4000, 0, 256);
  APlay(0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), path.c_str(), 2, 0, 4000, 0, 256);
  APlay(0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), path.c_str(), 2, 8000, 4000, 0, 256);
  Start(NoEndForTest());
  ASSERT_TRUE(plat::FileDelete(path.c_str()));
  MixOn();
  RunUntilMixed(20000, 200);
  ASSERT_GE(gEngine.transport.MixedTo, 20000);
  // Track 1 played both; track 2 (identity 0) lost its second request with the file.
  EXPECT_EQ(RingAt(0, 0), 2 * 1500);
  EXPECT_EQ(RingAt(2000 + 500, 0), 1500);
  EXPECT_EQ(RingAt(2000 + 100, 1), 1500);
  EXPECT_EQ(gEngine.tracks.Tracks[1].QueueHead, 2);
  EXPECT_EQ(gEngine.tracks.Tracks[2].QueueHead, 2);
}

TEST_F(Reader, HostFileRegionIsReadAtItsOffset) {
  std::vector<uint8_t> container(777, 0xAB);
  const auto wav = MakeWav(44100, 1, 16, std::vector<int16_t>(3000, -4000));
  container.insert(container.end(), wav.begin(), wav.end());
  container.resize(container.size() + 500, 0xCD);
  const std::string path = File("container.bin", container);
  const plat::FileHandle h = plat::FileOpen(path.c_str(), plat::kAccessRead, plat::kShareRead,
                                            plat::Creation::kOpenExisting);
  ASSERT_TRUE(plat::IsFile(h));
  const int16_t region = 0;
  APlay(0, h, 0, static_cast<int32_t>(wav.size()), 777, reinterpret_cast<intptr_t>(&region), "", 0, 0, 0, 0, 256);
  Start(NoEndForTest());
  const TrackSlot& t = gEngine.tracks.Tracks[0];
  EXPECT_EQ(t.Format, 0x02);
  EXPECT_EQ(t.OwnsHandle, 0);
  EXPECT_EQ(t.Filled, static_cast<int32_t>(wav.size()));
  MixOn();
  RunUntilMixed(12000, 200);
  EXPECT_EQ(RingAt(0, 0), -2000);
  EXPECT_EQ(RingAt(2999, 1), -2000);
  EXPECT_EQ(RingAt(3000, 0), 0);
  // The host's handle stays open.
  EXPECT_GT(plat::FileSize(h), 0);
  plat::FileClose(h);
}

TEST_F(Reader, ShortReadNeverMixesStaleBytes) {
  // The region claims far more than the file holds.
  const auto wav = MakeWav(44100, 1, 16, std::vector<int16_t>(1500, 1000));
  const std::string path = File("short.bin", wav);
  const plat::FileHandle h = plat::FileOpen(path.c_str(), plat::kAccessRead, plat::kShareRead,
                                            plat::Creation::kOpenExisting);
  std::memset(gEngine.buffers.TrackRings + gEngine.tracks.Tracks[0].DataStart, 0x55, 60000);
  const int16_t region = 0;
  APlay(0, h, 0, 50000, 0, reinterpret_cast<intptr_t>(&region), "", 0, 0, 0, 0, 256);
  Start(NoEndForTest());
  const TrackSlot& t = gEngine.tracks.Tracks[0];
  EXPECT_EQ(t.State, kTrackAllRead);
  EXPECT_EQ(t.FileSize, static_cast<int32_t>(wav.size()));
  EXPECT_EQ(t.Filled, static_cast<int32_t>(wav.size()));
  MixOn();
  RunUntilMixed(40000, 200);
  EXPECT_EQ(RingAt(1499, 0), 500);
  for (int f = 1500; f < 9000; ++f) ASSERT_EQ(RingAt(f, 0), 0) << f;
  plat::FileClose(h);
}

TEST_F(Reader, UnopenableAndUnrecognisedRequestsAreDropped) {
  PPlay((dir_ + "missing.wav").c_str(), 0, 0, 0, 0, 256);
  PPlay(File("junk.bin", std::vector<uint8_t>(3000, 'j')).c_str(), 1, 0, 0, 0, 256);
  PPlay(File("empty.wav", {}).c_str(), 2, 0, 0, 0, 256);
  Start(NoEndForTest());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(gEngine.tracks.Tracks[i].State, kTrackIdle) << i;
    EXPECT_EQ(gEngine.tracks.Tracks[i].QueueHead, 1) << i;
    EXPECT_EQ(gEngine.tracks.Tracks[i].FileHandle, 0) << i;
  }
}

// A streaming track about to run dry that is due before every waiting
// request holds the starts back, so that the read step serves it first.
TEST_F(Reader, StarvingStreamingTrackDueFirstBlocksRequestStarts) {
  const std::string big = File("big.wav", MakeWav(44100, 1, 16, std::vector<int16_t>(200000, 100)));
  const std::string small = File("small.wav", MakeWav(44100, 1, 16, std::vector<int16_t>(3000, 100)));
  TrackSlot& t = const_cast<TrackSlot&>(StartOne(big));
  ASSERT_EQ(t.State, kTrackStreaming);
  t.ReadPos = t.DataStart + t.Filled - 10;  // 10 bytes left
  t.MixPos = 100000;
  PPlay(small.c_str(), 1, 200000, 0, 0, 256);
  EXPECT_EQ(RequestStart(), 0);
  EXPECT_EQ(gEngine.tracks.Tracks[1].State, kTrackIdle);
  PPlay(small.c_str(), 2, 50000, 0, 0, 256);
  EXPECT_EQ(RequestStart(), 1);
  EXPECT_NE(gEngine.tracks.Tracks[2].State, kTrackIdle);
  // Once refilled, the streaming track no longer blocks.
  ReadStep(kReadOrdinary);
  EXPECT_GT(Unread(t), 16);
  EXPECT_EQ(RequestStart(), 1);
  EXPECT_NE(gEngine.tracks.Tracks[1].State, kTrackIdle);
}

TEST_F(Reader, LargeFileStreamsThroughTheDataArea) {
  QPZ_NEEDS_SOFT_SOUND();  // the output plays on the hand-driven sound clock
  std::vector<int16_t> samples(200000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 1000) * 4);
  const std::string path = File("big.wav", MakeWav(44100, 1, 16, samples));
  const TrackSlot& t = StartOne(path);
  EXPECT_EQ(t.State, kTrackStreaming);
  EXPECT_EQ(t.Filled, t.DataEnd - t.DataStart);
  MixOn();
  RunUntilMixed(700000, 400);
  for (int f = 0; f < 170000; f += 997) ASSERT_EQ(RingAt(f, 0), static_cast<int16_t>(samples[static_cast<size_t>(f)] >> 1)) << f;
}

}  // namespace
}  // namespace qpz::test

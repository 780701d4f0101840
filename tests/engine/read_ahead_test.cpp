// The read-ahead of the tracks' sample files: every read step leaves the
// data area and the track's counters exactly as the direct read (the
// reference, with the read-ahead off) does, for file sizes around the block
// and data-area sizes, offsets, files cut short while open, files closed
// while a helper reads them, and the whole export of many tracks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/engine_state.h"
#include "engine/read_ahead.h"
#include "engine/stream_reader.h"
#include "platform/files.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/sample_image.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

// What one read step left: the counters and the bytes of the data area.
struct Snapshot {
  int32_t state, filled, fileRead, fileSize, readPos;
  std::vector<uint8_t> data;
  bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const TrackSlot& t) {
  const uint8_t* d = gEngine.buffers.TrackRings + t.DataStart;
  const int32_t n = t.Filled < 0 ? 0 : t.Filled > t.DataEnd - t.DataStart ? t.DataEnd - t.DataStart : t.Filled;
  return {t.State, t.Filled, t.FileRead, t.FileSize, t.ReadPos - t.DataStart, std::vector<uint8_t>(d, d + n)};
}

// How the test waits for the helpers before a read step.
enum class Wait { kNever, kAlways, kEveryOther };

class ReadAhead : public DrivenEngine {
 protected:
  void SetUp() override {
    DrivenEngine::SetUp();
    if (IsSkipped()) return;
    dir_ = TempDir("read-ahead");
  }
  void TearDown() override {
    SetReadAheadOn(true);
    DrivenEngine::TearDown();
  }
  int32_t DataArea() const { return gEngine.tracks.Tracks[0].DataEnd - gEngine.tracks.Tracks[0].DataStart; }

  // Plays `path` on `track` and drives its read steps to the file's end:
  // before each the mixing is taken to have used all but 0..16 bytes.
  // `between` runs after each step (its number given).
  template <typename Between>
  std::vector<Snapshot> Stream(const std::string& path, int32_t track, int32_t offset, bool on, Wait wait,
                               Between between) {
    SetReadAheadOn(on);
    PPlay(path.c_str(), track, 0, 0, offset, 256);
    Start(NoEndForTest());
    TrackSlot& t = gEngine.tracks.Tracks[track];
    std::vector<Snapshot> steps{Take(t)};
    static constexpr int32_t kLeft[] = {0, 3, 10, 16, 7};
    for (int i = 0; i < 400 && t.State == kTrackStreaming; ++i) {
      between(i);
      if (t.State != kTrackStreaming) break;
      t.ReadPos = t.DataStart + t.Filled - kLeft[i % 5];
      t.MixPos = 1000 * i;
      if (wait == Wait::kAlways || (wait == Wait::kEveryOther && i % 2 == 0)) AwaitReadAhead(track);
      ReadStep(kReadOrdinary);
      steps.push_back(Take(t));
    }
    Stop();
    return steps;
  }
  std::vector<Snapshot> Stream(const std::string& path, int32_t track, int32_t offset, bool on, Wait wait) {
    return Stream(path, track, offset, on, wait, [](int) {});
  }
  std::string Wav(const std::string& name, int32_t dataBytes, uint32_t seed) {
    const std::string path = dir_ + name;
    WriteWav(path, 44100, 1, 16, Noise(static_cast<size_t>(dataBytes / 2), seed));
    return path;
  }
  std::string dir_;
};

TEST_F(ReadAhead, StreamedBytesEqualTheDirectReads) {
  const int32_t d = DataArea();
  const int32_t header = 44;
  // File sizes at and around one, two and several data areas (a block is a
  // data area), the small-file limit, with offsets that seek within the
  // first block, beyond it and near the end.
  const struct {
    int32_t fileBytes, offset, track;
  } cases[] = {
      {d - 2, 0, 0},          {d, 0, 0},           {d + 2, 0, 1},          {d + 20, 0, 0},
      {2 * d - 16, 0, 2},     {2 * d, 0, 0},       {2 * d + 2, 0, 0},      {3 * d + 8, 0, 31},
      {5 * d + 12346, 0, 0},  {4 * d, 30000, 0},   {4 * d, 2 * d + 6, 3},  {3 * d, 6 * d - 200, 0},
      {2 * d + 100, 1, 0},    {gEngine.sizes.SmallFileLimit + 2, 0, 0},
  };
  const int64_t servedBefore = ReadAheadServed();
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = Wav("c" + std::to_string(n) + ".wav", c.fileBytes - header, static_cast<uint32_t>(n + 1));
    ++n;
    const auto reference = Stream(path, c.track, c.offset, false, Wait::kNever);
    for (Wait wait : {Wait::kAlways, Wait::kNever, Wait::kEveryOther}) {
      const auto got = Stream(path, c.track, c.offset, true, wait);
      ASSERT_EQ(got.size(), reference.size()) << c.fileBytes << " " << c.offset;
      for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_TRUE(got[i] == reference[i]) << "file " << c.fileBytes << " offset " << c.offset << " step " << i;
      }
    }
  }
  EXPECT_GT(ReadAheadServed(), servedBefore) << "no read was served from a block";
}

TEST_F(ReadAhead, FileCutShortWhileReadAheadGivesTheDirectShortRead) {
  // Windows refuses to cut a file another open shares for reading only.
  QPZ_NEEDS_POSIX("a file cut short while the engine has it open");
  const int32_t d = DataArea();
  // Cut after the first read (the block of the second read is ready by then)
  // to inside the second read's span, to its very start, and inside the third.
  for (int32_t cutTo : {d + 5000, d, 2 * d + 999}) {
    for (int32_t cutAfterStep : {0, 1}) {
      const std::string path = Wav("cut.wav", 5 * d, 7);
      auto cut = [&](int step) {
        if (step != cutAfterStep) return;
        AwaitReadAhead(0);
        std::filesystem::resize_file(path, static_cast<uintmax_t>(cutTo));
      };
      const auto reference = Stream(path, 0, 0, false, Wait::kNever, cut);
      Wav("cut.wav", 5 * d, 7);
      const auto got = Stream(path, 0, 0, true, Wait::kAlways, cut);
      ASSERT_EQ(got.size(), reference.size()) << cutTo;
      for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == reference[i]) << cutTo << " step " << i;
      EXPECT_EQ(reference.back().state, kTrackAllRead);
      EXPECT_LT(reference.back().fileSize, 5 * d);
    }
  }
}

// A track's file closed while its next read is queued or under way (the
// transport stops), then another file streamed on the same track: the new
// file's bytes only, whatever descriptor it gets.
TEST_F(ReadAhead, FileClosedWhileReadAheadLeavesNothingBehind) {
  const int32_t d = DataArea();
  const std::string first = Wav("first.wav", 4 * d, 11);
  const std::string second = Wav("second.wav", 4 * d, 12);
  const auto reference = Stream(second, 0, 0, false, Wait::kNever);
  for (int round = 0; round < 20; ++round) {
    SetReadAheadOn(true);
    PPlay(first.c_str(), 0, 0, 0, 0, 256);
    Start(NoEndForTest());
    TrackSlot& t = gEngine.tracks.Tracks[0];
    for (int i = 0; i < round % 3; ++i) {
      t.ReadPos = t.DataStart + t.Filled;
      ReadStep(kReadOrdinary);
    }
    ASSERT_EQ(t.State, kTrackStreaming);
    Stop();  // closes the file, a read-ahead of it queued or under way
    EXPECT_EQ(t.FileHandle, 0);
    const auto got = Stream(second, 0, 0, true, round % 2 == 0 ? Wait::kAlways : Wait::kEveryOther);
    ASSERT_EQ(got.size(), reference.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(got[i] == reference[i]) << "round " << round << " step " << i;
  }
}

// A handle that cannot be read gives what the direct read gives, and queues
// nothing.
TEST_F(ReadAhead, UnreadableHandleFailsAsTheDirectRead) {
  const std::string path = Wav("w.wav", 4 * DataArea(), 3);
  const plat::FileHandle writeOnly =
      plat::FileOpen(path.c_str(), plat::kAccessWrite, plat::kShareReadWrite, plat::Creation::kOpenExisting);
  ASSERT_TRUE(plat::IsFile(writeOnly));
  std::vector<uint8_t> buffer(1000);
  EXPECT_EQ(ReadAheadFileRead(0, writeOnly, buffer.data(), 1000, 100000), plat::FileRead(writeOnly, buffer.data(), 1000));
  EXPECT_EQ(ReadAheadFileRead(0, writeOnly, buffer.data(), 1000, 100000), -1);
  AwaitReadAhead(0);
  ForgetReadAhead(0);
  plat::FileClose(writeOnly);
  EXPECT_EQ(ReadAheadFileRead(0, plat::kNoFile, buffer.data(), 10, 100), -1);
}

// The whole export of many tracks, the worker and the helpers running: the
// file equals the one made with direct reads, byte for byte. Named files of
// several sizes and formats, offsets, host file regions and a compressed
// sample.
std::vector<uint8_t> ExportAll(const std::string& dir, bool on, int32_t length) {
  EXPECT_EQ(AInit(0) & 0x01, 0);
  SetReadAheadOn(on);
  const int32_t d = gEngine.tracks.Tracks[0].DataEnd - gEngine.tracks.Tracks[0].DataStart;
  static const int16_t named = 99;
  static const int16_t region = 0;
  const std::string hostPath = dir + "t1.wav";
  const plat::FileHandle host =
      plat::FileOpen(hostPath.c_str(), plat::kAccessRead, plat::kShareRead, plat::Creation::kOpenExisting);
  for (int32_t track = 0; track < 32; ++track) {
    const std::string path = dir + "t" + std::to_string(track % 12) + ".wav";
    const int32_t start = (track % 5) * 4000;
    const int32_t offset = track % 4 == 3 ? (track * 7919) % (2 * d) : 0;
    if (track == 30) {
      APlay(0, host, 0, 3 * d, 0, reinterpret_cast<intptr_t>(&region), "", track, start, 0, 0, 256);
    } else {
      const std::string p = track == 31 ? dir + "c.qpz" : path;
      APlay(0, 0, 0, 0, 0, reinterpret_cast<intptr_t>(&named), p.c_str(), track, start, 0, offset, 100);
    }
  }
  const std::string out = dir + (on ? "on.wav" : "off.wav");
  AExport(out.c_str(), length);
  AStart(length);
  RWaveParam(50, 1);
  const int32_t endMs = length / 882 * 5;
  for (int i = 0; i < 20000 && AGetTime(1) < endMs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  AExport("", 0);
  AEnd();
  plat::FileClose(host);
  SetReadAheadOn(true);
  return ReadBytes(out);
}

TEST(ReadAheadExport, ManyTracksExportEqualsTheDirectReads) {
  const std::string dir = TempDir("read-ahead-export");
  const int32_t d = 147456 - 7920 - 32;  // a data area of the default engine
  for (int i = 0; i < 12; ++i) {
    const int32_t bytes = (i + 1) * d / 2 + 2 * i;
    if (i % 3 == 1) WriteWav(dir + "t" + std::to_string(i) + ".wav", 44100, 2, 16, Noise(static_cast<size_t>(bytes / 2), 40 + i));
    else WriteWav(dir + "t" + std::to_string(i) + ".wav", i % 3 == 2 ? 22050 : 44100, 1, 16, Noise(static_cast<size_t>(bytes / 2), 40 + i));
  }
  WriteBytes(dir + "c.qpz", MakeCompressedImage("c", 0, 300, MixedCodeStream(5, 44100 * 8, 300)));
  const int32_t length = 3000000;
  const auto reference = ExportAll(dir, false, length);
  ASSERT_EQ(reference.size(), 44u + length);
  const int64_t servedBefore = ReadAheadServed();
  const auto got = ExportAll(dir, true, length);
  EXPECT_TRUE(got == reference);
  EXPECT_GT(ReadAheadServed(), servedBefore);
}

}  // namespace
}  // namespace qpz::test

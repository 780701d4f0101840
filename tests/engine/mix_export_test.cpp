// The export file: its headers at begin and finish, and the appending of
// finished regions of the mix ring.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/mix_export.h"
#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using namespace qpz;
using qpz::test::Le16;
using qpz::test::Le32;

namespace {

class MixExportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ATyp(0);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    AExit();  // the test drives everything itself
    path_ = qpz::test::TempDir("export") + "mix.wav";
  }
  void TearDown() override {
    AEnd();
    ATyp(0);
  }
  // Fills the ring so that stream position p holds value (p / 2) & 0x7FFF.
  void FillRing() {
    int16_t* ring = gEngine.buffers.MixRing;
    for (int32_t i = 0; i < gEngine.sizes.MixRingBytes / 2; ++i) ring[i] = static_cast<int16_t>(i & 0x7FFF);
  }
  std::string path_;
};

void ExpectHeader(const std::vector<uint8_t>& b, uint32_t dataBytes) {
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), dataBytes + 36);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(Le16(b, 20), 1);
  EXPECT_EQ(Le16(b, 22), 2);  // the export is stereo
  EXPECT_EQ(Le32(b, 24), 44100u);
  EXPECT_EQ(Le32(b, 28), 176400u);
  EXPECT_EQ(Le16(b, 32), 4);
  EXPECT_EQ(Le16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(Le32(b, 40), dataBytes);
}

TEST_F(MixExportFile, BeginWritesAProvisionalHeader) {
  EXPECT_EQ(AExport(path_.c_str(), 1000000), gEngine.StatusWord);
  EXPECT_EQ(gEngine.CaptureMode, 1);
  EXPECT_EQ(gEngine.transport.DrumRenderPos, 0);
  std::vector<uint8_t> b = qpz::test::ReadBytes(path_);
  EXPECT_EQ(b.size(), 44u);
  ExpectHeader(b, 1000000);
}

TEST_F(MixExportFile, AppendsFinishedRegionsInOrderAcrossTheRingEnd) {
  FillRing();
  const int32_t ringBytes = gEngine.sizes.MixRingBytes;
  const int32_t length = ringBytes + 40000;  // the export passes the ring end once
  AExport(path_.c_str(), length);
  // Regions as the drum bus step reports them, one step at a time; a region
  // reported twice is not written twice.
  const int32_t step = gEngine.grid.StepBytes;
  for (int32_t p = 0; p < length + 3 * step; p += step) {
    AppendExportRegion(p, p + step);
    AppendExportRegion(p, p + step);
  }
  EXPECT_EQ(gEngine.exporting.ExportByteCount, length);
  EXPECT_FALSE(ExportWorkRemains());
  AExport("", 0);
  EXPECT_EQ(gEngine.CaptureMode, 0);
  std::vector<uint8_t> b = qpz::test::ReadBytes(path_);
  ASSERT_EQ(b.size(), 44u + length);
  ExpectHeader(b, static_cast<uint32_t>(length));
  for (int32_t p : {0, 2, ringBytes - 2, ringBytes, ringBytes + 2, length - 2}) {
    const int32_t expected = ((p % ringBytes) / 2) & 0x7FFF;
    EXPECT_EQ(static_cast<int16_t>(Le16(b, 44 + p)), expected) << "stream byte " << p;
  }
}

TEST_F(MixExportFile, EarlyFinishLeavesAValidFileOfWhatWasWritten) {
  for (int32_t type : {0, 4}) {
    ATyp(type);
    gEngine.config.EngineType = type;
    FillRing();
    AExport(path_.c_str(), 1000000);
    AppendExportRegion(0, 18900);
    AppendExportRegion(18900, 37800);
    EXPECT_TRUE(ExportWorkRemains() || gEngine.transport.Running == 0);
    AExport("", 0);
    std::vector<uint8_t> b = qpz::test::ReadBytes(path_);
    ASSERT_EQ(b.size(), 44u + 37800u) << "type " << type;
    ExpectHeader(b, 37800);
  }
}

TEST_F(MixExportFile, SecondBeginFinishesTheFirstFileAsAValidWav) {
  FillRing();
  AExport(path_.c_str(), 1000000);
  AppendExportRegion(0, 18900);
  const std::string second = path_ + ".2.wav";
  AExport(second.c_str(), 500000);
  AppendExportRegion(0, 18900);
  AppendExportRegion(18900, 37800);
  AExport("", 0);
  const std::vector<uint8_t> a = qpz::test::ReadBytes(path_);
  ASSERT_EQ(a.size(), 44u + 18900u);
  ExpectHeader(a, 18900);
  const std::vector<uint8_t> b = qpz::test::ReadBytes(second);
  ASSERT_EQ(b.size(), 44u + 37800u);
  ExpectHeader(b, 37800);
}

TEST_F(MixExportFile, NameLongerThanTheFieldCreatesNoFile) {
  // Cut to the field, the name would be another file: the one at the cut.
  std::string dir = qpz::test::TempDir("export-long");
  while (dir.size() + 200 < kExportNameMax - 100) dir += std::string(199, 'd') + "/";
  std::filesystem::create_directories(dir);
  const std::string cut = dir + std::string(kExportNameMax - 1 - dir.size(), 'n');
  const std::string name = cut + "-and-more.wav";
  EXPECT_EQ(AExport(name.c_str(), 100000), gEngine.StatusWord);
  EXPECT_EQ(gEngine.CaptureMode, 1);
  AppendExportRegion(0, 18900);
  EXPECT_EQ(gEngine.exporting.ExportByteCount, 0);
  AExport("", 0);
  std::error_code missing;
  EXPECT_FALSE(std::filesystem::exists(cut, missing));
  EXPECT_EQ(gEngine.CaptureMode, 0);
}

// The worker runs back to back only while the export can move on: not with
// the mix step off, nor once the file has stopped taking the audio.
TEST_F(MixExportFile, BackToBackPassesOnlyWhileTheExportMovesOn) {
  const struct {
    bool fileMade;
    int32_t mixSwitch;
    bool remains;
  } cases[] = {{true, 1, true}, {true, 0, false}, {false, 1, false}};
  for (const auto& c : cases) {
    const std::string path = c.fileMade ? path_ : path_ + ".missing/mix.wav";
    AExport(path.c_str(), 1000000);
    gEngine.params.ParamTable[50] = c.mixSwitch;
    gEngine.transport.Running = 1;
    // One step is mixed; the drum bus step appends it (or fails to) and moves on.
    AppendExportRegion(0, 18900);
    gEngine.transport.DrumRenderPos = 18900;
    EXPECT_EQ(ExportWorkRemains(), c.remains) << c.fileMade << " " << c.mixSwitch;
    gEngine.transport.Running = 0;
    AExport("", 0);
  }
}

// The export clock reaches the length's time only once the file holds the
// whole length, so a host that waits for it and then finishes loses nothing.
TEST_F(MixExportFile, ClockReachesTheLengthOnlyWithTheWholeLengthWritten) {
  FillRing();
  const int32_t step = gEngine.grid.StepBytes;
  const int32_t length = 42 * step + 400;  // 42 steps are exactly 900 x 882 bytes
  const int32_t endMs = length / 882 * 5;
  AExport(path_.c_str(), length);
  auto stepTo = [&](int32_t pos) {  // the drum bus step, then the mix step's clock
    AppendExportRegion(pos - step, pos);
    gEngine.transport.DrumRenderPos = pos;
    gEngine.transport.PlayMs = pos / 882 * 5;
  };
  for (int32_t pos = step; pos <= 42 * step; pos += step) stepTo(pos);
  EXPECT_EQ(gEngine.transport.PlayMs, endMs);
  EXPECT_LT(AGetTime(1), endMs);
  stepTo(43 * step);
  EXPECT_EQ(gEngine.exporting.ExportByteCount, length);
  EXPECT_EQ(AGetTime(1), 43 * step / 882 * 5);
  AExport("", 0);
  EXPECT_EQ(qpz::test::ReadBytes(path_).size(), 44u + length);
}

TEST_F(MixExportFile, FinishWhileNotExportingOnlyClearsCaptureMode) {
  gEngine.CaptureMode = 2;
  EXPECT_EQ(AExport(path_.c_str(), 0), gEngine.StatusWord);
  EXPECT_EQ(gEngine.CaptureMode, 0);
  EXPECT_FALSE(qpz::test::ReadBytes(path_).size() > 0);
  // Appending outside an export writes nothing.
  const int32_t count = gEngine.exporting.ExportByteCount;
  AppendExportRegion(count, count + 1000);
  EXPECT_EQ(gEngine.exporting.ExportByteCount, count);
  EXPECT_EQ(ABilder(1, 2, 3, 4, 5, 6, 7), 0);
  EXPECT_EQ(ABildpos(9), 0);
}

TEST(MixExportNotReady, ReturnsTheStatusWordAndDoesNothing) {
  AEnd();
  const std::string path = qpz::test::TempDir("export-nr") + "none.wav";
  EXPECT_EQ(AExport(path.c_str(), 1000), gEngine.StatusWord);
  EXPECT_TRUE(qpz::test::ReadBytes(path).empty());
  EXPECT_EQ(gEngine.CaptureMode, 0);
}

}  // namespace

namespace {

// AEnd after the worker has ended (AExit) still closes the tracks' files and
// leaves the export as a valid WAV of what it holds.
TEST(MixExportEnd, EndAfterExitClosesFilesAndFinishesTheExport) {
  const std::string dir = qpz::test::TempDir("export-end");
  qpz::test::WriteWav(dir + "a.wav", 44100, 1, 16, std::vector<int16_t>(44100 * 20, 1000));
  const int before = qpz::test::OpenDescriptors();
  ASSERT_EQ(AInit(0) & 0x01, 0);
  for (int t = 0; t < 4; ++t) PPlay((dir + "a.wav").c_str(), t, 0, 0, 0, 256);
  AExport((dir + "mix.wav").c_str(), 176400 * 20);
  AStart(176400 * 20);  // the requests start and their files open; nothing mixes
  ASSERT_EQ(gEngine.transport.Running, 1);
  AExit();
  AEnd();
  EXPECT_EQ(qpz::test::OpenDescriptors(), before);
  const std::vector<uint8_t> b = qpz::test::ReadBytes(dir + "mix.wav");
  ASSERT_GE(b.size(), 44u);
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
}

}  // namespace

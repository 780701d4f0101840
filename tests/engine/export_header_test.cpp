/*
 * Writes small WAV files with the engine's own header writer and checks them field by field and
 * with outside readers. WriteEngineFile lends its file, capture mode and byte count to
 * WriteWavHeader through gEngine, writes header, data and header again, and then puts the engine's
 * fields back. One test reads the header fields at their fixed offsets; the other compares what
 * soxi and sndfile-info report.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/mix_export.h"
#include "platform/files.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz {
namespace {

// Joins stderr to the output, so that a tool's warning breaks the exact comparisons below.
std::string RunTool(const std::string& command) { return test::RunCommand(command + " 2>&1").out; }

// Writes a file the way the engine's writers do: a provisional header, the
// data, then the header again at the start with the final size.
void WriteEngineFile(const std::string& path, int16_t captureMode, int32_t dataBytes) {
  // Creating the file afresh matters where a path is reused: 4000 bytes written after 88200 would
  // otherwise keep the old tail.
  plat::FileHandle f = plat::FileOpen(path.c_str(), plat::kAccessReadWrite, plat::kShareNone, plat::Creation::kCreateAlways);
  // Fails before any engine field is changed, so this early return has nothing to restore.
  ASSERT_TRUE(plat::IsFile(f));
  const int16_t savedMode = gEngine.CaptureMode;
  const intptr_t savedFile = gEngine.exporting.RenderFile;
  const int32_t savedBytes = gEngine.exporting.RenderBytes;
  gEngine.CaptureMode = captureMode;
  gEngine.exporting.RenderFile = f;
  gEngine.exporting.RenderBytes = 0;
  // Takes up the first 44 bytes, so that the data lands behind them.
  WriteWavHeader();
  std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  if (dataBytes) plat::FileWrite(f, data.data(), dataBytes);
  // Without the seek the second header would follow the data, and the file would be 88 bytes
  // longer than its data instead of 44.
  plat::FileSeek(f, 0, plat::SeekFrom::kBegin);
  gEngine.exporting.RenderBytes = dataBytes;
  WriteWavHeader();
  plat::FileClose(f);
  gEngine.CaptureMode = savedMode;
  gEngine.exporting.RenderFile = savedFile;
  gEngine.exporting.RenderBytes = savedBytes;
}

TEST(WavWriter, HeaderFieldsByCaptureMode) {
  const std::string dir = test::TempDir("wav-writer");
  // Mode 2 must give one channel, modes 0 and 1 two; a data size of 0 leaves the header alone in
  // the file.
  struct Case { int16_t mode; int32_t dataBytes; uint16_t channels; } cases[] = {
      {0, 88200, 2}, {1, 4000, 2}, {2, 88200, 1}, {2, 0, 1}, {0, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("capture mode " + std::to_string(c.mode) + ", " + std::to_string(c.dataBytes) + " bytes");
    const std::string path = dir + "w.wav";
    WriteEngineFile(path, c.mode, c.dataBytes);
    const std::vector<uint8_t> b = test::ReadBytes(path);
    ASSERT_EQ(b.size(), 44u + static_cast<size_t>(c.dataBytes));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(test::Le32(b, 4), static_cast<uint32_t>(c.dataBytes) + 36);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(test::Le32(b, 16), 16u);
    EXPECT_EQ(test::Le16(b, 20), 1);
    EXPECT_EQ(test::Le16(b, 22), c.channels);
    EXPECT_EQ(test::Le32(b, 24), 44100u);
    // 176400 bytes a second for two channels, 88200 for one.
    EXPECT_EQ(test::Le32(b, 28), 44100u * 2 * c.channels);
    EXPECT_EQ(test::Le16(b, 32), 2 * c.channels);
    EXPECT_EQ(test::Le16(b, 34), 16);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    EXPECT_EQ(test::Le32(b, 40), static_cast<uint32_t>(c.dataBytes));
  }
}

TEST(WavWriter, RealReadersAcceptTheFiles) {
  QPZ_NEEDS_POSIX("soxi and sndfile-info through the shell");
  const std::string dir = test::TempDir("wav-writer-readers");
  // The frames are dataBytes / (2 * channels): 17640 / 4 = 4410 and 8820 / 2 = 4410.
  struct Case { int16_t mode; int32_t dataBytes; int channels; long frames; } cases[] = {
      {0, 88200, 2, 22050}, {1, 17640, 2, 4410}, {2, 88200, 1, 44100}, {2, 8820, 1, 4410},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("capture mode " + std::to_string(c.mode));
    const std::string path = dir + "r" + std::to_string(c.mode) + ".wav";
    WriteEngineFile(path, c.mode, c.dataBytes);
    EXPECT_EQ(RunTool("soxi -c " + path), std::to_string(c.channels) + "\n");
    EXPECT_EQ(RunTool("soxi -r " + path), "44100\n");
    EXPECT_EQ(RunTool("soxi -b " + path), "16\n");
    EXPECT_EQ(RunTool("soxi -s " + path), std::to_string(c.frames) + "\n");
    const std::string info = RunTool("sndfile-info " + path);
    EXPECT_NE(info.find("Channels    : " + std::to_string(c.channels)), std::string::npos) << info;
    EXPECT_NE(info.find("Frames      : " + std::to_string(c.frames)), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate : 44100"), std::string::npos) << info;
    // Matches both Error and error.
    EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  }
}

}  // namespace
}  // namespace qpz

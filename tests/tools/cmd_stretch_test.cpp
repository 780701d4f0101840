// The qpz stretch subcommand, run as a person would run it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;

using qpz::test::ToolRun;

// Runs the stretch subcommand on a half-second mono tone and judges it by exit status, stderr text
// and output file size. The fixture writes a fresh input before each test and removes the folder
// afterwards, so no test sees another's output. Sizes are exact: a 44-byte header plus the input's
// 44100 data bytes times the ratio.
ToolRun RunTool(const std::string& args, const std::string& dir) { return qpz::test::RunQpz("stretch " + args, dir); }

class CmdStretchTest : public ::testing::Test {
 protected:
  // Must stay declared before in_ and out_, whose initialisers read it; members are initialised in
  // declaration order.
  std::string dir_ = qpz::test::TempDir("cmd-stretch");
  std::string in_ = dir_ + "in.wav";
  std::string out_ = dir_ + "out.wav";
  void SetUp() override {
    // 22050 samples of 2 bytes give the 44100 data bytes that the expected sizes scale from.
    std::vector<int16_t> v(22050);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
    qpz::test::WriteWav(in_, 44100, 1, 16, v);
  }
  void TearDown() override { fs::remove_all(dir_); }
};

TEST_F(CmdStretchTest, StretchesAndDrawsNoProgressWhenStderrIsAFile) {
  const ToolRun r = RunTool(in_ + " " + out_ + " 2", dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  EXPECT_EQ(fs::file_size(out_), 44u + 88200u);
}

TEST_F(CmdStretchTest, DrawsTheProgressBarOnATerminal) {
  // script(1) gives the tool a terminal; its output is what the terminal got.
  if (!qpz::test::HaveCommand("script")) GTEST_SKIP() << "no script(1)";
  const std::string seen = dir_ + "terminal.txt";
  // With -e, script returns the tool's own exit status, so the status check below covers the
  // stretch itself; -q keeps script's own start and end messages out of the text searched.
  const std::string command = "script -qec '" + std::string(QPZ_TOOL_PATH) + " stretch " + in_ + " " + out_ +
                              " 1.5' /dev/null > " + seen + " 2>&1 < /dev/null";
  ASSERT_EQ(qpz::test::RunCommand(command).status, 0);
  const std::vector<uint8_t> bytes = qpz::test::ReadBytes(seen);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_NE(text.find("\rstretch [##############################] 100% done"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\033[K"), std::string::npos) << "the line is cleared at the end";
  // 44100 data bytes x 1.5 = 66150.
  EXPECT_EQ(fs::file_size(out_), 44u + 66150u);
}

TEST_F(CmdStretchTest, FixedRatioModeTakesASegmentFile) {
  qpz::test::WriteBytes(dir_ + "bass.seg", {0xE8, 0x03});
  const ToolRun r = RunTool(in_ + " " + out_ + " 0 --segments " + dir_ + "bass.seg", dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(fs::file_size(out_), 44u + 47040u);  // 44100 bytes x 16/15
}

// Status 1 marks a bad command line, 2 a file that cannot be read or created.
TEST_F(CmdStretchTest, UsageAndProcessingErrors) {
  struct Case {
    std::string args;
    int status;
    const char* message;
  } cases[] = {
      {"", 1, "expected IN.wav OUT.wav RATIO"},
      {in_ + " " + out_, 1, "expected IN.wav OUT.wav RATIO"},
      {in_ + " " + out_ + " fast", 1, "RATIO must be a number"},
      {in_ + " " + out_ + " 1.5x", 1, "RATIO must be a number"},
      {in_ + " " + out_ + " 1.5 --segments", 1, "--segments needs a file name"},
      {in_ + " " + out_ + " 1.5 --segments a.seg", 1, "only with a RATIO of 0.1 or below"},
      {in_ + " " + out_ + " 1.5 --fast", 1, "unknown option"},
      {dir_ + "missing.wav " + out_ + " 1.5", 2, "missing.wav': no such file"},
      {in_ + " " + dir_ + "no/such/dir/out.wav 1.5", 2, "out.wav: cannot create it: no such folder"},
  };
  for (const Case& c : cases) {
    const ToolRun r = RunTool(c.args, dir_);
    EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
  // Checked once after the loop: a single case that left an output behind would fail it.
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(CmdStretchTest, StereoInputIsAProcessingError) {
  // Replaces the mono input from SetUp; 8000 interleaved values are 4000 stereo frames.
  qpz::test::WriteWav(in_, 44100, 2, 16, std::vector<int16_t>(8000, 100));
  const ToolRun r = RunTool(in_ + " " + out_ + " 1.5", dir_);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("16-bit mono"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace

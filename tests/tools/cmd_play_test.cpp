// qpz play, run as a person would run it.
#include <gtest/gtest.h>

#include <cmath>

#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

using qpz::test::RunQpz;

class CmdPlayTest : public ::testing::Test {
 protected:
  std::string dir_ = qpz::test::TempDir("cmd-play");
  std::string in_ = dir_ + "in.wav";
  void SetUp() override {
    std::vector<int16_t> v(2 * 13230);  // 0.3 s of stereo
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i / 2) * 0.05));
    qpz::test::WriteWav(in_, 44100, 2, 16, v);
  }
};

TEST_F(CmdPlayTest, UsageErrors) {
  const char* cases[] = {"play", "play --loud x.wav", "play a.wav b.wav", "play --audio"};
  for (const char* c : cases) EXPECT_EQ(RunQpz(c, dir_).status, 1) << c;
  EXPECT_EQ(RunQpz("play --help", dir_).status, 0);
}

TEST_F(CmdPlayTest, RefusesWhatItCannotPlay) {
  qpz::test::WriteBytes(dir_ + "junk.wav", {1, 2, 3, 4, 5, 6, 7, 8});
  const qpz::test::ToolRun r = RunQpz("play " + dir_ + "junk.wav", dir_);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot play"), std::string::npos) << r.err;
  QPZ_NEEDS_SOFT_SOUND();  // the --audio sinks
  const qpz::test::ToolRun none = RunQpz("play --audio none " + in_, dir_);
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no sound output"), std::string::npos) << none.err;
}

TEST_F(CmdPlayTest, PlaysTheFileToTheSoundDevice) {
  QPZ_NEEDS_SOFT_SOUND();  // QPZ_AUDIO / --audio sinks, QPZ_AUDIO_IN
  const std::string heard = dir_ + "heard.wav";
  const qpz::test::ToolRun r = RunQpz("play --audio wav:" + heard + " " + in_, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  // No time display when stderr is a file; the time played at the end, as
  // for songs.
  EXPECT_EQ(r.err, "qpz: played 0:00.3\n");
  const std::vector<int16_t> s = qpz::test::ReadWavSamples16(heard);
  size_t loud = 0;
  for (int16_t v : s) loud += std::abs(v) > 1000;
  EXPECT_GT(loud, 13230u);  // most of the 0.3 s was heard
}

TEST_F(CmdPlayTest, QpzAudioChoosesTheSinkForWavAndCompressedFiles) {
  QPZ_NEEDS_SOFT_SOUND();  // QPZ_AUDIO / --audio sinks, QPZ_AUDIO_IN
  std::vector<int16_t> mono(13230);  // 0.3 s
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(8000 * std::sin(static_cast<double>(i) * 0.05));
  qpz::test::WriteWav(dir_ + "mono.wav", 44100, 1, 16, mono);
  ASSERT_EQ(RunQpz("convert mono.wav mono.qpz", dir_).status, 0);
  for (const char* file : {"mono.wav", "mono.qpz"}) {
    const std::string heard = dir_ + "heard-" + file + ".wav";
    const qpz::test::ToolRun r = RunQpz(std::string("play ") + file, dir_, "QPZ_AUDIO=wav:" + heard);
    ASSERT_EQ(r.status, 0) << file << ": " << r.err;
    const std::vector<int16_t> s = qpz::test::ReadWavSamples16(heard);
    size_t loud = 0;
    for (int16_t v : s) loud += std::abs(v) > 1000;
    EXPECT_GT(loud, 13230u) << file;  // both channels of most of the 0.3 s
  }
}

TEST_F(CmdPlayTest, InterruptStopsCleanly) {
  QPZ_NEEDS_POSIX("signals sent to qpz (a shell script, timeout -s)");
  std::vector<int16_t> v(2 * 44100 * 20, 3000);  // 20 s
  qpz::test::WriteWav(in_, 44100, 2, 16, v);
  const std::string heard = dir_ + "heard.wav";
  // The interrupt comes 0.5 s after the start; playing would take 20 s.
  const qpz::test::ToolRun r =
      RunQpz("play --audio wav:" + heard + " " + in_, dir_, "timeout --preserve-status -s INT 0.5 ");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> file = qpz::test::ReadBytes(heard);
  ASSERT_GE(file.size(), 44u);
  EXPECT_EQ(qpz::test::Le32(file, 40), file.size() - 44);  // the engine ended and closed the device
  EXPECT_LT(file.size(), 44u + 176400u * 5);
}

}  // namespace

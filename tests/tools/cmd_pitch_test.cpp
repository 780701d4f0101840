// The qpz pitch subcommand, run as a person would run it: the exact mode
// moves a steady tone by the semitones asked and keeps its length, --grains
// goes through the engine's shifter, --stretch changes the length instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "output/sound_fixtures.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;

using Result = qpz::test::ToolRun;

class CmdPitchTest : public ::testing::Test {
 protected:
  std::string dir_ = qpz::test::TempDir("cmd-pitch");
  std::string in_ = dir_ + "in.wav";
  std::string out_ = dir_ + "out.wav";
  void TearDown() override { fs::remove_all(dir_); }

  void Tone(double hz, int samples) {
    std::vector<int16_t> v(samples);
    for (int i = 0; i < samples; ++i) v[i] = static_cast<int16_t>(std::lround(10000 * std::sin(2 * M_PI * hz * i / 44100.0)));
    qpz::test::WriteWav(in_, 44100, 1, 16, v);
  }
  Result Run(const std::string& args, const std::string& prefix = "") {
    return qpz::test::RunQpz("pitch " + args, dir_, prefix);
  }
  static double Peak(const std::vector<int16_t>& v, double lo, double hi) {
    return qpz::test::PeakFrequency(v, v.size() / 4, v.size() / 2, lo, hi);
  }
};

TEST_F(CmdPitchTest, ExactModeMovesAToneByTheSemitonesAndKeepsTheLength) {
  struct Case {
    double f0, semitones;
  };
  const Case cases[] = {{440, 12}, {220, 7}, {1000, -5}, {110, 12}};
  for (const Case& c : cases) {
    Tone(c.f0, 88200);
    const Result r = Run(in_ + " " + out_ + " " + std::to_string(c.semitones));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<int16_t> out = qpz::test::ReadWavSamples16(out_);
    EXPECT_EQ(out.size(), 88200u) << "the length is kept";
    const double want = c.f0 * std::pow(2.0, c.semitones / 12.0);
    EXPECT_NEAR(Peak(out, want * 0.95, want * 1.05), want, want * 0.002) << c.f0 << " Hz + " << c.semitones;
  }
}

TEST_F(CmdPitchTest, GrainsLandOnTheCombLineAndStretchChangesTheLength) {
  Tone(440, 88200);
  Result r = Run(in_ + " " + out_ + " 12 --grains");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<int16_t> out = qpz::test::ReadWavSamples16(out_);
  EXPECT_EQ(out.size(), 88200u);
  EXPECT_NEAR(Peak(out, 840, 920), 889.5, 1.0) << "the grain comb line near 880 Hz";
  r = Run(in_ + " " + out_ + " 12 --grains --stretch");
  ASSERT_EQ(r.status, 0) << r.err;
  out = qpz::test::ReadWavSamples16(out_);
  EXPECT_EQ(out.size(), 176400u) << "twice as long";
  // At the same pitch, on the comb line: hop 883, spacing 1766 give
  // c = 440 x (883 - 1766) / 44100 and 440 + (c - round(c)) x 44100 / 1766.
  const double c = 440.0 * (883 - 1766) / 44100.0;
  EXPECT_NEAR(Peak(out, 420, 470), 440.0 + (c - std::round(c)) * 44100.0 / 1766, 0.5);
}

// The engine renders into the output's temporary file; a folder whose name
// is too long for the engine's file names gives the same file, and either
// way nothing is left beside the output.
TEST_F(CmdPitchTest, GrainsGiveTheSameFileInAFolderWithALongName) {
  Tone(1000, 30000);
  Result r = Run(in_ + " " + out_ + " 5 --grains");
  ASSERT_EQ(r.status, 0) << r.err;
  QPZ_NEEDS_POSIX("paths longer than Windows' 260 characters (MAX_PATH)");
  const std::string deep = dir_ + std::string(230, 'd') + "/";
  fs::create_directories(deep);
  const std::string longOut = deep + "out.wav";
  r = Run(in_ + " " + longOut + " 5 --grains");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<uint8_t> near = qpz::test::ReadBytes(out_);
  ASSERT_EQ(near.size(), 44u + 2 * 30000);
  EXPECT_EQ(qpz::test::ReadBytes(longOut), near);
  EXPECT_EQ(std::distance(fs::directory_iterator(deep), fs::directory_iterator()), 1) << "no temporary file left";
  // The header states the samples kept, not the render's padded length.
  EXPECT_EQ(qpz::test::ReadWavSamples16(out_).size(), 30000u);
}

// The samples are read from where the header rules find them: a chunk
// before the data and bytes after it change nothing, in either mode.
TEST_F(CmdPitchTest, ReadsTheSamplesWhereTheHeaderPutsThem) {
  const std::vector<int16_t> samples = qpz::test::Noise(40001, 7, 20000);
  const std::vector<uint8_t> plain = qpz::test::MakeWav(44100, 1, 16, samples);
  std::vector<uint8_t> chunked(plain.begin(), plain.begin() + 36);
  const uint8_t list[] = {'L', 'I', 'S', 'T', 6, 0, 0, 0, 'I', 'N', 'F', 'O', 1, 2};
  chunked.insert(chunked.end(), std::begin(list), std::end(list));
  chunked.insert(chunked.end(), plain.begin() + 36, plain.end());
  const uint8_t junk[] = {'j', 'u', 'n', 'k', 2, 0, 0, 0, 9, 9};
  chunked.insert(chunked.end(), std::begin(junk), std::end(junk));
  const uint32_t riff = static_cast<uint32_t>(chunked.size() - 8);
  for (int i = 0; i < 4; ++i) chunked[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  const std::string chunkedIn = dir_ + "chunked.wav";
  qpz::test::WriteBytes(in_, plain);
  qpz::test::WriteBytes(chunkedIn, chunked);
  for (const char* mode : {" 12 --grains", " -5 --grains --stretch", " 7"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(Run(in_ + " " + out_ + mode).status, 0);
    const std::vector<uint8_t> want = qpz::test::ReadBytes(out_);
    ASSERT_EQ(Run(chunkedIn + " " + out_ + mode).status, 0);
    EXPECT_EQ(qpz::test::ReadBytes(out_), want);
  }
}

// The grains render every part of the input: a click anywhere, in the
// first, a middle or the last samples, changes the output near it and
// nothing long before it.
TEST_F(CmdPitchTest, GrainsRenderEveryPartOfTheInput) {
  constexpr int kLength = 70001;
  Tone(440, kLength);
  const std::vector<int16_t> tone = qpz::test::ReadWavSamples16(in_);
  ASSERT_EQ(Run(in_ + " " + out_ + " 12 --grains").status, 0);
  const std::vector<int16_t> quiet = qpz::test::ReadWavSamples16(out_);
  ASSERT_EQ(quiet.size(), static_cast<size_t>(kLength));
  for (int at : {30, 32767, 32768, 65536, kLength - 1}) {
    SCOPED_TRACE(at);
    std::vector<int16_t> clicked = tone;
    for (int i = std::max(0, at - 20); i <= at; ++i) clicked[i] = 30000;
    qpz::test::WriteWav(in_, 44100, 1, 16, clicked);
    ASSERT_EQ(Run(in_ + " " + out_ + " 12 --grains").status, 0);
    const std::vector<int16_t> out = qpz::test::ReadWavSamples16(out_);
    ASSERT_EQ(out.size(), quiet.size());
    const int from = std::max(0, at - 8000);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + from, quiet.begin())) << "nothing changes long before";
    EXPECT_FALSE(std::equal(out.begin() + from, out.end(), quiet.begin() + from)) << "the click is heard";
  }
}

// The engine's temporary names are fixed: each run keeps them in a folder of
// its own, never in the user's runtime folder that every engine of the user
// would share (two runs at once rendered each other's sound there).
TEST_F(CmdPitchTest, GrainsKeepTheEnginesFilesOutOfTheSharedRuntimeFolder) {
  QPZ_NEEDS_POSIX("XDG_RUNTIME_DIR");
  Tone(440, 30000);
  const std::string runtime = dir_ + "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const Result r = Run(in_ + " " + out_ + " 12 --grains", "XDG_RUNTIME_DIR='" + runtime + "' ");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qpz::test::ReadWavSamples16(out_).size(), 30000u);
  EXPECT_TRUE(fs::is_empty(runtime)) << "the engine's folder was made in the shared runtime folder";
}

TEST_F(CmdPitchTest, RefusesBadArguments) {
  Tone(440, 4410);
  const char* bad[] = {"12", "x.wav y.wav 12", "IN OUT abc", "IN OUT 30", "IN OUT 12 --fast"};
  for (const char* b : bad) {
    std::string args = b;
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"IN", in_}, {"OUT", out_}}) {
      const size_t at = args.find(from);
      if (at != std::string::npos) args.replace(at, from.size(), to);
    }
    const Result r = Run(args);
    EXPECT_NE(r.status, 0) << b;
    EXPECT_FALSE(r.err.empty()) << b;
  }
  EXPECT_FALSE(fs::exists(out_));
}

}  // namespace

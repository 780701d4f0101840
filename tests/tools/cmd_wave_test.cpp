// qpz wave: one line per column with its minimum and maximum; the usage and
// file errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

using qpz::test::RunQpz;
using qpz::test::ToolRun;

TEST(QpzWave, PrintsEachColumnsMinimumAndMaximum) {
  const std::string dir = qpz::test::TempDir("cli-wave");
  // A 44-byte WAV header and 46 samples: the overview skips 90 bytes, so the
  // first 23 samples count as header; 24 sample values of data follow.
  std::vector<int16_t> samples(70, 0);
  for (size_t i = 23; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i % 2 ? -1 : 1) * int(i * 100));
  qpz::test::WriteWav(dir + "w.wav", 44100, 1, 16, samples);
  const ToolRun r = RunQpz("wave w.wav --columns 2", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // (140 - 46) / 2 = 47 data bytes a column, 46 when made even: 23 samples.
  // Column 0: samples 23..45, column 1: 46..68.
  auto lo = [&](size_t a, size_t b) {
    int v = 32760;
    for (size_t i = a; i < b; ++i) v = std::min<int>(v, samples[i]);
    return v;
  };
  auto hi = [&](size_t a, size_t b) {
    int v = -32760;
    for (size_t i = a; i < b; ++i) v = std::max<int>(v, samples[i]);
    return v;
  };
  const std::string want = "0 " + std::to_string(lo(23, 46)) + " " + std::to_string(hi(23, 46)) + "\n1 " +
                           std::to_string(lo(46, 69)) + " " + std::to_string(hi(46, 69)) + "\n";
  EXPECT_EQ(r.out, want);
  EXPECT_EQ(r.err, "");
  // The default gives 64 lines; a file of no data gives empty columns.
  const std::string lines = RunQpz("wave w.wav", dir).out;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 64);
  qpz::test::WriteBytes(dir + "tiny.raw", std::vector<uint8_t>(10, 1));
  EXPECT_EQ(RunQpz("wave tiny.raw --columns=1", dir).out, "0 32760 -32760\n");
}

TEST(QpzWave, UsageAndFileErrors) {
  const std::string dir = qpz::test::TempDir("cli-wave");
  for (const char* args : {"wave", "wave a b", "wave a --columns", "wave a --columns 0", "wave a --columns x",
                           "wave a --columns 1000001", "wave a --wide"}) {
    const ToolRun r = RunQpz(args, dir);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("Try 'qpz wave --help'."), std::string::npos) << args << ": " << r.err;
    EXPECT_EQ(r.out, "") << args;
  }
  const ToolRun missing = RunQpz("wave none.wav", dir);
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("qpz: cannot read 'none.wav'", 0), 0u) << missing.err;
  EXPECT_EQ(missing.out, "");
}

}  // namespace

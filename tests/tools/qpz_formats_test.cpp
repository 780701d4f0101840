// The sample-file subcommands of qpz, run as a user runs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/code_stream.h"
#include "support/sample_image.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

// The exit status and standard output of one run. Error text is dropped here, so these tests tell
// refusals apart by status alone.
struct Result {
  int status;
  std::string out;  // stdout only
};

// Each run starts in a temp folder of its own name, not in the test's folder, so callers put `dir`
// in front of every file they pass.
Result Qpz(const std::string& args) {
  const qpz::test::ToolRun r = qpz::test::RunQpz(args, qpz::test::TempDir("qpz-formats-run"));
  return {r.status, r.out};
}

// A repeatable sawtooth between -2000 and 1999. The cast covers only the remainder, so the
// subtraction is done in signed int and can go below zero: i = 0 gives -2000, and i = 109 gives
// 4033 % 4000 - 2000 = -1967.
std::vector<int16_t> Wave(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>((i * 37) % 4000) - 2000;
  return s;
}

TEST(QpzFormats, InfoDescribesBothKinds) {
  const std::string dir = qpz::test::TempDir("qpz-info");
  qpz::test::WriteWav(dir + "a.wav", 22050, 1, 8, Wave(22050));
  Result r = Qpz("info " + dir + "a.wav");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("kind:          wav\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rate:          22050 Hz\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("channels:      1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("bits:          8\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("data bytes:    22050 (at offset 44)\n"), std::string::npos) << r.out;
  // Time-line bytes are counted at 44100 frames of 4 bytes a second, whatever the file holds:
  // 22050 samples at 22050 Hz last 1 s, hence 176400, though the data is only 22050 bytes.
  EXPECT_NE(r.out.find("duration:      1.000 s (176400 time-line bytes)\n"), std::string::npos) << r.out;

  // The length must come from the stated 4410 samples, not from the 300 payload bytes: 4410 x 4 =
  // 17640 time-line bytes, 0.1 s.
  qpz::test::WriteBytes(dir + "b.smp", qpz::test::MakeCompressedImage("b.smp", 4410, 0, std::vector<uint8_t>(300, 0)));
  r = Qpz("info " + dir + "b.smp");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("kind:          compressed\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("samples:       4410\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rate code:     84 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("text:          b.smp\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("duration:      0.100 s (17640 time-line bytes)\n"), std::string::npos) << r.out;

  // Status 2 means a file that cannot be used, 1 a wrong command line, and 0 covers a request for
  // help.
  qpz::test::WriteBytes(dir + "c.txt", std::vector<uint8_t>(100, 'c'));
  EXPECT_EQ(Qpz("info " + dir + "c.txt").status, 2);
  EXPECT_EQ(Qpz("info " + dir + "missing").status, 2);
  EXPECT_EQ(Qpz("info").status, 1);
  EXPECT_EQ(Qpz("info --frobnicate x").status, 1);
  EXPECT_EQ(Qpz("info --help").status, 0);
}

TEST(QpzFormats, ConvertThenDecodeRoundTrips) {
  const std::string dir = qpz::test::TempDir("qpz-convert");
  const std::vector<int16_t> source = Wave(10001);
  qpz::test::WriteWav(dir + "in.wav", 44100, 1, 16, source);
  Result r = Qpz("convert " + dir + "in.wav " + dir + "out.smp");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("10001 samples"), std::string::npos) << r.out;
  const std::vector<uint8_t> image = qpz::test::ReadBytes(dir + "out.smp");
  // Stops the test here if the output is missing or tiny, since the next line reads its first four
  // bytes.
  ASSERT_GT(image.size(), 12u);
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "tQpZ");

  r = Qpz("decode " + dir + "out.smp " + dir + "back.wav");
  EXPECT_EQ(r.status, 0);
  std::vector<int16_t> expected;
  // Decoding the same image in-process gives the exact samples the tool must write; the lossy
  // coding rules out an exact comparison with the source.
  ASSERT_TRUE(qpz::DecodeCompressedImage(image.data(), image.size(), expected));
  const std::vector<uint8_t> wav = qpz::test::ReadBytes(dir + "back.wav");
  // A 44-byte header, then 2 bytes for each mono sample. The header fields read below sit at 22
  // (channels), 24 (rate) and 40 (data size).
  ASSERT_EQ(wav.size(), 44 + 2 * expected.size());
  EXPECT_EQ(qpz::test::Le16(wav, 22), 1);
  EXPECT_EQ(qpz::test::Le32(wav, 24), 44100u);
  EXPECT_EQ(qpz::test::Le32(wav, 40), 2 * expected.size());
  EXPECT_EQ(qpz::test::ReadWavSamples16(dir + "back.wav"), expected);
  // Close to the source: the coded value domain halves the resolution.
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(expected[i], source[i], 64) << i;
}

TEST(QpzFormats, RefusalsAndUsage) {
  const std::string dir = qpz::test::TempDir("qpz-refuse");
  qpz::test::WavLayout notPcm;
  // Tag 3 is floating point in the WAV format, where 1 is PCM, so `convert` has to refuse the file
  // although its layout is a WAV's.
  notPcm.formatTag = 3;
  notPcm.dataBytes = 3000;
  qpz::test::WriteBytes(dir + "float.wav", qpz::test::MakeWavImage(notPcm));
  qpz::test::WriteBytes(dir + "c.smp", qpz::test::MakeCompressedImage("c", 10, 0, std::vector<uint8_t>(100, 0)));
  qpz::test::WriteWav(dir + "ok.wav", 44100, 1, 16, Wave(500));
  struct Case { std::string args; int status; } cases[] = {
      {"convert " + dir + "float.wav " + dir + "x.smp", 2},
      {"convert " + dir + "c.smp " + dir + "x.smp", 2},
      {"convert " + dir + "missing.wav " + dir + "x.smp", 2},
      {"convert " + dir + "ok.wav " + dir + "no-such-dir/x.smp", 2},
      {"convert " + dir + "ok.wav " + dir + std::string(300, 'n'), 1},
      {"convert " + dir + "ok.wav", 1},
      {"decode " + dir + "ok.wav " + dir + "x.wav", 2},
      {"decode " + dir + "c.smp " + dir + "no-such-dir/x.wav", 2},
      {"decode " + dir + "c.smp", 1},
      {"decode --help", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Qpz(c.args).status, c.status) << c.args;
  // Each refused run above that names one of these outputs must leave no data behind, so this
  // check has to follow the loop.
  EXPECT_TRUE(qpz::test::ReadBytes(dir + "x.smp").empty());
  EXPECT_TRUE(qpz::test::ReadBytes(dir + "x.wav").empty());
}

}  // namespace

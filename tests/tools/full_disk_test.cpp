// Commands on a full disk: a render whose export cannot be written whole says
// how far it came and why and fails; a decode that cannot write its output
// fails. Neither leaves a partial file, and an earlier output stays as it was.
// The full disk is a file size limit on a child process (no privilege needed),
// which the tool inherits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;
using qpz::test::ReadBytes;
using qpz::test::RunQpz;
using qpz::test::ToolRun;

bool Holds(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "failed: %s\n", what.c_str());
  return ok;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Whether `dir` holds a temporary file (a name that starts with a dot).
bool HasTemporaryFile(const std::string& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string()[0] == '.') return true;
  }
  return false;
}

std::vector<int16_t> Tone(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>((i % 100) * 80 - 4000);
  return v;
}

const std::vector<uint8_t> kEarlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};

TEST(QpzFullDisk, RenderSaysHowMuchWasWrittenAndWhy) {
  QPZ_NEEDS_POSIX("a limit on the size of the files a process writes (RLIMIT_FSIZE)");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = qpz::test::TempDir("render-fulldisk");
  qpz::test::WriteWav(dir + "tone.wav", 44100, 1, 16, Tone(88200));
  const std::string song = "sample t tone.wav\nplay t track 1 at 0s\n";
  qpz::test::WriteBytes(dir + "two.song", std::vector<uint8_t>(song.begin(), song.end()));
  struct Case {
    int64_t fileLimit;
    const char* written;  // what the message says was written
  } cases[] = {{44 + 100000, "100000 of 352800 bytes"}, {44 + 200002, "200000 of 352800 bytes"}};
  for (const Case& c : cases) {
    const std::string out = "mix" + std::to_string(c.fileLimit) + ".wav";
    qpz::test::WriteBytes(dir + out, kEarlier);
    EXPECT_EXIT(
        {
          if (!qpz::test::LimitFileSize(c.fileLimit)) std::_Exit(3);
          const ToolRun r = RunQpz("render two.song -o " + out, dir, "timeout 60");
          bool ok = Holds(r.status == 2, "exit status 2, not " + std::to_string(r.status));
          ok &= Holds(Contains(r.err, out + ": cannot write it: "), "the message names the file: " + r.err);
          ok &= Holds(Contains(r.err, c.written), "the message says how much was written: " + r.err);
          ok &= Holds(Contains(r.err, "file size limit"), "the message gives the reason: " + r.err);
          ok &= Holds(ReadBytes(dir + out) == kEarlier, "the earlier output stays");
          ok &= Holds(!HasTemporaryFile(dir), "no temporary file is left");
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.fileLimit << " bytes of file";
  }
  // With room, the same render writes the whole file.
  const ToolRun r = RunQpz("render two.song -o whole.wav", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir + "whole.wav").size(), 44u + 352800u);
}

TEST(QpzFullDisk, DecodeLeavesNoPartialOutput) {
  QPZ_NEEDS_POSIX("a limit on the size of the files a process writes (RLIMIT_FSIZE)");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = qpz::test::TempDir("decode-fulldisk");
  qpz::test::WriteWav(dir + "tone.wav", 44100, 1, 16, Tone(44100));
  ASSERT_EQ(RunQpz("convert tone.wav tone.qpz", dir).status, 0);
  const ToolRun whole = RunQpz("decode tone.qpz whole.wav", dir);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const int64_t size = static_cast<int64_t>(ReadBytes(dir + "whole.wav").size());
  ASSERT_GT(size, 44 + 80000);
  // Limits from a few bytes (room for the messages) to one byte short.
  for (int64_t limit : {int64_t{200}, int64_t{44 + 30001}, size - 1}) {
    qpz::test::WriteBytes(dir + "out.wav", kEarlier);
    EXPECT_EXIT(
        {
          if (!qpz::test::LimitFileSize(limit)) std::_Exit(3);
          const ToolRun r = RunQpz("decode tone.qpz out.wav", dir, "timeout 60");
          bool ok = Holds(r.status == 2, "exit status 2, not " + std::to_string(r.status));
          ok &= Holds(Contains(r.err, "cannot write 'out.wav'"), "the message names the file: " + r.err);
          ok &= Holds(ReadBytes(dir + "out.wav") == kEarlier, "the earlier output stays");
          ok &= Holds(!HasTemporaryFile(dir), "no temporary file is left");
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << limit << " bytes of file";
  }
}

}  // namespace

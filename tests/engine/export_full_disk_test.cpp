// The mix export on a full disk: a write that fails ends the export with a
// valid file of what was written, tells the host through the status word and
// lets the export clock reach the length, so that the host's wait ends.
// The full disk is a file size limit on a child process, which needs no
// privilege.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/expected_mix.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace qpz::test {
namespace {

constexpr int32_t kLength = 2 * 176400;  // two seconds of time line
constexpr int32_t kEndMs = kLength / 882 * 5;

// Reports a failed check of the child on stderr (the death test shows it).
bool Holds(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "failed: %s\n", what);
  return ok;
}

// The README's session, with the wait bounded: exports a tone on track 0
// into `out` and returns the finishing call's status word; `clockEnded`
// tells whether the clock reached the length's time.
int32_t ExportTone(const std::string& tone, const std::string& out, bool& clockEnded) {
  ATyp(200);
  ATyp(0);
  AInit(0);
  PPlay(tone.c_str(), 0, 0, 0, 0, 256);
  AExport(out.c_str(), kLength);
  AStart(kLength);
  RWaveParam(50, 1);
  for (int i = 0; i < 10000 && AGetTime(1) < kEndMs; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  clockEnded = AGetTime(1) >= kEndMs;
  const int32_t status = AExport("", 0);
  AEnd();
  return status;
}

TEST(ExportFullDisk, AFailedWriteEndsTheExportAndTheHostSeesWhy) {
  QPZ_NEEDS_POSIX("a limit on the size of the files a process writes (RLIMIT_FSIZE)");
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = TempDir("export-fulldisk");
  const std::string tone = dir + "tone.wav";
  WriteWav(tone, 44100, 1, 16, Tone(44100 * 3, 441, 6000));
  struct Case {
    int64_t fileLimit;     // bytes any file of the process may reach
    int32_t expectedData;  // whole frames of audio the export keeps
    bool fails;
  } cases[] = {
      {44, 0, true},                      // room for the header only
      {44 + 100001, 100000, true},        // a write cut within a frame
      {44 + 176400, 176400, true},        // half of the length
      {44 + kLength + 4096, kLength, false},  // room for all of it
  };
  for (const Case& c : cases) {
    const std::string out = dir + "mix" + std::to_string(c.fileLimit) + ".wav";
    EXPECT_EXIT(
        {
          if (!LimitFileSize(c.fileLimit)) std::_Exit(3);
          bool clockEnded = false;
          const int32_t status = ExportTone(tone, out, clockEnded);
          const std::vector<uint8_t> file = ReadBytes(out);
          bool ok = Holds(clockEnded, "the export clock reaches the length");
          ok &= Holds(((status & QPZ_STATUS_EXPORT_WRITE_FAILED) != 0) == c.fails,
                      "the finishing call's status word tells whether a write failed");
          ok &= Holds(file.size() == 44u + static_cast<size_t>(c.expectedData), "the file keeps the whole frames");
          ok &= Holds(file.size() >= 44 && Le32(file, 40) == static_cast<uint32_t>(c.expectedData) &&
                          Le32(file, 4) == static_cast<uint32_t>(c.expectedData) + 36,
                      "its header states what it holds");
          // The next export begins afresh: the bit goes.
          const std::string next = out + ".next.wav";
          AInit(0);
          ok &= Holds((AExport(next.c_str(), 4000) & QPZ_STATUS_EXPORT_WRITE_FAILED) == 0,
                      "the next export's begin clears the bit");
          AExport("", 0);
          AEnd();
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.fileLimit << " bytes of file";
  }
}

// A file that cannot be created is not reported (the status word stays as it
// was), but the clock does not wait for audio that has nowhere to go.
TEST(ExportFullDisk, AFileThatCannotBeCreatedDoesNotHoldTheClock) {
  const std::string dir = TempDir("export-nofile");
  const std::string tone = dir + "tone.wav";
  WriteWav(tone, 44100, 1, 16, Tone(44100, 441, 6000));
  const std::string out = dir + "no-such-folder/mix.wav";
  bool clockEnded = false;
  const int32_t status = ExportTone(tone, out, clockEnded);
  EXPECT_TRUE(clockEnded);
  EXPECT_EQ(status & QPZ_STATUS_EXPORT_WRITE_FAILED, 0);
  EXPECT_TRUE(ReadBytes(out).empty());
}

}  // namespace
}  // namespace qpz::test

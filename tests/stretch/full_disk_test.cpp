// The stretcher on a full disk: whatever file cannot get its space (the
// output or a scratch file), the call gives -1 and leaves only the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<int16_t> Tone(size_t n) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220.0 * i / 44100.0));
  return v;
}

// Files left in the folder, by name.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

struct DiskCase {
  float ratio;
  int64_t diskBytes;
  int32_t result;
};

// Stretches `samples` on a disk of each case's size, in a child process
// (the disk is a private mount); the call must give the case's result and
// leave the input and, on success, the output only.
void StretchOnSmallDisks(const std::string& name, const std::vector<int16_t>& samples,
                         const std::vector<DiskCase>& cases) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = qpz::test::TempDir(name);
  const std::string probe = dir + "probe/";
  fs::create_directories(probe);
  if (qpz::test::RunCommand("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + probe + "' 2>/dev/null").status != 0)
    GTEST_SKIP() << "no private mount for a small disk here";
  for (const DiskCase& c : cases) {
    const std::string disk = dir + "disk" + std::to_string(c.diskBytes) + "-" + std::to_string(c.ratio) + "/";
    fs::create_directories(disk);
    EXPECT_EXIT(
        {
          if (!qpz::test::MountSmallDisk(disk, c.diskBytes)) std::_Exit(3);
          qpz::test::WriteWav(disk + "in.wav", 44100, 1, 16, samples);
          const int32_t r = Stretcher((disk + "in.wav").c_str(), (disk + "out.wav").c_str(), c.ratio, "");
          const std::vector<std::string> left = Names(disk);
          const bool onlyInput = left.size() == 1 && left[0] == "in.wav";
          const bool ok = r == c.result && (r != 0 || left.size() == 2) && (r == 0 || onlyInput);
          if (!ok) {
            std::fprintf(stderr, "result %d, files:", r);
            for (const std::string& n : left) std::fprintf(stderr, " %s", n.c_str());
          }
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.diskBytes << " bytes of disk, ratio " << c.ratio;
  }
}

TEST(StretcherFullDisk, AFileWithoutSpaceGivesMinusOneAndLeavesOnlyTheInput) {
  // 2 s of mono input (176 KB). One file at a time beside it: the period
  // scratch (about 400 KB), then the envelopes (176 KB each), then the
  // output (265 KB at ratio 1.5, 705 KB at 4, 188 KB in the fixed mode,
  // which makes no scratch file). Each small disk runs out at one of them.
  StretchOnSmallDisks("fulldisk", Tone(88200),
                      {{1.5f, 300 * 1024, -1},
                       {1.5f, 500 * 1024, -1},
                       {4.0f, 850 * 1024, -1},
                       {0.0f, 300 * 1024, -1},
                       {1.5f, 4096 * 1024, 0},
                       {4.0f, 4096 * 1024, 0},
                       {0.0f, 4096 * 1024, 0}});
}

TEST(StretcherFullDisk, AnalysisOnTwoThreadsNeedsNoMoreRoomThanOnOne) {
  // 4 s of input (353 KB), analysed on two threads. The period scratch
  // (766 KB) fits beside the input, and so do the envelopes (353 KB each)
  // once it is gone, but not all three at once: the envelopes are then made
  // after the periods, as on one thread.
  StretchOnSmallDisks("fulldisk2", Tone(176400), {{1.5f, 1000 * 1024, -1}, {1.5f, 1300 * 1024, 0}});
}

TEST(StretcherFullDisk, TheOutputGetsTheRoomTheScratchFilesLeave) {
  // 4 s of input (353 KB), analysed on two threads, with room for all three
  // scratch files (1.4 MB) beside it, and for the output (561 KB with its
  // reserve) once they are gone, but not beside them: the scratch files,
  // closed on a helper thread, are closed before the output is made again.
  StretchOnSmallDisks("fulldisk3", Tone(176400), {{1.5f, 1900 * 1024, 0}, {1.5f, 2000 * 1024, 0}});
}

}  // namespace

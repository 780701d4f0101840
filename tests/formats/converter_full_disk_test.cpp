// The converter on a full disk: a compressed file that cannot be written
// whole is not left behind to pass for a whole one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

namespace {

TEST(ConverterFullDisk, ACutOffFileIsRemoved) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = qpz::test::TempDir("w2p-fulldisk");
  const std::string probe = dir + "probe/";
  std::filesystem::create_directories(probe);
  if (qpz::test::RunCommand("unshare -m sh -c 'mount -t tmpfs -o size=64k tmpfs " + probe + "' 2>/dev/null").status != 0)
    GTEST_SKIP() << "no private mount for a small disk here";
  // 3 s of a tone with noise: its compressed image is far above 64 KB.
  std::vector<int16_t> samples(132300);
  uint32_t seed = 7;
  for (size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    samples[i] = static_cast<int16_t>(6000 * std::sin(i * 0.05) + static_cast<int32_t>(seed >> 20) - 2048);
  }
  const std::string in = dir + "in.wav";
  qpz::test::WriteWav(in, 44100, 1, 16, samples);
  struct Case {
    int64_t diskBytes;
    bool written;
  } cases[] = {{16 * 1024, false}, {64 * 1024, false}, {4096 * 1024, true}};
  for (const Case& c : cases) {
    const std::string disk = dir + "disk" + std::to_string(c.diskBytes) + "/";
    std::filesystem::create_directories(disk);
    EXPECT_EXIT(
        {
          if (!qpz::test::MountSmallDisk(disk, c.diskBytes)) std::_Exit(3);
          const std::string out = disk + "out.qpz";
          const bool reported = W2P(in.c_str(), out.c_str()) == 1;
          const bool exists = std::filesystem::exists(out);
          const int32_t length = AWaveDauer(out.c_str());
          const bool ok = reported && exists == c.written && (c.written ? length == 132300 * 4 : length == 0);
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.diskBytes << " bytes of disk";
  }
}

}  // namespace

// Temporary file names, the relocation to a user directory and the budget.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/system.h"
#include "qpz32d5.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

std::string Name(int32_t kind) {
  char buf[220];
  std::memset(buf, 0x55, sizeof buf);
  EXPECT_EQ(AGetString(buf, kind), 0);
  return std::string(buf, strnlen(buf, sizeof buf));
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_ = qpz::test::TempDir("temp");
    qpz::test::SetEnv("TMPDIR", dir_);
  }
  void TearDown() override {
    AEnd();
    plat::SetFreeSpaceProvider(nullptr);
    qpz::test::UnsetEnv("TMPDIR");
  }
  std::string dir_;
};

TEST_F(TempFiles, NamesAndProbe) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(Name(0), dir_ + "qpz32pa.tmp");
  EXPECT_EQ(Name(1), dir_ + "qpz32pb.tmp");
  EXPECT_EQ(Name(20), dir_ + "qpz32p0.tmp");
  EXPECT_EQ(Name(2), dir_ + "qpz32pc.tmp");   // the click file
  EXPECT_EQ(Name(3), dir_ + "qpz32pd.tmp");   // first drum file
  EXPECT_EQ(Name(14), dir_ + "qpz32po.tmp");  // the effect renderer's source
  EXPECT_EQ(Name(18), dir_ + "qpz32ps.tmp");
  EXPECT_EQ(qpz::test::ReadBytes(dir_ + "qpz32pa.tmp").size(), 8u);
}

TEST_F(TempFiles, EndDeletesAllButTheHostsFile) {
  ASSERT_EQ(AInit(0) & 0x01, 0);
  for (int kind : {0, 1, 2, 20}) qpz::test::WriteBytes(Name(kind), {1, 2, 3});
  qpz::test::WriteBytes(dir_ + "qpz32pz.tmp", {1});
  AEnd();
  EXPECT_FALSE(plat::FileExists((dir_ + "qpz32pa.tmp").c_str()));
  EXPECT_FALSE(plat::FileExists((dir_ + "qpz32pb.tmp").c_str()));
  EXPECT_FALSE(plat::FileExists((dir_ + "qpz32pc.tmp").c_str()));
  EXPECT_FALSE(plat::FileExists((dir_ + "qpz32pz.tmp").c_str()));
  EXPECT_TRUE(plat::FileExists((dir_ + "qpz32p0.tmp").c_str()));
}

TEST_F(TempFiles, UnusableDirectoryFallsBackToFixedNames) {
  qpz::test::SetEnv("TMPDIR", "/proc/qpz-no-such-dir/");
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(Name(0), "/tmp/qpz32pa.tmp");
  EXPECT_EQ(Name(1), "/tmp/qpz32pb.tmp");
  EXPECT_EQ(Name(20), "/tmp/qpz32p0.tmp");
  // The family keeps the system directory.
  EXPECT_EQ(Name(3), "/proc/qpz-no-such-dir/qpz32pd.tmp");
}

TEST_F(TempFiles, NeverWritesMoreThan220Bytes) {
  std::string deep = dir_;
  while (deep.size() < 240) deep += "abcdefghij/";
  for (size_t p = dir_.size(); p < deep.size(); p = deep.find('/', p) + 1) plat::MakeDirectory(deep.substr(0, deep.find('/', p)).c_str());
  qpz::test::SetEnv("TMPDIR", deep);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  char buf[230];
  std::memset(buf, 0x55, sizeof buf);
  AGetString(buf, 0);
  EXPECT_EQ(buf[219], '\0');
  for (int i = 220; i < 230; ++i) EXPECT_EQ(static_cast<unsigned char>(buf[i]), 0x55) << i;
  EXPECT_EQ(std::string(buf), (deep + "qpz32pa.tmp").substr(0, 219));
}

struct Relocation {
  int64_t userFree, tempFree;
  bool moves;
  int32_t budgetMiB;
};

// The relocation is considered once per process, so every case runs in a
// fresh one. Free space comes through the platform seam: the user directory
// lies on one file system, the temporary directory on another.
TEST_F(TempFiles, RelocationRules) {
  const Relocation cases[] = {
      {40, 20, true, 35},    {30, 20, false, 15}, {100, 40, true, 95},  {100, 60, false, 55},
      {2000, 0, true, 1495}, {20, 5, false, -5},  {20, -1, false, 55}, {36, 25, true, 31},
  };
  const std::string user = dir_ + "user/";
  plat::MakeDirectory(user.c_str());
  for (const Relocation& c : cases) {
    EXPECT_EXIT(
        {
          plat::SetFreeSpaceProvider([&](int32_t, const std::string& path) -> int64_t {
            return path.rfind(user, 0) == 0 ? c.userFree : c.tempFree;
          });
          AInit(0);
          ASetPfad(user.c_str());
          bool ok = gEngine.temp.RecordBudget == c.budgetMiB * 1048576 && gEngine.temp.RelocationDone == 132;
          if (c.moves) {
            ok = ok && Name(0) == user + "qpz01.tmp" && Name(1) == user + "qpz02.tmp" &&
                 Name(20) == user + "qpz03.tmp" && Name(3) == user + "qpz32pd.tmp" &&
                 std::string(gEngine.temp.RecordNameC) == dir_ + "qpz32pc.tmp";
          } else {
            ok = ok && Name(0) == dir_ + "qpz32pa.tmp" && Name(3) == dir_ + "qpz32pd.tmp";
          }
          // A second call only recomputes the budget.
          ASetPfad((dir_ + "other/").c_str());
          ok = ok && Name(0) == (c.moves ? user + "qpz01.tmp" : dir_ + "qpz32pa.tmp");
          AEnd();
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << "user " << c.userFree << " MiB, temp " << c.tempFree << " MiB";
  }
}

TEST_F(TempFiles, FreeSpaceOfDrives) {
  EXPECT_GT(AGetFree(2), 0);  // drive C is the root file system
  EXPECT_EQ(AGetFree(3), 0);
  EXPECT_EQ(AGetFree(25), 0);
  EXPECT_EQ(AGetFree(-1), 0);
}

}  // namespace

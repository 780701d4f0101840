// Temporary file names, the relocation to a user directory and the budget.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/engine_state.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/temp_folder.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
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

// The user's private folder inside a temporary directory.
std::string PrivateIn(const std::string& dir) { return qpz::test::EnginePrivateFolder(dir); }

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (const char* r = std::getenv("XDG_RUNTIME_DIR")) runtime_ = r;
    qpz::test::UnsetEnv("XDG_RUNTIME_DIR");
    base_ = qpz::test::TempDir("temp");
    qpz::test::SetTempBase(base_);
    dir_ = PrivateIn(base_);
  }
  void TearDown() override {
    AEnd();
    plat::SetFreeSpaceProvider(nullptr);
    qpz::test::ClearTempBase();
    if (!runtime_.empty()) qpz::test::SetEnv("XDG_RUNTIME_DIR", runtime_);
  }
  std::string base_;  // TMPDIR
  std::string dir_;   // the private folder the engine makes in it
  std::string runtime_;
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

TEST_F(TempFiles, UnusableDirectoryFallsBackToThePrivateFolderOfTmp) {
  QPZ_NEEDS_POSIX("the private folder of /tmp/ as the fallback");
  qpz::test::SetEnv("TMPDIR", "/proc/qpz-no-such-dir/");
  ASSERT_EQ(AInit(0) & 0x01, 0);
  const std::string fixed = PrivateIn("/tmp/");
  EXPECT_EQ(Name(0), fixed + "qpz32pa.tmp");
  EXPECT_EQ(Name(1), fixed + "qpz32pb.tmp");
  EXPECT_EQ(Name(20), fixed + "qpz32p0.tmp");
  EXPECT_EQ(Name(3), fixed + "qpz32pd.tmp");
}

// Makes every level of a deep directory below `base`.
std::string DeepDirectory(const std::string& base, size_t length) {
  std::string deep = base;
  while (deep.size() < length) {
    deep += "abcdefghij/";
    plat::MakeDirectory(deep.c_str());
  }
  return deep;
}

TEST_F(TempFiles, NeverWritesMoreThan220Bytes) {
  const std::string deep = DeepDirectory(base_, 240);
  qpz::test::SetTempBase(deep);
  ASSERT_EQ(AInit(0) & 0x01, 0);
  for (int kind : {0, 1, 2, 3, 20}) {
    char buf[230];
    std::memset(buf, 0x55, sizeof buf);
    AGetString(buf, kind);
    EXPECT_NE(std::memchr(buf, '\0', 220), nullptr) << kind;
    for (int i = 220; i < 230; ++i) EXPECT_EQ(static_cast<unsigned char>(buf[i]), 0x55) << i;
  }
}

// Around the length where a name would no longer reach the host whole, every
// name given is the whole name of the file the engine uses, and no folder
// named after drive C appears in the current directory.
TEST_F(TempFiles, EveryNameGivenIsTheFileUsed) {
  QPZ_NEEDS_POSIX("the private folder of /tmp/ as the fallback");
  const std::string cwd = std::filesystem::current_path().string();
  for (size_t length : {150, 190, 196, 197, 198, 205, 212, 240, 251, 300}) {
    const std::string deep = DeepDirectory(base_, length);
    qpz::test::SetTempBase(deep);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    const std::string take = Name(0);
    // 219 characters and the terminating zero fill the host's 220 bytes.
    EXPECT_LE(take.size(), 219u) << length;
    EXPECT_EQ(take.substr(take.size() - 11), "qpz32pa.tmp") << length;
    // Where the names fit, the probe wrote the take in the folder made in
    // TMPDIR; else the names are in the private folder of /tmp/, which other
    // tests share (its probe file is not looked at).
    if (take.rfind(base_, 0) == 0) EXPECT_EQ(qpz::test::ReadBytes(take).size(), 8u) << length << " " << take;
    else EXPECT_EQ(take, PrivateIn("/tmp/") + "qpz32pa.tmp") << length;
    EXPECT_EQ(take.find("c:"), std::string::npos) << take;
    for (int kind : {1, 2, 3, 18, 20}) EXPECT_EQ(Name(kind).substr(0, take.size() - 11), take.substr(0, take.size() - 11)) << kind;
    EXPECT_FALSE(std::filesystem::exists(cwd + "/c:\\")) << length;
    AEnd();
  }
}

// At the boundary itself, whatever the length of TMPDIR: a directory whose
// take name is 219 characters long keeps the names; one character more and
// they move to the private folder of /tmp/.
TEST_F(TempFiles, TheLongestNamesThatFitStayOneMoreMoves) {
  QPZ_NEEDS_POSIX("the private folder of /tmp/ as the fallback");
  const size_t privateTail = PrivateIn("").size();
  for (const size_t dirLength : {208u, 209u}) {
    std::string deep = DeepDirectory(base_, 150);
    ASSERT_LT(deep.size() + privateTail + 1, dirLength) << deep;
    deep += std::string(dirLength - privateTail - deep.size() - 1, 'p') + "/";
    ASSERT_TRUE(plat::MakeDirectory(deep.c_str()));
    ASSERT_EQ(PrivateIn(deep).size(), dirLength);
    qpz::test::SetEnv("TMPDIR", deep);
    ASSERT_EQ(AInit(0) & 0x01, 0);
    const std::string take = Name(0);
    if (dirLength == 208) {
      EXPECT_EQ(take, PrivateIn(deep) + "qpz32pa.tmp");
      EXPECT_EQ(take.size(), 219u);
    } else {
      EXPECT_EQ(take, PrivateIn("/tmp/") + "qpz32pa.tmp");
    }
    AEnd();
  }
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
  const std::string user = base_ + "user/";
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

// A link another user planted at the take's name (in the private folder, or
// where the take went before there was one) is never written through.
TEST_F(TempFiles, ALinkAtTheTakeNameIsNotWrittenThrough) {
  QPZ_NEEDS_POSIX("links planted by another user");
  const std::string victim = base_ + "victim.txt";
  qpz::test::WriteBytes(victim, {'k', 'e', 'e', 'p'});
  namespace fs = std::filesystem;
  ASSERT_TRUE(fs::create_directory(dir_));
  fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_symlink(victim, dir_ + "qpz32pa.tmp");
  fs::create_symlink(victim, base_ + "qpz32pa.tmp");
  ASSERT_EQ(AInit(0) & 0x01, 0);
  EXPECT_EQ(qpz::test::ReadBytes(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(Name(0), dir_ + "qpz32pa.tmp");
  EXPECT_FALSE(std::filesystem::is_symlink(Name(0)));
  EXPECT_EQ(qpz::test::ReadBytes(Name(0)).size(), 8u);
}

// The relocation moves only into a directory where no other user can plant
// links, and whose names reach the host whole; with room to spare otherwise.
TEST_F(TempFiles, RelocationRefusesOpenAndOverlongDirectories) {
  const std::string open = base_ + "open/";
  plat::MakeDirectory(open.c_str());
  std::filesystem::permissions(open, std::filesystem::perms::all, std::filesystem::perm_options::replace);
  std::string deep = base_;
  while (deep.size() < 215) {
    deep += "abcdefghij/";
    plat::MakeDirectory(deep.c_str());
  }
  for (const std::string& user : {deep, open}) {
    if (user == open) QPZ_NEEDS_POSIX("permission bits that let other users in");
    EXPECT_EXIT(
        {
          plat::SetFreeSpaceProvider([&](int32_t, const std::string& path) -> int64_t {
            return path.rfind(user, 0) == 0 ? 2000 : 20;
          });
          AInit(0);
          ASetPfad(user.c_str());
          const bool ok = Name(0) == dir_ + "qpz32pa.tmp" && Name(1) == dir_ + "qpz32pb.tmp" &&
                          gEngine.temp.RelocationDone == 132 && gEngine.temp.RecordBudget == 15 * 1048576;
          AEnd();
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << user;
  }
}

TEST_F(TempFiles, FreeSpaceOfDrives) {
  EXPECT_GT(AGetFree(2), 0);  // drive C is the root file system
  EXPECT_EQ(AGetFree(-1), 0);
  QPZ_NEEDS_POSIX("no drive letters beyond C (Wine maps Z: to the root)");
  EXPECT_EQ(AGetFree(3), 0);
  EXPECT_EQ(AGetFree(25), 0);
  EXPECT_EQ(AGetFree(-1), 0);
}

}  // namespace

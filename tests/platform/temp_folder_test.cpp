// The private temporary folder: which candidate is taken, which planted
// folders are refused, and temporary files that never follow a link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/temp_folder.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using namespace qpz::plat;
namespace fs = std::filesystem;

namespace {

// The user id keeps users who share one temporary folder apart. The trailing slash is part of the
// name, so code that needs the entry itself cuts it off.
const std::string kUserFolder = "qpz32d5-" + std::to_string(qpz::test::UserId()) + "/";

// TMPDIR and XDG_RUNTIME_DIR as a test sets them, restored afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stands before anything is saved or changed, so a skipped test leaves the environment as it
    // found it.
    QPZ_NEEDS_POSIX("the private folder's rules (TMPDIR, XDG_RUNTIME_DIR, modes, owners, links)");
    Save("TMPDIR", tmp_);
    Save("XDG_RUNTIME_DIR", runtime_);
    // The runtime directory would win over TMPDIR, so it has to be absent for the tests that plant
    // folders under base_.
    qpz::test::UnsetEnv("XDG_RUNTIME_DIR");
    base_ = qpz::test::TempDir("tempfolder");
    qpz::test::SetEnv("TMPDIR", base_);
  }
  void TearDown() override {
    // TearDown runs after a skip too. Nothing was saved then, and restoring from blank strings
    // would unset both variables.
    if (IsSkipped()) return;
    Restore("TMPDIR", tmp_);
    Restore("XDG_RUNTIME_DIR", runtime_);
  }
  static void Save(const char* name, std::string& into) {
    // The leading '=' tells a variable that is set but blank from one that is not set: /x is kept
    // as "=/x", a blank value as "=", and an absent one as nothing. Restore drops the sign again.
    const char* v = std::getenv(name);
    into = v != nullptr ? std::string(1, '=') + v : "";
  }
  static void Restore(const char* name, const std::string& saved) {
    if (saved.empty()) qpz::test::UnsetEnv(name);
    else qpz::test::SetEnv(name, saved.substr(1));
  }
  static unsigned Mode(const std::string& path) {
    // symlink_status describes a link itself, not its target. The mask also lets the special bits
    // through, so callers cut the result to 0777.
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::mask);
  }
  static void SetMode(const std::string& path, unsigned mode) {
    // Setting the mode after creation gives exactly these bits, whereas a new folder's mode is
    // first reduced by the process's umask.
    fs::permissions(path, static_cast<fs::perms>(mode), fs::perm_options::replace);
  }
  std::string base_, tmp_, runtime_;
};

TEST_F(TempFolder, RuntimeDirectoryComesFirstThenTmpdir) {
  EXPECT_EQ(TempDirectory(), base_ + kUserFolder);
  EXPECT_EQ(Mode(base_ + kUserFolder) & 0777, 0700u);
  const std::string runtime = base_ + "run/";
  fs::create_directory(runtime);
  // The variable changes between two calls in one process, so TempDirectory has to look at the
  // environment anew rather than keep its first answer. The name below the runtime directory
  // carries no user id.
  qpz::test::SetEnv("XDG_RUNTIME_DIR", runtime);
  EXPECT_EQ(TempDirectory(), runtime + "qpz32d5/");
  EXPECT_EQ(Mode(runtime + "qpz32d5/") & 0777, 0700u);
}

// What another user could have left at the folder's name: each is refused
// and the next candidate, the private folder of /tmp/, is taken.
TEST_F(TempFolder, PlantedFoldersAreRefused) {
  const std::string planted = base_ + kUserFolder;
  const std::string elsewhere = base_ + "elsewhere/";
  struct Case {
    const char* what;
    void (*plant)(const std::string& at, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a link to a folder",
       [](const std::string& at, const std::string& to) {
         fs::create_directory(to);
         // Without its last character the path names the link to be made; with the slash it would
         // mean a folder behind it.
         fs::create_directory_symlink(to, at.substr(0, at.size() - 1));
       }},
      {"a folder others may enter",
       [](const std::string& at, const std::string&) {
         fs::create_directory(at);
         // Reading and entering are already too much for the private folder, though
         // DirectoryKeepsOthersOut accepts the same mode.
         SetMode(at, 0755);
       }},
      {"a folder anyone may write",
       [](const std::string& at, const std::string&) {
         fs::create_directory(at);
         SetMode(at, 0777);
       }},
      {"a file", [](const std::string& at, const std::string&) { qpz::test::WriteBytes(at.substr(0, at.size() - 1), {1}); }},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. Given the link's own name, remove_all deletes the link
    // and not the folder it leads to.
    fs::remove_all(planted.substr(0, planted.size() - 1));
    c.plant(planted, elsewhere);
    EXPECT_EQ(TempDirectory(), "/tmp/" + kUserFolder) << c.what;
    // Nothing may have been created through the link. The first case makes this folder and no
    // later one removes it, so is_empty, which throws on a missing path, needs that case to stay
    // first.
    EXPECT_TRUE(fs::is_empty(elsewhere) || !fs::exists(elsewhere)) << c.what;
  }
  // A folder of another owner (only root can make one).
  if (qpz::test::IsSuperUser()) {
    fs::remove_all(planted.substr(0, planted.size() - 1));
    fs::create_directory(planted);
    // The mode is the one a private folder should have, which leaves the owner as the only reason
    // to refuse it.
    SetMode(planted, 0700);
    ASSERT_TRUE(qpz::test::SetOwner(planted, 65534));
    EXPECT_EQ(TempDirectory(), "/tmp/" + kUserFolder) << "a folder of another owner";
  }
  EXPECT_EQ(FixedLocationDirectory(), "/tmp/" + kUserFolder);
  EXPECT_EQ(MemoFilePath(), "/tmp/" + kUserFolder + "memo.txt");
}

TEST_F(TempFolder, DirectoriesThatKeepOthersOut) {
  const std::string own = base_ + "own/";
  fs::create_directory(own);
  SetMode(own, 0755);
  // Others may read and enter here; what counts is the right to write, for the group (0775) as
  // well as for everyone else (0757).
  EXPECT_TRUE(DirectoryKeepsOthersOut(own));
  EXPECT_TRUE(DirectoryKeepsOthersOut(base_ + "own"));
  SetMode(own, 0775);
  EXPECT_FALSE(DirectoryKeepsOthersOut(own));
  SetMode(own, 0757);
  EXPECT_FALSE(DirectoryKeepsOthersOut(own));
  fs::create_directory_symlink(base_ + "own", base_ + "link");
  EXPECT_FALSE(DirectoryKeepsOthersOut(base_ + "link/"));
  EXPECT_FALSE(DirectoryKeepsOthersOut("/tmp/"));  // everyone writes there
  EXPECT_FALSE(DirectoryKeepsOthersOut(base_ + "missing/"));
}

// A link planted at a temporary file's name: no creation mode writes
// through it, and the file it points to keeps its bytes.
TEST_F(TempFolder, TempFilesNeverFollowALink) {
  const std::string victim = base_ + "victim";
  const std::string name = base_ + "qpz32pa.tmp";
  const struct {
    Creation creation;
    bool opens;  // a new file replaces the link
  } cases[] = {
      {Creation::kCreateAlways, true},      {Creation::kCreateNew, false},         {Creation::kOpenAlways, false},
      {Creation::kOpenExisting, false}, {Creation::kTruncateExisting, false},
  };
  for (const auto& c : cases) {
    // Each round needs the four bytes and a fresh link, because kCreateAlways leaves a plain file
    // at the name. Removing the name deletes the link and not the victim.
    qpz::test::WriteBytes(victim, {1, 2, 3, 4});
    fs::remove(name);
    fs::create_symlink(victim, name);
    const FileHandle f = TempFileOpen(name.c_str(), kAccessReadWrite, kShareNone, c.creation);
    EXPECT_EQ(IsFile(f), c.opens) << static_cast<int>(c.creation);
    if (IsFile(f)) {
      // Two bytes against the victim's four: the sizes show which file was written.
      EXPECT_EQ(FileWrite(f, "xy", 2), 2);
      FileClose(f);
      EXPECT_FALSE(fs::is_symlink(name));
      EXPECT_EQ(qpz::test::ReadBytes(name).size(), 2u);
    }
    EXPECT_EQ(qpz::test::ReadBytes(victim), (std::vector<uint8_t>{1, 2, 3, 4})) << static_cast<int>(c.creation);
  }
  // Without a link the modes behave as FileOpen's.
  fs::remove(name);
  FileHandle f = TempFileOpen(name.c_str(), kAccessWrite, kShareNone, Creation::kOpenAlways);
  ASSERT_TRUE(IsFile(f));
  FileWrite(f, "abc", 3);
  FileClose(f);
  f = TempFileOpen(name.c_str(), kAccessWrite, kShareNone, Creation::kOpenAlways);
  ASSERT_TRUE(IsFile(f));
  // The second open keeps the three bytes, and the seek puts "d" behind them: 3 + 1 = 4.
  // Truncation would leave 1 byte, and writing at the start would leave 3.
  FileSeek(f, 0, SeekFrom::kEnd);
  FileWrite(f, "d", 1);
  FileClose(f);
  EXPECT_EQ(qpz::test::ReadBytes(name).size(), 4u);
  EXPECT_FALSE(IsFile(TempFileOpen(name.c_str(), kAccessWrite, kShareNone, Creation::kCreateNew)));
}

}  // namespace

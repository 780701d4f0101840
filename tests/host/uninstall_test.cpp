// The uninstall entry in the registry file named by QPZ_REGISTRY.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/uninstall.h"
#include "platform/registry.h"
#include "qpz32d5.h"
#include "support/posix_only.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using namespace qpz;

namespace {

// Points QPZ_REGISTRY at a file in the test's own folder, which keeps the tests apart from one
// another. The variable must be set before the first registry call of a test.
class Uninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qpz::test::TempDir("registry");
    path_ = dir_ + "sub/registry";
    qpz::test::SetEnv("QPZ_REGISTRY", path_);
  }
  void TearDown() override { qpz::test::UnsetEnv("QPZ_REGISTRY"); }
  std::string Value(const char* name) {
    std::string v;
    return plat::RegQueryString(plat::RegRoot::kLocalMachine, kUninstallKey, name, &v) ? v : "<none>";
  }
  std::string FileText() {
    const auto b = qpz::test::ReadBytes(path_);
    return std::string(b.begin(), b.end());
  }
  std::string dir_, path_;
};

TEST_F(Uninstall, SecondWriteReplacesTheValuesOfTheOneKey) {
  EXPECT_EQ(ARegUnIn("remove1 /x", "Name One"), 1);
  EXPECT_EQ(ARegUnIn("remove2 /y", "Name Two"), 1);
  EXPECT_EQ(Value("DisplayName"), "Name Two");
  EXPECT_EQ(Value("UninstallString"), "remove2 /y");
  QPZ_NEEDS_POSIX("the registry file of QPZ_REGISTRY");
  const std::string text = FileText();
  size_t keys = 0;
  // Moving on by one character after each hit counts every occurrence; a second write that
  // appended a key instead of reusing it would give 2.
  for (size_t at = text.find("Vuro3"); at != std::string::npos; at = text.find("Vuro3", at + 1)) ++keys;
  EXPECT_EQ(keys, 1u);
  EXPECT_EQ(text.find("Name One"), std::string::npos);
}

TEST_F(Uninstall, DeleteRemovesTheKeyAloneAndAlwaysAnswersOne) {
  EXPECT_EQ(ARegDelete(), 1);  // no key yet
  // Quotes, backslashes and a line break must come back unchanged from the stored form.
  ASSERT_EQ(ARegUnIn("un \"quoted\" C:\\path\\x.exe", "line\nbreak"), 1);
  EXPECT_EQ(Value("UninstallString"), "un \"quoted\" C:\\path\\x.exe");
  EXPECT_EQ(Value("DisplayName"), "line\nbreak");
  EXPECT_EQ(ARegDelete(), 1);
  EXPECT_FALSE(plat::RegKeyExists(plat::RegRoot::kLocalMachine, kUninstallKey));
  EXPECT_TRUE(plat::RegKeyExists(plat::RegRoot::kLocalMachine,
                                 "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
  EXPECT_EQ(ARegDelete(), 1);
  EXPECT_EQ(ARegUnIn(nullptr, nullptr), 1);
  EXPECT_EQ(Value("DisplayName"), "");
}

TEST_F(Uninstall, OtherKeysOfTheFileSurvive) {
  plat::RegKey other = 0;
  ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::kCurrentUser, "Software\\Other", nullptr, &other));
  // The length 3 counts the terminating zero of "me".
  ASSERT_TRUE(plat::RegSetString(other, "Keep", "me", 3));
  plat::RegCloseKey(other);
  ARegUnIn("u", "n");
  ARegDelete();
  std::string v;
  EXPECT_TRUE(plat::RegQueryString(plat::RegRoot::kCurrentUser, "Software\\Other", "Keep", &v));
  EXPECT_EQ(v, "me");
}

TEST_F(Uninstall, AFailedWriteLeavesTheFileAsItWas) {
  QPZ_NEEDS_POSIX("the registry file of QPZ_REGISTRY");
  ARegUnIn("first", "First");
  const std::string before = FileText();
  // The new file cannot be made: the write fails before anything is replaced.
  std::filesystem::create_directory(path_ + ".new");
  EXPECT_EQ(ARegUnIn("second", "Second"), 1);
  EXPECT_EQ(ARegDelete(), 1);
  EXPECT_EQ(FileText(), before);
  EXPECT_EQ(Value("DisplayName"), "First");
  std::filesystem::remove(path_ + ".new");
  // With the obstacle gone the same write succeeds, so the earlier failure left nothing behind
  // that blocks later ones.
  ARegUnIn("second", "Second");
  EXPECT_EQ(Value("DisplayName"), "Second");
}

TEST_F(Uninstall, DefaultLocationIsUnderTheConfigDirectory) {
  QPZ_NEEDS_POSIX("the registry file's place under XDG_CONFIG_HOME");
  // SetUp set this variable, and it has to go before the default location comes into use.
  qpz::test::UnsetEnv("QPZ_REGISTRY");
  const std::string config = dir_ + "config";
  qpz::test::SetEnv("XDG_CONFIG_HOME", config);
  EXPECT_EQ(plat::RegistryLocation(), config + "/qpz32d5/registry");
  ARegUnIn("u", "In the config directory");
  EXPECT_TRUE(std::filesystem::exists(config + "/qpz32d5/registry"));
  EXPECT_EQ(Value("DisplayName"), "In the config directory");
  // Cleared so that later tests in this process do not see this folder.
  qpz::test::UnsetEnv("XDG_CONFIG_HOME");
}

}  // namespace

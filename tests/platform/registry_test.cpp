// The registry service and its file format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/registry.h"
#include "platform/registry_file.h"
#include "support/tool_run.h"
#include "support/wav_fixture.h"

using namespace qpz::plat;

namespace {

TEST(RegistryFile, FormatAndParseKeepEveryByte) {
  RegistryContents c;
  bool created = false;
  // Make also creates the two keys above the named one, which is why three keys are read back
  // below.
  RegistryKeyRecord& k = c.Make("HKEY_LOCAL_MACHINE\\A\\B", &created);
  EXPECT_TRUE(created);
  k.className = " ";
  // The explicit length 22 counts all the characters of the text without the closing zero. Quotes,
  // backslashes, control characters and bytes above 0x7F must survive the file format.
  SetValue(k, "Name \"q\"", std::string("tab\there\\ new\nline \x01\x7F\xE4", 22));
  SetValue(k, "name \"Q\"", "replaced");  // names compare without case
  const RegistryContents back = ParseRegistry(FormatRegistry(c));
  ASSERT_EQ(back.keys.size(), 3u);  // HKEY_LOCAL_MACHINE, ...\A, ...\A\B
  EXPECT_EQ(back.keys[2].path, "HKEY_LOCAL_MACHINE\\A\\B");
  EXPECT_EQ(back.keys[2].className, " ");
  ASSERT_EQ(back.keys[2].values.size(), 1u);
  EXPECT_EQ(back.keys[2].values[0].second, "replaced");
  // The record in c still holds the replaced value, so this adds a second one under a new name
  // before the next round trip.
  SetValue(c.keys[2], "raw", std::string("tab\there\\ new\nline \x01\x7F\xE4", 22));
  const RegistryContents again = ParseRegistry(FormatRegistry(c));
  EXPECT_EQ(*FindValue(again.keys[2], "RAW"), std::string("tab\there\\ new\nline \x01\x7F\xE4", 22));
}

TEST(RegistryFile, DamagedLinesAreSkipped) {
  // Only the value a is kept for the first key. The value b has no closing quote, c has no data,
  // and d follows a key line with an empty path, so it must not fall to the key before it. The
  // value e has an escape with one hex digit and is dropped, while its key remains.
  const RegistryContents c = ParseRegistry(
      "garbage\nkey \"R\\\\K\"\nvalue \"a\" \"1\"\nvalue \"b\" \"unterminated\nvalue \"c\"\nkey \"\"\n"
      "value \"d\" \"4\"\nkey \"R\\\\L\"\nvalue \"e\" \"\\x4\"\n");
  ASSERT_NE(const_cast<RegistryContents&>(c).Find("r\\k"), nullptr);
  const RegistryKeyRecord& k = *const_cast<RegistryContents&>(c).Find("R\\K");
  ASSERT_EQ(k.values.size(), 1u);
  EXPECT_EQ(*FindValue(k, "a"), "1");
  EXPECT_EQ(FindValue(*const_cast<RegistryContents&>(c).Find("R\\L"), "e"), nullptr);
}

// A key line whose path has an empty name (leading, trailing or doubled
// backslash) once made a key of no name above it, which the file cannot
// hold: written back it read as a different registry.
TEST(RegistryFile, KeyPathsWithAnEmptyNameAreSkipped) {
  // Each refused key line is followed by a value, which must be dropped too. No key A appears,
  // although two of the refused paths begin with that name.
  const RegistryContents c = ParseRegistry(
      "key \"\\\\b\"\nvalue \"v\" \"1\"\nkey \"A\\\\\"\nvalue \"v\" \"2\"\n"
      "key \"A\\\\\\\\B\"\nvalue \"v\" \"3\"\nkey \"R\\\\K\"\nvalue \"v\" \"4\"\n");
  ASSERT_EQ(c.keys.size(), 2u);  // R and R\K
  EXPECT_EQ(c.keys[0].path, "R");
  EXPECT_EQ(c.keys[1].path, "R\\K");
  ASSERT_EQ(c.keys[1].values.size(), 1u);
  EXPECT_EQ(c.keys[1].values[0].second, "4");
  const RegistryContents again = ParseRegistry(FormatRegistry(c));
  ASSERT_EQ(again.keys.size(), 2u);
  // Comparing the formatted text shows that a second round trip changes nothing.
  EXPECT_EQ(FormatRegistry(again), FormatRegistry(c));
  for (const char* bad : {"", "\\", "\\a", "a\\", "a\\\\b"}) EXPECT_FALSE(IsKeyPath(bad)) << bad;
  for (const char* good : {"a", "a\\b", "HKEY_CURRENT_USER\\S\\x y"}) EXPECT_TRUE(IsKeyPath(good)) << good;
}

TEST(Registry, KeysWithKeysBelowAreNotDeleted) {
  const std::string path = qpz::test::TempDir("regsvc") + "registry";
  // The variable points the service at a file in the test's own directory, so it is set before the
  // first registry call and removed at the end.
  qpz::test::SetEnv("QPZ_REGISTRY", path);
  RegKey k = 0;
  ASSERT_TRUE(RegCreateKey(RegRoot::kLocalMachine, "Top\\Mid\\Leaf", " ", &k));
  EXPECT_NE(k, 0);
  // Mid still holds Leaf, so it can be deleted only after Leaf is gone.
  EXPECT_FALSE(RegDeleteKey(RegRoot::kLocalMachine, "Top\\Mid"));
  EXPECT_TRUE(RegDeleteKey(RegRoot::kLocalMachine, "top\\mid\\LEAF"));
  // A key deleted while open takes no more values.
  EXPECT_FALSE(RegSetString(k, "v", "x", 2));
  // The handle outlives its key: it can still be closed once, and a second close is refused.
  EXPECT_TRUE(RegCloseKey(k));
  EXPECT_FALSE(RegCloseKey(k));
  EXPECT_TRUE(RegDeleteKey(RegRoot::kLocalMachine, "Top\\Mid"));
  EXPECT_FALSE(RegDeleteKey(RegRoot::kLocalMachine, "Top\\Mid"));
  EXPECT_FALSE(RegCreateKey(RegRoot::kLocalMachine, "\\Bad", nullptr, &k));
  EXPECT_FALSE(RegCreateKey(RegRoot::kLocalMachine, "Bad\\\\Path", nullptr, &k));
  qpz::test::UnsetEnv("QPZ_REGISTRY");
}

}  // namespace

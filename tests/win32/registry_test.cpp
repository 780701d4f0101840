// The registry service and the uninstall entry against the Windows
// registry, read back with the registry's own calls.
#include <gtest/gtest.h>
#include <windows.h>
// The service's own names, which <windows.h> takes for its A/W forms.
#undef RegCreateKey
#undef RegDeleteKey

#include <string>

#include "host/uninstall.h"
#include "platform/registry.h"
#include "qpz32d5.h"


namespace qpz {
namespace {

// A string value read with RegQueryValueExA; "<none>" when it is missing.
std::string ReadValue(const char* path, const char* name) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<none>";
  char text[512] = {};
  // One byte is kept back, so the zero-filled buffer still ends the text when the stored value
  // carries no terminator of its own.
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  const LONG rc = ::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  ::RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return "<none>";
  return std::string(text);
}

bool KeyExists(const char* path) {
  HKEY key = nullptr;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  ::RegCloseKey(key);
  return true;
}

TEST(Win32Registry, TheUninstallEntryAsTheRegistryHoldsIt) {
  // Clears what an earlier run may have left. The result goes unchecked because the assertion
  // after it settles whether the key is gone.
  ARegDelete();
  ASSERT_FALSE(KeyExists(kUninstallKey));
  EXPECT_EQ(ARegUnIn("C:\\Program Files\\x\\remove.exe /u", "Name One"), 1);
  EXPECT_EQ(ARegUnIn("remove2 /y", "Name Two"), 1);  // the second replaces the values
  EXPECT_EQ(ReadValue(kUninstallKey, "DisplayName"), "Name Two");
  EXPECT_EQ(ReadValue(kUninstallKey, "UninstallString"), "remove2 /y");
  // The key's class, as the entry creates it.
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  char className[16] = {};
  DWORD classChars = sizeof className;
  DWORD values = 0;
  ASSERT_EQ(::RegQueryInfoKeyA(key, className, &classChars, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(key);
  EXPECT_STREQ(className, " ");
  // Still two values after two calls: the second call wrote over DisplayName and UninstallString
  // and added nothing beside them.
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(ARegUnIn(nullptr, nullptr), 1);
  EXPECT_EQ(ReadValue(kUninstallKey, "DisplayName"), "");

  EXPECT_EQ(ARegDelete(), 1);
  EXPECT_FALSE(KeyExists(kUninstallKey));
  // The deletion has to stop at the entry itself, since this key also holds the uninstall entries
  // of other programs.
  EXPECT_TRUE(KeyExists("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
  EXPECT_EQ(ARegDelete(), 1);  // nothing to delete: still 1
}

TEST(Win32Registry, KeysWithKeysBelowStayAndEmptyPartsAreRefused) {
  const char* parent = "Software\\qpz32d5-test";
  const char* child = "Software\\qpz32d5-test\\child";
  // The child goes first because a key with keys below it is not deleted. Both results are
  // ignored: on a fresh registry neither key exists.
  plat::RegDeleteKey(plat::RegRoot::kCurrentUser, child);
  plat::RegDeleteKey(plat::RegRoot::kCurrentUser, parent);
  plat::RegKey key = 0;
  // Only the child is named here; the parent is created on the way, and the checks on it below
  // depend on that.
  ASSERT_TRUE(plat::RegCreateKey(plat::RegRoot::kCurrentUser, child, "", &key));
  // The value ends at the first zero within the count.
  EXPECT_TRUE(plat::RegSetString(key, "v", "ab\0cd", 6));
  EXPECT_TRUE(plat::RegCloseKey(key));
  std::string text;
  ASSERT_TRUE(plat::RegQueryString(plat::RegRoot::kCurrentUser, child, "v", &text));
  EXPECT_EQ(text, "ab");
  EXPECT_FALSE(plat::RegDeleteKey(plat::RegRoot::kCurrentUser, parent));
  EXPECT_TRUE(plat::RegKeyExists(plat::RegRoot::kCurrentUser, parent));

  // The empty part is in turn the whole path, before a leading backslash, between two backslashes,
  // and after a trailing one.
  const char* empty[] = {"", "\\Software\\qpz32d5-test", "Software\\\\qpz32d5-test", "Software\\qpz32d5-test\\"};
  for (const char* path : empty) {
    EXPECT_FALSE(plat::RegCreateKey(plat::RegRoot::kCurrentUser, path, "", &key)) << path;
    // A refused creation must leave zero in key, which the successful creation above had filled.
    EXPECT_EQ(key, 0) << path;
    EXPECT_FALSE(plat::RegDeleteKey(plat::RegRoot::kCurrentUser, path)) << path;
  }
  // The refused deletions, one of which names the parent with a backslash too many, must have left
  // the child in place.
  EXPECT_TRUE(plat::RegKeyExists(plat::RegRoot::kCurrentUser, child));
  EXPECT_TRUE(plat::RegDeleteKey(plat::RegRoot::kCurrentUser, child));
  EXPECT_TRUE(plat::RegDeleteKey(plat::RegRoot::kCurrentUser, parent));
  EXPECT_FALSE(plat::RegKeyExists(plat::RegRoot::kCurrentUser, parent));
  // At this level deleting a missing key reports failure, whereas ARegDelete returns 1 for it.
  EXPECT_FALSE(plat::RegDeleteKey(plat::RegRoot::kCurrentUser, parent));
}

}  // namespace
}  // namespace qpz

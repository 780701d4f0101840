// The registry service over the Windows registry. Paths with an empty
// component are refused here: Wine would take them.
#include "platform/registry.h"

#include <windows.h>
// The service's own names, which <windows.h> takes for its A/W forms.
#undef RegCreateKey
#undef RegDeleteKey

#include <cstring>

namespace qpz::plat {
namespace {

// Every root other than kLocalMachine falls to the current user's hive.
HKEY RootKey(RegRoot root) { return root == RegRoot::kLocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The checks in this order keep the indexing in bounds: the empty path leaves before path[n - 1]
// is read. "A\B" passes, while "\A", "A\" and "A\\B" are refused, each having an empty component.
bool ValidPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  const size_t n = std::strlen(path);
  return path[0] != '\\' && path[n - 1] != '\\' && std::strstr(path, "\\\\") == nullptr;
}

}  // namespace

std::string RegistryLocation() { return "the system registry"; }

// Opens the key if it is already there and creates it otherwise; the caller is not told which,
// since disposition is dropped. On success the caller owns the key and ends it with RegCloseKey.
bool RegCreateKey(RegRoot root, const char* path, const char* className, RegKey* key) {
  // Cleared before the checks, so a caller finds 0 after any failure, and RegCloseKey turns 0
  // down.
  if (key != nullptr) *key = 0;
  if (!ValidPath(path) || key == nullptr) return false;
  HKEY opened = nullptr;
  DWORD disposition = 0;
  const LONG rc = ::RegCreateKeyExA(RootKey(root), path, 0, const_cast<LPSTR>(className), REG_OPTION_NON_VOLATILE,
                                    KEY_READ | KEY_WRITE, nullptr, &opened, &disposition);
  if (rc != ERROR_SUCCESS) return false;
  *key = reinterpret_cast<RegKey>(opened);
  return true;
}

bool RegSetString(RegKey key, const char* name, const char* text, int32_t bytes) {
  if (key == 0) return false;
  // The value ends at the first zero within `bytes`, and is stored with one.
  const std::string value =
      text != nullptr && bytes > 0 ? std::string(text, strnlen(text, static_cast<size_t>(bytes))) : std::string();
  const LONG rc = ::RegSetValueExA(reinterpret_cast<HKEY>(key), name != nullptr ? name : "", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
  return rc == ERROR_SUCCESS;
}

bool RegCloseKey(RegKey key) { return key != 0 && ::RegCloseKey(reinterpret_cast<HKEY>(key)) == ERROR_SUCCESS; }

// RegDeleteKeyA refuses a key that has keys below it.
bool RegDeleteKey(RegRoot root, const char* path) {
  return ValidPath(path) && ::RegDeleteKeyA(RootKey(root), path) == ERROR_SUCCESS;
}

bool RegKeyExists(RegRoot root, const char* path) {
  if (!ValidPath(path)) return false;
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(RootKey(root), path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  ::RegCloseKey(opened);
  return true;
}

// Reads in two steps: the first query gives type and size, the second fills a buffer of that size.
// Only REG_SZ is accepted, and text keeps its old contents on every failure.
bool RegQueryString(RegRoot root, const char* path, const char* name, std::string* text) {
  if (!ValidPath(path) || text == nullptr) return false;
  HKEY opened = nullptr;
  if (::RegOpenKeyExA(RootKey(root), path, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  const char* valueName = name != nullptr ? name : "";
  bool ok = ::RegQueryValueExA(opened, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
  std::string value(size, '\0');
  // A value that grew since the size was asked for does not fit and fails the call.
  ok = ok && ::RegQueryValueExA(opened, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size) ==
                 ERROR_SUCCESS;
  ::RegCloseKey(opened);
  if (!ok) return false;
  // The stored size normally counts the ending zero, so "abc" comes back as 4 bytes and is cut to
  // 3. Data stored without a zero keeps its full length.
  value.resize(strnlen(value.c_str(), value.size()));
  *text = value;
  return true;
}

}  // namespace qpz::plat

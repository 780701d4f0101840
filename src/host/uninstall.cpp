#include "host/uninstall.h"

#include <cstring>

#include "platform/registry.h"

namespace qpz {
namespace {

// A string value whose length counts its terminating zero; a missing text
// is written as empty.
void SetText(plat::RegKey key, const char* name, const char* text) {
  if (text == nullptr) text = "";
  plat::RegSetString(key, name, text, static_cast<int32_t>(std::strlen(text) + 1));
}

}  // namespace

// Registry failures are not reported: the host has nothing to do about them.
int32_t WriteUninstallEntry(const char* command, const char* displayName) {
  plat::RegKey key = 0;
  if (plat::RegCreateKey(plat::RegRoot::kLocalMachine, kUninstallKey, " ", &key)) {
    SetText(key, "DisplayName", displayName);
    SetText(key, "UninstallString", command);
  }
  if (key != 0) plat::RegCloseKey(key);
  return 1;
}

int32_t DeleteUninstallEntry() {
  plat::RegDeleteKey(plat::RegRoot::kLocalMachine, kUninstallKey);
  return 1;
}

}  // namespace qpz

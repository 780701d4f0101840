// The application's entry in the system's list of installed programs.
#pragma once
#include <cstdint>

namespace qpz {

// The key under the local machine's root.
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vuro3";

int32_t WriteUninstallEntry(const char* command, const char* displayName);  // ARegUnIn
int32_t DeleteUninstallEntry();                                             // ARegDelete

}  // namespace qpz

// The registry service: keys of string values under a root, created,
// written, closed and deleted. Keys are named by paths of components
// separated by backslashes; names compare without regard to letter case.
#pragma once
#include <cstdint>
#include <string>

namespace qpz::plat {

enum class RegRoot : int { kLocalMachine, kCurrentUser };
using RegKey = intptr_t;  // 0 = none

// Creates the key (and every missing key above it) or opens it as it is.
bool RegCreateKey(RegRoot root, const char* path, const char* className, RegKey* key);
// Sets a string value from `bytes` bytes of `text` (the count includes the
// terminating zero; the value ends at the first zero).
bool RegSetString(RegKey key, const char* name, const char* text, int32_t bytes);
bool RegCloseKey(RegKey key);
// Deletes the key alone: a key that has keys below it, or none, stays (false).
bool RegDeleteKey(RegRoot root, const char* path);

// Inquiries.
bool RegKeyExists(RegRoot root, const char* path);
bool RegQueryString(RegRoot root, const char* path, const char* name, std::string* text);

// Where the registry lives (the file of the POSIX registry).
std::string RegistryLocation();

}  // namespace qpz::plat

// The registry as a small text file: one line per key and per value, texts
// in double quotes with backslash escapes, values under the key line above
// them.
//
//   key "HKEY_LOCAL_MACHINE\\Software\\Example"
//   class " "
//   value "DisplayName" "Example 1.0"
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qpz::plat {

struct RegistryKeyRecord {
  std::string path;  // root name and components, separated by backslashes
  std::string className;
  std::vector<std::pair<std::string, std::string>> values;
};

struct RegistryContents {
  std::vector<RegistryKeyRecord> keys;  // in the order they were created

  RegistryKeyRecord* Find(std::string_view path);
  // The key, made (with every key above it) when missing; `*created` tells
  // whether anything was added.
  RegistryKeyRecord& Make(std::string_view path, bool* created);
  bool HasKeysBelow(std::string_view path) const;
  bool Erase(std::string_view path);
};

void SetValue(RegistryKeyRecord& key, std::string_view name, std::string_view text);
const std::string* FindValue(const RegistryKeyRecord& key, std::string_view name);
bool SameName(std::string_view a, std::string_view b);
// A path of one or more non-empty names separated by single backslashes:
// the only paths a key can have.
bool IsKeyPath(std::string_view path);

std::string FormatRegistry(const RegistryContents& contents);
// Reads what it understands; lines it does not are skipped, and so is a key
// whose path is not a key path, with its values.
RegistryContents ParseRegistry(std::string_view text);

}  // namespace qpz::plat

// The registry kept in a text file: $QPZ_REGISTRY, or "qpz32d5/registry"
// under $XDG_CONFIG_HOME (~/.config). Every change reads the file, changes
// it in memory and writes a new file that then replaces the old one, so a
// write cut short never loses the keys already there.
#include "platform/registry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"
#include "platform/registry_file.h"
#include "platform/system.h"
#include "platform/temp_folder.h"

namespace qpz::plat {
namespace {

struct OpenKeys {
  std::mutex mutex;
  std::unordered_map<RegKey, std::string> paths;
  RegKey next = 0x100;
};
OpenKeys& Keys() {
  static OpenKeys* keys = new OpenKeys;
  return *keys;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::string(v) : std::string();
}

// "HKEY_LOCAL_MACHINE\" + path; empty when the path is empty or has an
// empty component.
std::string FullPath(RegRoot root, const char* path) {
  if (path == nullptr || !IsKeyPath(path)) return {};
  return std::string(root == RegRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") + "\\" + path;
}

// False when a registry file exists but cannot be read: then nothing may be
// written over it.
bool Load(RegistryContents* contents) {
  *contents = RegistryContents{};
  const std::string path = RegistryLocation();
  const FileHandle f = FileOpen(path.c_str(), kAccessRead, kShareRead, Creation::kOpenExisting);
  if (!IsFile(f)) return !FileExists(path.c_str());
  std::string text;
  char buffer[4096];
  int32_t got = 0;
  while ((got = FileRead(f, buffer, static_cast<int32_t>(sizeof buffer))) > 0) text.append(buffer, got);
  FileClose(f);
  if (got < 0) return false;
  *contents = ParseRegistry(text);
  return true;
}

// Makes every missing directory above the file.
void MakeParents(const std::string& path) {
  for (size_t cut = path.find('/', 1); cut != std::string::npos; cut = path.find('/', cut + 1)) {
    MakeDirectory(path.substr(0, cut).c_str());
  }
}

bool Save(const RegistryContents& contents) {
  const std::string path = RegistryLocation();
  const std::string fresh = path + ".new";
  const std::string text = FormatRegistry(contents);
  MakeParents(path);
  const FileHandle f = FileOpen(fresh.c_str(), kAccessWrite, kShareNone, Creation::kCreateAlways);
  if (!IsFile(f)) return false;
  const bool written = FileWrite(f, text.data(), static_cast<int32_t>(text.size())) ==
                           static_cast<int32_t>(text.size()) &&
                       FileFlush(f);
  const bool closed = FileClose(f);
  if (!written || !closed || !FileRename(fresh.c_str(), path.c_str())) {
    FileDelete(fresh.c_str());
    return false;
  }
  return true;
}

// All changes of this process go through one lock, so that two of them
// never read and write the file at the same time.
std::mutex& FileMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

}  // namespace

std::string RegistryLocation() {
  std::string path = Env("QPZ_REGISTRY");
  if (!path.empty()) return path;
  std::string base = Env("XDG_CONFIG_HOME");
  if (base.empty()) {
    const std::string home = Env("HOME");
    base = home.empty() ? TempDirectory() + ".config" : home + "/.config";
  }
  if (base.back() == '/') base.pop_back();
  return base + "/qpz32d5/registry";
}

bool RegCreateKey(RegRoot root, const char* path, const char* className, RegKey* key) {
  if (key != nullptr) *key = 0;
  const std::string full = FullPath(root, path);
  if (full.empty() || key == nullptr) return false;
  {
    std::lock_guard<std::mutex> guard(FileMutex());
    RegistryContents contents;
    if (!Load(&contents)) return false;
    bool created = false;
    RegistryKeyRecord& k = contents.Make(full, &created);
    if (created && className != nullptr) k.className = className;
    if (created && !Save(contents)) return false;
  }
  OpenKeys& keys = Keys();
  std::lock_guard<std::mutex> guard(keys.mutex);
  *key = keys.next++;
  keys.paths.emplace(*key, full);
  return true;
}

bool RegSetString(RegKey key, const char* name, const char* text, int32_t bytes) {
  std::string full;
  {
    OpenKeys& keys = Keys();
    std::lock_guard<std::mutex> guard(keys.mutex);
    auto it = keys.paths.find(key);
    if (it == keys.paths.end()) return false;
    full = it->second;
  }
  const std::string value =
      text != nullptr && bytes > 0 ? std::string(text, strnlen(text, static_cast<size_t>(bytes))) : std::string();
  std::lock_guard<std::mutex> guard(FileMutex());
  RegistryContents contents;
  if (!Load(&contents)) return false;
  RegistryKeyRecord* k = contents.Find(full);
  if (k == nullptr) return false;  // deleted while open
  SetValue(*k, name != nullptr ? name : "", value);
  return Save(contents);
}

bool RegCloseKey(RegKey key) {
  OpenKeys& keys = Keys();
  std::lock_guard<std::mutex> guard(keys.mutex);
  return keys.paths.erase(key) == 1;
}

bool RegDeleteKey(RegRoot root, const char* path) {
  const std::string full = FullPath(root, path);
  if (full.empty()) return false;
  std::lock_guard<std::mutex> guard(FileMutex());
  RegistryContents contents;
  if (!Load(&contents)) return false;
  if (contents.HasKeysBelow(full) || !contents.Erase(full)) return false;
  return Save(contents);
}

bool RegKeyExists(RegRoot root, const char* path) {
  const std::string full = FullPath(root, path);
  std::lock_guard<std::mutex> guard(FileMutex());
  RegistryContents contents;
  return !full.empty() && Load(&contents) && contents.Find(full) != nullptr;
}

bool RegQueryString(RegRoot root, const char* path, const char* name, std::string* text) {
  const std::string full = FullPath(root, path);
  if (full.empty() || text == nullptr) return false;
  std::lock_guard<std::mutex> guard(FileMutex());
  RegistryContents contents;
  if (!Load(&contents)) return false;
  const RegistryKeyRecord* k = contents.Find(full);
  const std::string* v = k != nullptr ? FindValue(*k, name != nullptr ? name : "") : nullptr;
  if (v == nullptr) return false;
  *text = *v;
  return true;
}

}  // namespace qpz::plat

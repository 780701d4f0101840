/*
 * Turns registry contents into text and back, and provides the lookups and edits on the keys in
 * memory. Keys sit in one flat vector, and the tree exists only in their paths: Make adds the
 * missing parents, and HasKeysBelow finds children by prefix. Names are matched through SameName,
 * which ignores ASCII letter case but leaves the stored spelling alone. FormatRegistry escapes
 * whatever could break a line, and ParseRegistry undoes this and rebuilds the keys through Make
 * and SetValue. Pointers and references to records hold only until the vector next grows or loses
 * a key.
 */
#include "platform/registry_file.h"

#include <cstdio>

namespace qpz::plat {
namespace {

// ASCII letters only and independent of the locale; other bytes compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // as unsigned they are copied unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      // Room for the backslash, the x, two digits and the terminating zero: a line feed becomes
      // \x0A, so a text cannot split its line.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  out += '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Reads one quoted text at `pos` (after blanks); false when there is none.
bool ReadQuoted(std::string_view line, size_t& pos, std::string* out) {
  while (pos < line.size() && line[pos] == ' ') ++pos;
  if (pos >= line.size() || line[pos] != '"') return false;
  out->clear();
  for (++pos; pos < line.size(); ++pos) {
    const char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    // After a backslash, x takes exactly two hex digits, so \x41 gives 'A'; any other character
    // stands for itself, which covers the escaped quote and backslash.
    if (line[pos] == 'x') {
      if (pos + 2 >= line.size()) return false;
      const int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
      if (hi < 0 || lo < 0) return false;
      *out += static_cast<char>(hi * 16 + lo);
      pos += 2;
    } else {
      *out += line[pos];
    }
  }
  // The line ended before the closing quote. `out` may hold part of the text, so callers use it
  // only on true.
  return false;
}

bool StartsWithWord(std::string_view line, std::string_view word) {
  // The blank after the word is required, so "keys ..." does not count as "key".
  return line.size() > word.size() && line.substr(0, word.size()) == word && line[word.size()] == ' ';
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsKeyPath(std::string_view path) {
  return !path.empty() && path.front() != '\\' && path.back() != '\\' && path.find("\\\\") == std::string_view::npos;
}

RegistryKeyRecord* RegistryContents::Find(std::string_view path) {
  for (auto& k : keys) {
    if (SameName(k.path, path)) return &k;
  }
  return nullptr;
}

RegistryKeyRecord& RegistryContents::Make(std::string_view path, bool* created) {
  *created = false;
  // Every key above the new one exists as a key of its own.
  for (size_t cut = path.find('\\'); cut != std::string_view::npos; cut = path.find('\\', cut + 1)) {
    // For "A\B\C" the cuts give "A" and then "A\B", so parents are added ahead of their children;
    // the full path follows after the loop.
    if (Find(path.substr(0, cut)) == nullptr) {
      keys.push_back(RegistryKeyRecord{std::string(path.substr(0, cut)), {}, {}});
      *created = true;
    }
  }
  if (RegistryKeyRecord* k = Find(path)) return *k;
  keys.push_back(RegistryKeyRecord{std::string(path), {}, {}});
  *created = true;
  return keys.back();
}

bool RegistryContents::HasKeysBelow(std::string_view path) const {
  for (const auto& k : keys) {
    // The backslash right after the prefix keeps "A\BC" from counting as a key below "A\B". It
    // also leaves out the key itself.
    if (k.path.size() > path.size() && k.path[path.size()] == '\\' &&
        SameName(std::string_view(k.path).substr(0, path.size()), path)) {
      return true;
    }
  }
  return false;
}

// Removes a single record; keys below it stay in the list, so ask HasKeysBelow first if none may
// be orphaned.
bool RegistryContents::Erase(std::string_view path) {
  for (auto it = keys.begin(); it != keys.end(); ++it) {
    if (SameName(it->path, path)) {
      keys.erase(it);
      return true;
    }
  }
  return false;
}

void SetValue(RegistryKeyRecord& key, std::string_view name, std::string_view text) {
  for (auto& [n, v] : key.values) {
    if (SameName(n, name)) {
      // An existing value keeps its place and the spelling of its name; just the text changes.
      v = std::string(text);
      return;
    }
  }
  key.values.emplace_back(std::string(name), std::string(text));
}

const std::string* FindValue(const RegistryKeyRecord& key, std::string_view name) {
  for (const auto& [n, v] : key.values) {
    if (SameName(n, name)) return &v;
  }
  return nullptr;
}

std::string FormatRegistry(const RegistryContents& contents) {
  std::string out = "# registry of qpz32d5\n";
  for (const auto& k : contents.keys) {
    out += "key ";
    AppendQuoted(out, k.path);
    out += '\n';
    if (!k.className.empty()) {
      out += "class ";
      AppendQuoted(out, k.className);
      out += '\n';
    }
    for (const auto& [name, text] : k.values) {
      out += "value ";
      AppendQuoted(out, name);
      out += ' ';
      AppendQuoted(out, text);
      out += '\n';
    }
  }
  return out;
}

RegistryContents ParseRegistry(std::string_view text) {
  RegistryContents contents;
  RegistryKeyRecord* current = nullptr;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    size_t pos = 0;
    std::string a, b;
    if (StartsWithWord(line, "key")) {
      pos = 3;
      // Cleared before the path is read, so that the class and value lines under a rejected key
      // are dropped instead of landing on the key before it.
      current = nullptr;
      // A key with an empty name in its path would make a key of no name
      // above it, which no file line can hold.
      if (ReadQuoted(line, pos, &a) && IsKeyPath(a)) {
        bool created = false;
        // The pointer stays good until the next key line, because only Make grows the vector. A
        // path that occurs twice leads back to the same record, and its values merge.
        current = &contents.Make(a, &created);
      }
    } else if (current != nullptr && StartsWithWord(line, "class")) {
      pos = 5;
      if (ReadQuoted(line, pos, &a)) current->className = a;
    } else if (current != nullptr && StartsWithWord(line, "value")) {
      pos = 5;
      if (ReadQuoted(line, pos, &a) && ReadQuoted(line, pos, &b)) SetValue(*current, a, b);
    }
  }
  return contents;
}

}  // namespace qpz::plat

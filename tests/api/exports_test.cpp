// The shared library exports exactly names of the module definition.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/posix_only.h"
#include "support/tool_run.h"

namespace {

// Takes each non-blank line after EXPORTS as one name, with blanks, tabs and carriage returns
// trimmed from both ends. A file that cannot be opened gives an empty set, which the size check in
// both tests turns into a failure.
std::set<std::string> DefinitionNames() {
  std::set<std::string> names;
  std::ifstream def(QPZ_DEF_PATH);
  std::string line;
  bool inExports = false;
  while (std::getline(def, line)) {
    size_t b = line.find_first_not_of(" \t\r");
    if (b == std::string::npos) continue;
    std::string word = line.substr(b, line.find_last_not_of(" \t\r") - b + 1);
    if (word == "EXPORTS") {
      inExports = true;
      continue;
    }
    if (inExports) names.insert(word);
  }
  return names;
}

std::set<std::string> LibrarySymbols() {
  std::set<std::string> names;
  std::string cmd = std::string("nm -D --defined-only ") + QPZ_LIBRARY_PATH;
  std::istringstream lines(qpz::test::RunCommand(cmd).out);
  std::string line;
  while (std::getline(lines, line)) {
    char addr[64], type[8], name[400];
    // A line counts only when it has an address, a type and a name; each width is one less than
    // its buffer, leaving room for the terminating zero.
    if (std::sscanf(line.c_str(), "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
  }
  return names;
}

TEST(Exports, LibraryExportsOnlyDefinitionNames) {
  QPZ_NEEDS_POSIX("nm -D through the shell");
  const std::set<std::string> def = DefinitionNames();
  const std::set<std::string> lib = LibrarySymbols();
  ASSERT_GT(def.size(), 90u);
  ASSERT_FALSE(lib.empty()) << "no symbols read from " << QPZ_LIBRARY_PATH;
  std::string missing;
  for (const auto& n : def) {
    // A name that the library lacks is only printed in this test; the next test fails on it. The
    // reverse, a symbol outside the definition, fails here.
    if (!lib.count(n)) missing += " " + n;
  }
  if (!missing.empty()) std::printf("exports not built yet:%s\n", missing.c_str());
  for (const auto& n : lib) EXPECT_TRUE(def.count(n)) << "exported but not in the definition: " << n;
  EXPECT_TRUE(lib.count("AInit") && lib.count("AEnd"));
}

// The loader finds every name of the definition, as it stands (no
// decoration), in the built library.
TEST(Exports, EveryDefinitionNameLoads) {
  const std::set<std::string> def = DefinitionNames();
  ASSERT_GT(def.size(), 90u);
  void* lib = qpz::test::OpenLibrary(QPZ_LIBRARY_PATH);
  ASSERT_NE(lib, nullptr) << QPZ_LIBRARY_PATH;
  for (const auto& n : def) EXPECT_NE(qpz::test::LibrarySymbol(lib, n.c_str()), nullptr) << n;
  // A lookup that answered non-null for any name would pass the loop above, so one name must come
  // back null.
  EXPECT_EQ(qpz::test::LibrarySymbol(lib, "NoSuchExport"), nullptr);
  qpz::test::CloseLibrary(lib);
}

}  // namespace

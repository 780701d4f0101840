// qpz cache: the folder of converted copies, and removing the stale ones.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "command.h"
#include "sample_convert.h"

namespace qpz::tool {
namespace {

namespace fs = std::filesystem;

// Declared ahead because kCache holds its address while its body uses kCache for usage errors.
int RunCache(const std::vector<std::string>& args);

const Command kCache = {
    "cache", "show the folder of converted copies, or remove the stale ones",
    "Usage: qpz cache [clean]\n"
    "\n"
    "Songs and 'qpz play' convert files the engine cannot read as they stand\n"
    "into copies in the cache folder ($QPZ_CACHE, else $XDG_CACHE_HOME/qpz,\n"
    "else ~/.cache/qpz). Without an argument, prints the folder, its files and\n"
    "their size. 'clean' removes the stale ones: copies whose source is gone or\n"
    "has changed since (a new copy was made), links to files that are gone and\n"
    "files left by an interrupted conversion; it prints each file it removes.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 done, 1 usage error, 2 a file could not be removed.\n",
    RunCache};
// Keep this below kCache: objects in one source file are initialized in the order they are
// defined.
const CommandRegistrar kRegister(kCache);

int RunCache(const std::vector<std::string>& args) {
  if (args.size() > 1 || (args.size() == 1 && args[0] != "clean")) return UsageError(kCache, "expected nothing or 'clean'");
  const fs::path dir = CacheDir();
  std::error_code ec;
  // The paths are collected before anything is removed, because a directory iterator need not cope
  // with entries vanishing under it. Without a cache folder the list stays empty and both forms
  // report zero files.
  std::vector<fs::path> files;
  if (fs::is_directory(dir, ec)) {
    for (const auto& entry : fs::directory_iterator(dir, ec)) files.push_back(entry.path());
  }
  if (args.empty()) {
    uintmax_t bytes = 0;
    // Only regular files add to the size, though every entry is in the file count; a link adds the
    // size of the file it points to.
    for (const fs::path& f : files) bytes += fs::is_regular_file(f, ec) ? fs::file_size(f, ec) : 0;
    std::printf("%s: %zu files, %.1f MB\n", dir.string().c_str(), files.size(), static_cast<double>(bytes) / 1e6);
    return kExitOk;
  }
  int status = kExitOk;
  size_t removed = 0;
  // symlink_status looks at a link itself, so a link whose target is gone still counts as present
  // and reaches the stale test.
  for (const fs::path& f : files) {
    // Gone already: the record of a copy removed before it.
    if (!fs::exists(fs::symlink_status(f, ec)) || !IsStaleCacheFile(f.string())) continue;
    // A failure is kept in status and the loop goes on, so one stuck file does not keep the others
    // from being removed.
    if (!fs::remove(f, ec) || ec) {
      status = Failure("cannot remove " + f.string() + ": " + ec.message());
      continue;
    }
    std::printf("%s\n", f.string().c_str());
    ++removed;
    // The record of a removed copy's source goes with it.
    if (fs::remove(f.string() + ".source", ec)) {
      // remove returns false when there was no record, so only records that really went are
      // printed and counted.
      std::printf("%s.source\n", f.string().c_str());
      ++removed;
    }
  }
  // The summary goes to stderr, which leaves stdout with just the removed paths.
  std::fprintf(stderr, "qpz: %zu stale file%s removed from %s\n", removed, removed == 1 ? "" : "s",
               dir.string().c_str());
  return status;
}

}  // namespace
}  // namespace qpz::tool

// The private temporary folder on POSIX: candidates from the environment,
// each created 0700 and checked through lstat, so that a folder or a link
// another user planted is never taken.
#include "platform/temp_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>

namespace qpz::plat {
namespace {

std::string WithSlash(std::string dir) {
  if (!dir.empty() && dir.back() != '/') dir.push_back('/');
  return dir;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// A real directory owned by the user; `othersMask` are the mode bits no one
// else may hold.
bool OwnedDirectory(const std::string& dir, mode_t othersMask) {
  struct stat st {};
  if (dir.empty() || ::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & othersMask) == 0;
}

// Creates the folder (mode 0700) if missing; true when it may be used.
bool MakePrivate(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return OwnedDirectory(dir, S_IRWXG | S_IRWXO);
}

std::string UserFolderName() { return "qpz32d5-" + std::to_string(::geteuid()) + "/"; }

}  // namespace

std::string TempDirectory() {
  const std::string runtime = Env("XDG_RUNTIME_DIR");
  const std::string tmp = Env("TMPDIR");
  const std::string candidates[] = {
      runtime.empty() ? "" : WithSlash(runtime) + "qpz32d5/",
      tmp.empty() ? "" : WithSlash(tmp) + UserFolderName(),
      "/tmp/" + UserFolderName(),
  };
  for (const std::string& dir : candidates) {
    if (!dir.empty() && MakePrivate(dir)) return dir;
  }
  return "";
}

std::string FixedLocationDirectory() {
  const std::string shared = "/tmp/" + UserFolderName();
  if (MakePrivate(shared)) return shared;
  // Another user holds that name: a folder of this process's own, made once.
  static std::mutex m;
  static std::string own;
  std::lock_guard<std::mutex> g(m);
  if (own.empty()) {
    std::string pattern = "/tmp/qpz32d5-" + std::to_string(::geteuid()) + "-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) own = pattern + "/";
  }
  return own;
}

std::string MemoFilePath() { return FixedLocationDirectory() + "memo.txt"; }

bool DirectoryKeepsOthersOut(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return OwnedDirectory(d, S_IWGRP | S_IWOTH);
}

}  // namespace qpz::plat

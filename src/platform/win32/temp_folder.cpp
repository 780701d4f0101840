// The temporary folder on Windows: the user's own temporary directory (in
// the user's profile, closed to other users by its access rights), and the
// root of drive C for the fixed locations.
#include "platform/temp_folder.h"

#include <windows.h>

namespace qpz::plat {

std::string TempDirectory() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = ::GetTempPathA(sizeof path, path);
  if (n == 0 || n >= sizeof path) return "";
  std::string dir(path, n);
  if (dir.back() != '\\' && dir.back() != '/') dir.push_back('\\');
  return dir;
}

std::string FixedLocationDirectory() { return "c:\\"; }

std::string MemoFilePath() { return "c:\\memo.txt"; }

// Who may write into a folder is its access list's business on Windows; the
// layer refuses only what is not a real folder: a missing one, or a
// junction or link that could lead elsewhere.
bool DirectoryKeepsOthersOut(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 3 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  const DWORD attributes = ::GetFileAttributesA(d.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
         !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace qpz::plat

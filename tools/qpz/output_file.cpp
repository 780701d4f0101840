/*
 * Collects a command's output in a temporary file next to the target and swaps it in at the end.
 * The constructor creates the file empty, the command fills it through temp(), and Commit renames
 * it over the target; without a Commit the destructor removes it. StopIfRequested has to be called
 * before Commit, since its message says that the target was left as it was.
 */
#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "play_file.h"

namespace qpz::tool {
namespace fs = std::filesystem;
namespace {

// A name that no other file in the folder has: hidden, with the target's
// name in it so that a person who finds one knows where it came from.
std::string TempName(const fs::path& target) {
  // The tag is 24 random bits as six hex digits: 0x2af for out.wav gives ".out.wav.0002af.part".
  static std::mt19937_64 random{std::random_device{}()};
  char tag[16];
  std::snprintf(tag, sizeof tag, "%06llx", static_cast<unsigned long long>(random() & 0xFFFFFF));
  return (target.parent_path() / ("." + target.filename().string() + "." + tag + ".part")).string();
}

}  // namespace

std::string ErrnoReason(int err, bool creating) {
  switch (err) {
    case ENOENT:
      return creating ? "no such folder" : "no such file";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EISDIR:
      return "it is a folder";
    case ENOTDIR:
      return "a part of the path is not a folder";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
      return "no space left on the device";
#ifdef EDQUOT
    case EDQUOT:
      return "disk quota exceeded";
#endif
    case ENAMETOOLONG:
      return "the name is too long";
    default: {
      std::string text = std::strerror(err);
      // The text follows a colon in the messages, so its first letter is lowered.
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

OutputFile::OutputFile(const std::string& target) : target_(target) {
  std::error_code ec;
  if (fs::is_directory(target, ec)) throw std::runtime_error(target + ": cannot create it: it is a folder");
  hadTarget_ = fs::exists(target, ec);
  for (int attempt = 0;; ++attempt) {
    temp_ = TempName(target);
    errno = 0;
    // "x": fails rather than opening a file that exists already.
    if (std::FILE* f = std::fopen(temp_.c_str(), "wbx")) {
      std::fclose(f);
      return;
    }
    const int err = errno;
    // A name already taken is retried with a new tag, up to 100 times; other errors are reported
    // at once.
    if (err == EEXIST && attempt < 100) continue;
    temp_.clear();
    throw std::runtime_error(target + ": cannot create it: " + ErrnoReason(err, true));
  }
}

OutputFile::~OutputFile() {
  if (committed_ || temp_.empty()) return;
  std::error_code ec;
  fs::remove(temp_, ec);
}

void OutputFile::Commit() {
  std::error_code ec;
  fs::rename(temp_, target_, ec);
  // A failed rename leaves committed_ false, so the destructor still removes the temporary file.
  if (ec) throw std::runtime_error(target_ + ": cannot replace it: " + ErrnoReason(ec.value(), true));
  committed_ = true;
}

void OutputFile::StopIfRequested() {
  if (!StopRequested()) return;
  std::error_code ec;
  fs::remove(temp_, ec);
  committed_ = true;  // nothing left to remove
  throw Interrupted{"interrupted: " + target_ +
                    (hadTarget_ ? " keeps what it held before" : " was not written")};
}

}  // namespace qpz::tool

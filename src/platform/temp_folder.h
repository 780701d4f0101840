// The private temporary folder, and the fixed locations of the Windows host
// (the root of drive C, "c:\memo.txt") that map into it.
#pragma once
#include <string>

namespace qpz::plat {

// The temporary folder, ending in a path separator. On POSIX it is private
// to the user: $XDG_RUNTIME_DIR/qpz32d5/ where set, else $TMPDIR (or /tmp/)
// + qpz32d5-UID/, created with mode 0700 and taken only when it is a real
// directory (not a link) owned by the user with no access for others; else
// the next of these candidates. Empty when none is usable.
std::string TempDirectory();

// Where the fixed locations go: the root of drive C on Windows; on POSIX the
// private folder under /tmp/ (whatever the environment says, so that its
// names stay short), or a fresh private folder of this process when another
// user holds that one. Empty only when no folder can be made at all.
std::string FixedLocationDirectory();

// The diagnostic memo file ("c:\memo.txt"): memo.txt in the fixed location.
std::string MemoFilePath();

// True when no other user can plant a file or a link in the directory: a
// real directory (not a link) owned by the user, writable by no one else.
bool DirectoryKeepsOthersOut(const std::string& dir);

}  // namespace qpz::plat

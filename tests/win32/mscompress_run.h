// Debian's `mscompress` run from a test under Wine: Wine starts a Linux
// program that CreateProcess names by its Linux path.
#pragma once
#include <string>

namespace qpz::test {

// Compresses the file at the Windows path `path` into `path` + ".szdd"
// with mscompress and returns that path; "" when this is not Wine or the
// tool did not make the file. `*why` says which.
std::string MscompressUnderWine(const std::string& path, std::string* why);

}  // namespace qpz::test

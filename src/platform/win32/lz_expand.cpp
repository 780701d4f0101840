// The LZ expansion service over LZ32. LZ32 opens a file that names itself
// "SZDD" but is cut short in its header as a plain file, so the header is
// checked here first and such a file does not open.
#include "platform/lz_expand.h"

#include <windows.h>
#include <lzexpand.h>

#include <cstring>

#include "platform/files.h"
#include "platform/szdd.h"

namespace qpz::plat {
namespace {

// False for a file that starts with the signature but whose header is short
// or names another mode; true for a whole header and for any other file.
bool HeaderOpens(const char* path) {
  const FileHandle f = FileOpen(path, kAccessRead, kShareRead, Creation::kOpenExisting);
  if (!IsFile(f)) return false;
  uint8_t head[kSzddHeaderBytes];
  const int32_t got = FileRead(f, head, static_cast<int32_t>(sizeof head));
  FileClose(f);
  if (got < 0) return false;
  if (got < 4 || std::memcmp(head, "SZDD", 4) != 0) return true;
  SzddHeader header;
  return ParseSzddHeader(head, static_cast<size_t>(got), &header);
}

}  // namespace

LzHandle LzOpen(const char* path) {
  if (path == nullptr || path[0] == '\0' || !HeaderOpens(path)) return -1;
  OFSTRUCT info{};
  const INT h = ::LZOpenFileA(const_cast<LPSTR>(path), &info, OF_READ | OF_SHARE_DENY_WRITE);
  return h >= 0 ? static_cast<LzHandle>(h) : -1;
}

int32_t LzRead(LzHandle h, void* buffer, int32_t bytes) {
  if (h < 0 || buffer == nullptr || bytes < 0) return -1;
  if (bytes == 0) return 0;
  const INT got = ::LZRead(h, static_cast<char*>(buffer), bytes);
  return got >= 0 ? static_cast<int32_t>(got) : -1;
}

void LzClose(LzHandle h) {
  if (h >= 0) ::LZClose(h);
}

}  // namespace qpz::plat

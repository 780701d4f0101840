// The LZ expansion service: a file opened through it reads expanded when it
// is "SZDD"-compressed, and as it stands otherwise.
#pragma once
#include <cstdint>

namespace qpz::plat {

using LzHandle = int32_t;  // negative = failed

// Opens a file for reading. A file that starts with the "SZDD" signature but
// whose header is short or names another compression mode does not open.
LzHandle LzOpen(const char* path);
// Reads up to `bytes` expanded bytes; returns the count (0 at the end), or
// -1 for a bad handle or a read error.
int32_t LzRead(LzHandle h, void* buffer, int32_t bytes);
void LzClose(LzHandle h);

}  // namespace qpz::plat

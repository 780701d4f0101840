/*
 * Takes header fields, a table size and names out of raw bytes and strings that the caller
 * supplies, opening no file itself and reporting unusable bytes through `usable` or -1.
 */
#include "stretch/stretch_input.h"

#include <cstring>

#include "formats/byte_fields.h"

namespace qpz::stretch {

InputHeader ParseInputHeader(const uint8_t* bytes, int32_t count) {
  InputHeader h;
  if (bytes == nullptr || count < 44) return h;
  uint8_t b[kHeaderProbeBytes] = {};
  std::memcpy(b, bytes, static_cast<size_t>(count < kHeaderProbeBytes ? count : kHeaderProbeBytes));
  if (b[0] != 'R' || b[1] != 'I') return h;
  if (LoadLe16(b + 20) != 1) return h;
  h.dataBytes = LoadLeS32(b + 4);
  int32_t f = LoadLe16(b + 16);
  if (f < 16 || f > 64) f = 16;
  // For f = 16 this is 44: 12 bytes of RIFF header, 8 of chunk header, f of format fields, 8 of
  // data chunk header. It stands when the search finds no "data".
  h.dataOffset = f + 28;
  // f is at most 64, so i ends at 162 at the latest and the 8 bytes read there stay inside b.
  for (int32_t i = f + 20; i < f + 100; i += 2) {
    if (std::memcmp(b + i, "data", 4) != 0) continue;
    h.dataOffset = i + 8;
    // The data chunk's own size replaces the RIFF size when it is plausible.
    const int64_t c = LoadLeS32(b + i + 4);
    const int64_t riff = h.dataBytes;
    // With riff 100036 and c 100000 the chunk's size is taken; with riff 836 and c 800 it is not,
    // as c must exceed 1000.
    if (3 * c > riff && c > 1000 && riff < c + 9000 && c < riff) h.dataBytes = static_cast<int32_t>(c);
    break;
  }
  h.channels = LoadLe16(b + 22) == 2 ? 2 : 1;
  h.bits = LoadLe16(b + 34) == 8 ? 8 : 16;
  h.usable = true;
  return h;
}

int32_t StoredTableEntries(const uint8_t* bytes, int32_t count) {
  if (bytes == nullptr || count < kTableProbeBytes) return -1;
  if (std::memcmp(bytes, "LIST", 4) != 0 || std::memcmp(bytes + 8, "INFO", 4) != 0 ||
      std::memcmp(bytes + 12, "ICMT", 4) != 0 || std::memcmp(bytes + 20, "Vuro", 4) != 0) {
    return -1;
  }
  const int32_t s = LoadLeS32(bytes + 16);
  if (s <= 20) return -1;
  // The entries are 2 bytes each and follow 20 other comment bytes: s = 24 gives 2.
  return (s - 20) / 2;
}

std::string ScratchName(const std::string& inputName, const char* extension) {
  const size_t separator = inputName.find_last_of("\\/");
  const size_t dot = inputName.find_last_of('.');
  // A dot before the last separator belongs to a folder: "a.b/take" with ".tmp" gives
  // "a.b/take.tmp".
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return inputName + extension;
  return inputName.substr(0, dot) + extension;
}

bool IsResampleName(const std::string& segmentName) {
  size_t cut = segmentName.find_last_of('\\');
  if (cut == std::string::npos) cut = segmentName.find_last_of('/');
  const std::string part = cut == std::string::npos ? segmentName : segmentName.substr(cut + 1);
  if (part.size() < 3) return false;
  const char first = part[0];
  const char third = part[2];
  return (first == 'h' || first == 'H') &&
         (third == 'l' || third == 'L' || third == 'd' || third == 'D');
}

}  // namespace qpz::stretch

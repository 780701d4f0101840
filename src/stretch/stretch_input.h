// What the stretcher reads from its input file's bytes: the header fields it
// needs, the segment table stored after the samples, and the names it derives
// from the file names it is given.
#pragma once
#include <cstdint>
#include <string>

namespace qpz::stretch {

// Bytes of the file start that the header reader examines.
constexpr int32_t kHeaderProbeBytes = 200;
// Bytes after the samples that show a stored segment table, and the offset of
// the table's first entry from the end of the samples.
constexpr int32_t kTableProbeBytes = 24;
constexpr int32_t kTableEntriesOffset = 40;

struct InputHeader {
  bool usable = false;
  int32_t dataBytes = 0;   // bytes of sample data, by the header
  int32_t dataOffset = 0;  // file offset of the first sample
  int32_t channels = 1;
  int32_t bits = 16;
};

// Reads the header from the first `count` bytes of a file (at most
// kHeaderProbeBytes are examined; missing bytes count as zero).
InputHeader ParseInputHeader(const uint8_t* bytes, int32_t count);

// The number of entries of a stored table announced by the kTableProbeBytes
// at the end of the samples ("LIST", size, "INFO", "ICMT", comment size S,
// "Vuro"), or -1 when they do not show one.
int32_t StoredTableEntries(const uint8_t* bytes, int32_t count);

// The input name up to its last "." (in the file name part) followed by
// `extension`; a file name without "." gets the extension appended.
std::string ScratchName(const std::string& inputName, const char* extension);

// True when the file name part of a segment file name asks for resampling:
// first character "h" or "H", third "l", "L", "d" or "D".
bool IsResampleName(const std::string& segmentName);

}  // namespace qpz::stretch

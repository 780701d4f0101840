// The two duration queries: a sample file's length in time-line bytes, by
// name or on the host's open file at an offset.
#pragma once
#include <cstdint>

namespace qpz {

// 0 when the file cannot be opened or holds fewer than 270 bytes.
int32_t WaveDurationOfFile(const char* fileName);
// On an open file (0 and -1 mean none: result 0). Bytes missing behind the
// offset read as zero; a failed seek or read returns fileLength unchanged.
int32_t WaveDurationAt(intptr_t file, int32_t offset, int32_t fileLength);

}  // namespace qpz

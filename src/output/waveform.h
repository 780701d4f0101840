// The waveform overview: the smallest and largest sample of each of a number
// of equal columns of a 16-bit sample file, for the host's drawing.
#pragma once
#include <cstdint>

namespace qpz {

// The samples are 16-bit little-endian after a 90-byte header that is not
// examined; result gets 2 x columns values (minimum, maximum per column).
// 0 = done (nothing written for columns <= 0), 1 = the file cannot be opened.
int32_t WaveOverview(const char* fileName, int32_t columns, int16_t* result);

}  // namespace qpz

// The duration rules shared by the two duration queries: the length in
// time-line bytes (44.1 kHz 16-bit stereo) of a sample from the first bytes
// of its header and a length to assume.
#pragma once
#include <cstdint>

namespace qpz {

// The duration queries look at this many header bytes.
constexpr int kDurationHeadBytes = 270;

// 0 when the bytes are neither a WAV nor a compressed sample, negative for a
// WAV that is not PCM. Results are saturated into the 32-bit range, and a
// compressed sample with a negative count yields 0.
int32_t DurationFromHead(const uint8_t (&head)[kDurationHeadBytes], int64_t length);

}  // namespace qpz

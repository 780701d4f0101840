// Sample preparation (RWavToTemp): any sample the arrangement can play, or a
// region of a file the host holds open, decoded by the engine's own mixing
// entry into a file of raw 16-bit mono samples at 44.1 kHz; for a drum slot
// at most one bar, resampled by the drum's pitch (forwards or backwards) and
// passed through the effect chain with the drum machine's settings.
#pragma once
#include <cstdint>

namespace qpz {

// Drum targets 1 .. 16 address drum slots 0 .. 15.
constexpr int32_t kLastDrumTarget = 16;

// target <= 0: the whole sample into destination; 1 .. 16: the drum file of
// slot target - 1. file, offset, length: a region of the host's open file
// (file 0: none). fade > 0: fade the end and round the length to whole
// steps. 0 = done (also without the engine, for a null source, or an empty
// one without a handle); 1 = a file could not be opened, mapped or read, a
// compressed header is unusable, or the target addresses no drum slot.
int32_t PrepareSample(const char* source, const char* destination, int32_t target, intptr_t file, int32_t offset,
                      int32_t length, int32_t fade);

}  // namespace qpz

// The capture of one voice's output into CaptureFile.
#pragma once
#include <cstdint>

namespace qpz {

// Appends the bytes just copied into `slot` to CaptureFile: step-index codes
// for the arrangement's voice, raw samples for the others.
void AppendCapture(int32_t slot, const int16_t* samples, int32_t bytes);

}  // namespace qpz

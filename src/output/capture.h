// The capture of one voice's output into CaptureFile.
#pragma once
#include <cstdint>

namespace qpz {

// Appends the bytes just copied into `slot` to CaptureFile: step-index codes
// for the arrangement's voice, raw samples for the others.
void AppendCapture(int32_t slot, const int16_t* samples, int32_t bytes);
// Empties the name of CaptureFile: no voice is captured (AInit).
void ClearCaptureFile();
// Encodes stereo samples of the arrangement's voice as step indices and
// appends them to the file (a file handle; not a file: encode only).
int32_t EncodeCapture(intptr_t file, const int16_t* samples, int32_t bytes);

}  // namespace qpz

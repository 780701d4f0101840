// The one writer of the engine's 44-byte WAV header.
#pragma once
#include <cstdint>

namespace qpz {

// Writes the header of 44.1 kHz 16-bit PCM with `channels` (1 or 2) and
// dataBytes at the current position of `file`, in one write whose result is
// not examined.
void WriteWavHeader(intptr_t file, int channels, int32_t dataBytes);

// The engine's form: the file is gEngine.exporting.RenderFile, the data length
// gEngine.exporting.RenderBytes, and CaptureMode 2 gives a mono header (0 and
// 1 a stereo one). Callers set these just before the call.
void WriteWavHeader();

}  // namespace qpz

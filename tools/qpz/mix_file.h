// Edits of a rendered mix file (the engine's export: a 44-byte header and
// 16-bit stereo data) made before it replaces the output.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace qpz::tool {

// Mixes everything past the first `loopBytes` of data back onto the start
// (saturating like the engine's mix) and cuts the file there, so that it
// loops without a seam. The tail must not be longer than the loop.
// Throws std::runtime_error.
void FoldTail(const std::string& path, int64_t loopBytes);

// Removes the first `bytes` of data (a lead of silence). Throws
// std::runtime_error.
void DropLead(const std::string& path, int64_t bytes);

// Multiplies every sample by `gain`, rounded and kept within 16 bits.
// Throws std::runtime_error.
void ScaleMix(const std::string& path, double gain);
// The highest absolute sample value of a 16-bit WAV file.
int PeakOf(const std::string& wavPath);

// Samples of a 16-bit WAV file at full scale (32767 or -32768/-32767).
int64_t CountClipped(const std::string& wavPath);
// The same count over `count` samples in memory.
int64_t ClippedIn(const int16_t* samples, size_t count);

}  // namespace qpz::tool

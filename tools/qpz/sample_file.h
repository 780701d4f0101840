// Whole-file reading and writing for the sample-file commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::tool {

// Reads the whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Writes 16-bit mono 44.1 kHz samples as a WAV file; false on failure.
bool WriteMonoWav(const std::string& path, const std::vector<int16_t>& samples);

// Seconds of the engine's time line (44.1 kHz 16-bit stereo bytes).
inline double TimeLineSeconds(int64_t bytes) { return static_cast<double>(bytes) / 176400.0; }

}  // namespace qpz::tool

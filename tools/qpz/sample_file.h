// Whole-file reading and writing for the sample-file commands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::tool {

// Reads the whole file; false when it cannot be read (a folder is not read).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes);
// Reads at most `limit` bytes from the start and the file's size.
bool ReadFileHead(const std::string& path, size_t limit, std::vector<uint8_t>& head, int64_t& fileBytes);
// Why `path` cannot be opened for reading, in the words of the messages
// ("no such file", "permission denied", "it is a folder").
std::string ReadFailure(const std::string& path);
// Writes `bytes` as the whole file; false on failure.
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes 16-bit 44.1 kHz samples (1 or 2 channels, interleaved) as a WAV
// file with the engine's 44-byte header; false on failure.
bool WriteWav16(const std::string& path, int channels, const std::vector<int16_t>& samples);
inline bool WriteMonoWav(const std::string& path, const std::vector<int16_t>& samples) {
  return WriteWav16(path, 1, samples);
}

// Seconds of the engine's time line (44.1 kHz 16-bit stereo bytes).
inline double TimeLineSeconds(int64_t bytes) { return static_cast<double>(bytes) / 176400.0; }

}  // namespace qpz::tool

// Small WAV files made in code for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::test {

// A canonical PCM WAV (44-byte header). `samples` are 16-bit values; for
// 8-bit files each is stored as (v >> 8) + 128. Interleave stereo yourself.
void WriteWav(const std::string& path, int32_t rate, int16_t channels, int16_t bits,
              const std::vector<int16_t>& samples);
// The raw bytes of such a file.
std::vector<uint8_t> MakeWav(int32_t rate, int16_t channels, int16_t bits, const std::vector<int16_t>& samples);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::string& path);
// The 16-bit samples after a 44-byte header.
std::vector<int16_t> ReadWavSamples16(const std::string& path);
// `n` samples of a repeatable noise from -amplitude to amplitude - 1 (seeded).
std::vector<int16_t> Noise(size_t n, uint32_t seed, int amplitude = 3000);
// A fresh empty directory for one test, ending in a separator ('/'; '\\' on
// Windows, as the system names folders there).
std::string TempDir(const std::string& tag);
// Little-endian field readers for checking headers.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at);
uint16_t Le16(const std::vector<uint8_t>& b, size_t at);

}  // namespace qpz::test

// Bitmap files and "SZDD" files made in code for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qpz::test {

struct BmpLayout {
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bitCount = 24;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> colours;  // written right after the 40-byte header
  std::vector<uint8_t> pixels;    // written right after the colour table
};

// A bitmap file: 14-byte file header, 40-byte information header, colour
// table, pixel rows.
std::vector<uint8_t> MakeBmp(const BmpLayout& layout);
// Bytes i = 0, 1, ... of a recognisable pattern.
std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed);
// An "SZDD" file whose stream holds only literals.
std::vector<uint8_t> MakeSzddLiterals(const std::vector<uint8_t>& data);
// Compresses a file with the system's `mscompress`; returns the path of the
// compressed copy, or "" when the tool is missing or fails.
std::string CompressWithMscompress(const std::string& path);

}  // namespace qpz::test

// What the seed writers share: writing one seed file, and the header of an
// "SZDD" file.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qpz::seeds {

inline void WriteSeed(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Appends `count` 16-bit little-endian samples of a sawtooth of the given
// step, wrapped into -half .. half.
inline void AppendSawtooth(std::vector<uint8_t>& b, int count, int step, int half) {
  for (int i = 0; i < count; ++i) {
    const auto v = static_cast<int16_t>((i * step) % (2 * half) - half);
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
}

inline std::vector<uint8_t> SzddHeader(uint32_t length, uint8_t missingChar) {
  std::vector<uint8_t> b = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A', missingChar};
  for (int shift = 0; shift < 32; shift += 8) b.push_back(static_cast<uint8_t>(length >> shift));
  return b;
}

}  // namespace qpz::seeds

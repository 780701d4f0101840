// Small sound fixtures of the player tests, made in code.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qpz::test {

// Uniform pseudo-random samples in -range .. range.
inline std::vector<int16_t> Noise(int samples, uint32_t seed, int32_t range) {
  std::vector<int16_t> v(samples);
  for (auto& s : v) {
    seed = seed * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>((seed >> 8) % (2 * range + 1)) - range);
  }
  return v;
}

// Writes raw 16-bit samples (the prepared-sample files have no header).
inline bool WriteRaw(const std::string& path, const std::vector<int16_t>& samples) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // An empty file is written too; fwrite is not given the null data of an
  // empty vector.
  const size_t n = samples.empty() ? 0 : std::fwrite(samples.data(), 2, samples.size(), f);
  return std::fclose(f) == 0 && n == samples.size();
}

}  // namespace qpz::test

// Small sound fixtures of the player tests, made in code.
#pragma once
#include <cstdint>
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

}  // namespace qpz::test

// Signals made in code for the tests of this area.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "stretch/stretch_core.h"

namespace qpz::stretch::testing {

// The period signal of 16-bit samples: scaled floats and the zero padding.
inline std::vector<float> PeriodSignal(const std::vector<int16_t>& samples) {
  std::vector<float> x(samples.size() + kPeriodPadding, 0.0f);
  for (size_t i = 0; i < samples.size(); ++i) x[i] = static_cast<float>(samples[i] / 32768.0 + 1e-10);
  return x;
}

// Uniform noise of +/- amplitude.
inline std::vector<int16_t> Noise(size_t n, uint32_t seed, int amplitude) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-amplitude, amplitude);
  std::vector<int16_t> v(n);
  for (auto& s : v) s = static_cast<int16_t>(d(rng));
  return v;
}

// A new note of two harmonics every half second, with a sharp attack and a
// decay, over quiet noise: periods that change and onsets to mark.
inline std::vector<int16_t> Notes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> pitch(90.0, 600.0);
  std::normal_distribution<double> noise(0, 200);
  std::vector<int16_t> v(n);
  double f = pitch(rng), phase = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t inNote = i % 22050;
    if (inNote == 0) f = pitch(rng);
    phase += 2 * M_PI * f / 44100;
    const double env = std::exp(-4.0 * inNote / 44100.0) * std::min(1.0, inNote / 40.0);
    const double s = env * (9000 * std::sin(phase) + 3000 * std::sin(2 * phase)) + noise(rng);
    v[i] = static_cast<int16_t>(std::clamp(s, -32768.0, 32767.0));
  }
  return v;
}

}  // namespace qpz::stretch::testing

// Small sound fixtures of the player tests, made in code.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/lookup_tables.h"
#include "output/pitch_shifter.h"

namespace qpz::test {

// The grain window of the pitch shifter, filled once.
inline const std::vector<int32_t>& GrainWindow() {
  static const std::vector<int32_t> w = [] {
    std::vector<int32_t> v(kGrainWindowLength);
    FillGaussWindow(v.data());
    return v;
  }();
  return w;
}

// One run of the pitch shifter: key pitch, stretch mode, source and the
// block sizes of successive calls.
struct RenderCase {
  const char* what;
  int32_t pitch;
  bool stretch;
  std::vector<int16_t> source;
  std::vector<int> blocks;
};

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

// |DTFT| of a Hann-windowed signal at frequency f (the phasor turns by
// rotation, renormalised now and then).
inline double Magnitude(const std::vector<int16_t>& x, size_t from, size_t n, double f) {
  static std::vector<double> hann;
  if (hann.size() != n) {
    hann.resize(n);
    for (size_t i = 0; i < n; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
  }
  const double w = 2 * M_PI * f / 44100.0;
  const double cw = std::cos(w), sw = std::sin(w);
  double pr = 1, pi = 0, re = 0, im = 0;
  for (size_t i = 0; i < n; ++i) {
    const double v = hann[i] * x[from + i];
    re += v * pr;
    im -= v * pi;
    const double nr = pr * cw - pi * sw;
    pi = pr * sw + pi * cw;
    pr = nr;
    if ((i & 1023) == 1023) {
      const double m = std::hypot(pr, pi);
      pr /= m;
      pi /= m;
    }
  }
  return std::hypot(re, im);
}

// The strongest frequency within lo .. hi: a coarse scan, then a golden
// section search around the best point.
inline double PeakFrequency(const std::vector<int16_t>& x, size_t from, size_t n, double lo, double hi) {
  double best = lo, bestMag = -1;
  for (double f = lo; f <= hi; f += 1.0) {
    const double m = Magnitude(x, from, n, f);
    if (m > bestMag) bestMag = m, best = f;
  }
  double a = best - 1.0, b = best + 1.0;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 24; ++i) {
    const double c = b - g * (b - a), d = a + g * (b - a);
    if (Magnitude(x, from, n, c) > Magnitude(x, from, n, d)) b = d; else a = c;
  }
  return (a + b) / 2;
}

}  // namespace qpz::test

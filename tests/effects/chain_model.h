// A plain per-sample model of the effect chain written from its rules, with
// its own state and rings, for the tests of the chain and of the drum
// preparation that runs sound through it; and the test signals they share.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "effects/effect_state.h"

namespace qpz::test {

inline int16_t Flipped(int32_t v) { return static_cast<int16_t>(v ^ 0x3830); }

// The test signals' generator.
inline uint32_t Next(uint32_t& s) {
  s = s * 1664525u + 1013904223u;
  return s >> 8;
}


// The model: every stage per sample, 64-bit arithmetic, the clamps of the
// rules; its own copy of the state and rings.
struct Model {
  explicit Model(int32_t length) : ringLength(length), echo(length, 0), robot(length, 0) {}
  int32_t ringLength;
  EffectCoefficients c;
  std::vector<int64_t> history = std::vector<int64_t>(kHistoryLength, 0);
  int64_t hpos = 0, sum = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0, slopePrev = 0, slewPrev = 0, slewStep = 512;
  std::vector<int64_t> echo, robot;
  int64_t stretch = 0;

  static int64_t Lim(int64_t v, int64_t a) { return std::max(-a, std::min(a, v)); }

  int64_t Comb(std::vector<int64_t>& ring, int64_t position, int64_t delay, int64_t fb, int64_t m, int64_t& o) {
    o = Lim(ring[position % ringLength], 265536);
    ring[(position + delay) % ringLength] = m + ((fb * o) >> 10);
    return o;
  }

  int16_t Sample(int16_t in, int64_t position) {
    if (stretch == 1) return in;
    int64_t x = in;
    const int64_t d = c.DistortionOn ? c.FlipMix : 0;
    if (d > 0) x = (x * (4096 - d) + Flipped(in) * d) >> 12;
    int64_t w = x;
    if (c.FilterOn) {
      const int64_t old = history[((hpos - c.AverageLength) % kHistoryLength + kHistoryLength) % kHistoryLength];
      history[hpos] = x;
      hpos = (hpos + 1) % kHistoryLength;
      sum += x - old;
      const int64_t avg = (sum * c.AverageScale) >> 14;
      const int64_t y = std::max<int64_t>(-230000, std::min<int64_t>(230000, avg - x2 + ((c.FeedbackY2 * y2 + c.FeedbackY1 * y1) >> 12)));
      x2 = x1;
      x1 = avg;
      y2 = y1;
      y1 = y;
      w = (avg * c.DryGain + y * c.WetGain) >> 13;
    }
    if (c.RobotOn) {
      int64_t o;
      Comb(robot, position, c.RobotDelay, c.RobotFeedback, w, o);
      w = ((c.RobotMix * o) >> 10) + (((824 - c.RobotMix) * w) >> 10);
    }
    if (c.DistortionOn && c.SlopeDrive > 1) {
      const int64_t delta = w - slopePrev;
      int64_t t = ((((delta * c.SlopeDrive) >> 4) + 256) * delta) >> 8;
      if (t > 9999) t = 9999;
      slopePrev = w;
      w = ((slopePrev - delta + t) * c.SlopeGain) >> 13;
    }
    if (c.EchoOn) {
      int64_t o;
      Comb(echo, position, c.EchoDelay, c.EchoFeedback, w, o);
      w = w + ((c.EchoLevel * o) >> 10);
    }
    int64_t y = c.VolumeOn > 0 ? Lim((std::max<int64_t>(c.ClipLow, std::min<int64_t>(c.ClipHigh, w)) * c.OutputGain) >> 10, 32767)
                               : Lim(w, 32767);
    const bool smooth = (c.FilterOn > 0 && c.WetGain > 134) || (c.EchoOn > 0 && c.EchoLevel > 172) ||
                        c.DistortionOn > 0 || (c.RobotOn > 0 && c.RobotMix > 172);
    if (smooth) {
      const int64_t delta = y - slewPrev;
      if (delta >= slewStep || delta < -slewStep) {
        y = delta >= slewStep ? slewPrev + slewStep : slewPrev - slewStep;
        if (slewStep < 20000) slewStep *= 2;
      } else if (slewStep > 512) {
        slewStep -= slewStep / 4;
      }
      slewPrev = y;
    }
    return static_cast<int16_t>(y);
  }

  std::vector<int16_t> Block(const std::vector<int16_t>& in, int64_t position) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < in.size(); ++i) out.push_back(Sample(in[i], (position + static_cast<int64_t>(i)) % ringLength));
    return out;
  }
};

}  // namespace qpz::test

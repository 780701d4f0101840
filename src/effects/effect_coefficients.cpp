/*
 * Turns control values into the integer coefficients that RunEffectChain multiplies by and shifts
 * back down. The player's and the preparation's set share the helpers for moving average,
 * resonator and bit-flip share, each over its own input scaling. A new average window also
 * rebuilds RunningSum from the history, so coefficients and running state have to change together.
 * Both engine forms write the same group in gEngine.effects, so the set computed last governs the
 * chain.
 */
#include "effects/effect_coefficients.h"

#include <cmath>

#include "effects/effect_chain.h"
#include "engine/engine_state.h"

namespace qpz {
namespace {

// The constants as the products the coefficient rules are written with; the
// last bit of 1.4 x 1.4 x 1.4 (2.7439999999999993) differs from 2.744.
const double kCube14 = 1.4 * 1.4 * 1.4;
const double kCube16 = 1.6 * 1.6 * 1.6;
const double kSquare14 = 1.4 * 1.4;
constexpr double kCube12 = 1.728;
constexpr double kAverageCurve = 113.79153390987707;  // 250 / 1.3^3
constexpr double kAlmostOne = 0.9999999999;

// Checks the upper limit only: the callers add the positive constants 644 and 100, so the sum
// cannot fall below INT32_MIN.
int32_t AddSaturated(int32_t a, int32_t b) {
  const int64_t s = static_cast<int64_t>(a) + b;
  return s > INT32_MAX ? INT32_MAX : static_cast<int32_t>(s);
}

double Cube(double x) { return x * x * x; }

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The lower limit of 1 also keeps the division below from dividing by zero. Strength 0.5 gives
// 0.125 x 250 = 31.25, so length 31 and scale 528 + 15 = 543. Length 1 gives 16384, which is unity
// after the chain's shift by 14.
void SetAverage(double strength, EffectCoefficients& c, EffectState& s) {
  c.AverageLength = Clamp(TruncToInt32(Cube(strength * 1.3) * kAverageCurve), 1, 350);
  c.AverageScale = 16384 / c.AverageLength + (c.AverageLength - 1) / 2;
  RecomputeRunningSum(c, s);
}

// The resonator's y[n-2] coefficient from its strength a; returns v.
double SetFeedbackY2(double a, EffectCoefficients& c) {
  // For a from 0 to 1.4, v runs from about -0.9999 to -0.95 (-4095 to -3891 in 4096ths). It cannot
  // go below -0.9999, so the resonator's ringing decays.
  double u = 1.0 - Cube(a) / kCube14;
  if (u >= 1.0) u = kAlmostOne;
  const double v = -0.0499 * u - 0.95;
  c.FeedbackY2 = TruncToInt32(4096.0 * v);
  return v;
}

// Needs the v that SetFeedbackY2 returned. The part taken off 1 - v stays above 0.01 because k
// stays below 1; at 1 - v itself the recursion would no longer decay.
void SetFeedbackY1(double b, double v, EffectCoefficients& c) {
  double k = 1.0 - Cube(b) / kCube14;
  if (k >= 1.0) k = kAlmostOne;
  c.FeedbackY1 = TruncToInt32(((1.0 - v) - (0.11 - 0.1 * k)) * 4096.0);
}

// Amount 0 gives 0.16 x 4096 x 0.72, truncated to 471 of 4096; amount 1 gives 0, which bypasses
// the flip.
int32_t FlipShare(double amount) {
  const double x = (1.0 - (0.4 * amount + 0.6)) * 1.4;
  return TruncToInt32(x * x / kSquare14 * 4096.0 * 0.72);
}

}  // namespace

int32_t TruncToInt32(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Walks back from the next write position: with HistoryPos 2 and length 3 it adds entries 1, 0 and
// the last one. The sum wraps as the chain's does, so later removals cancel exactly.
void RecomputeRunningSum(const EffectCoefficients& c, EffectState& s) {
  int32_t i = s.HistoryPos % kHistoryLength;
  if (i < 0) i += kHistoryLength;
  int32_t sum = 0;
  for (int32_t k = 0; k < c.AverageLength && k < kHistoryLength; ++k) {
    i = i == 0 ? kHistoryLength - 1 : i - 1;
    sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(s.History[i]));
  }
  s.RunningSum = sum;
}

void ComputePlayerSet(const int32_t* params, int32_t beatBytes, const double* expConstants, EffectCoefficients& c,
                      EffectState& s) {
  const int32_t range = params[kParamEffectRange];
  if (range == 0) return;
  auto p = [&](int k) { return static_cast<double>(params[k]) / static_cast<double>(range); };
  const double e1 = expConstants[0], e3 = expConstants[2];

  // The chain shifts this gain by 10, so 4096 means four times. Volume parameter 0 gives 4096, the
  // midpoint 1101 (about unity) and full range 0.
  c.OutputGain = Clamp(TruncToInt32((std::exp(3.0 - 2.0 * p(kParamSampleVolume)) - e1) / (e3 - e1) * 4096.0), 0, 4096);
  c.ClipHigh = 519984;
  c.ClipLow = -519984;
  SetAverage(p(kParamCutOff), c, s);

  const double v = SetFeedbackY2((0.9 * p(kParamResonance) + 0.1) * 1.4, c);
  SetFeedbackY1(1.4 * p(kParamOverDrive), v, c);
  c.DryGain = TruncToInt32(8192.0 * p(kParamFilterVolume));
  const double drive = p(kParamOverDrive);
  c.WetGain = TruncToInt32((8192.0 - c.DryGain) / (4.0 + 14.0 * drive + 3.0 * Cube((1.0 - drive) * 1.6) / kCube16 +
                                                   6.0 * (1.0 - p(kParamResonance))));

  const int32_t half = beatBytes / 2, sixtyFourth = beatBytes / 64, seven68th = beatBytes / 768;
  // A delay of 0 would put the read and write index on the same ring entry and act as a full ring,
  // hence the lower limit. With a beat of 96000 the delay runs from 47998 down to 1500.
  double t = half * (1.0 - p(kParamEchoTime));
  t = std::fmin(t, half - 2);
  t = std::fmax(t, sixtyFourth);
  c.EchoDelay = TruncToInt32(t);
  c.EchoFeedback = TruncToInt32(999.0 * (1.0 - p(kParamFeedBack)));
  c.EchoLevel = TruncToInt32(714.0 * (1.0 - p(kParamEchoVolume)));

  t = sixtyFourth * (0.75 * (1.0 - p(kParamRobotColor)) + 0.25);
  t = std::fmin(t, sixtyFourth);
  t = std::fmax(t, seven68th);
  c.RobotDelay = TruncToInt32(t);
  // Between 644 and 944 of 1024, so the comb always loses level per pass. RobotMix runs from 100
  // to 824, and the chain takes 824 minus it as the dry share.
  c.RobotFeedback = AddSaturated(TruncToInt32(300.0 * (1.0 - p(kParamRobotVolume))), 644);
  c.RobotMix = AddSaturated(TruncToInt32(724.0 * (1.0 - p(kParamRobotVolume))), 100);

  c.FlipMix = FlipShare(p(kParamDistortion1));
  const double slope = (1.0 - (0.8 * p(kParamDistortion2) + 0.2)) * 1.2;
  c.SlopeDrive = TruncToInt32(Cube(slope) / kCube12 * 860.0);
  const double g = (1.0 - p(kParamDistortion2)) * 1.4;
  c.SlopeGain = TruncToInt32(5192.0 - g * g / kSquare14 * 2144.0);

  c.FilterOn = params[kParamFilterLed];
  c.EchoOn = params[kParamEchoLed];
  c.DistortionOn = params[kParamDistortionLed];
  c.VolumeOn = params[kParamVolLed];
  c.RobotOn = params[kParamRoboLed];
}

// The D-values run against the player's parameters: q stands where the player's set has 1 - p, as
// in cut-off, echo time and distortion.
void ComputePreparationSet(const PreparationValues& d, int32_t beatBytes, EffectCoefficients& c, EffectState& s) {
  auto q = [](int32_t x) { return static_cast<double>(x) / 32767.0; };
  SetAverage(1.0 - q(d.DCutOff), c, s);

  const double open = 1.0 - q(d.DResonance);
  const double a = 0.85 * open + 0.15;
  const double v = SetFeedbackY2(1.4 * a, c);
  const double b = 0.285 * open + 0.5;
  SetFeedbackY1(1.4 * b, v, c);
  c.DryGain = TruncToInt32(0.5 * open * 8192.0);
  c.WetGain = TruncToInt32((8192.0 - c.DryGain) /
                           (4.0 + 14.0 * (1.0 - b) + 3.0 * Cube((1.0 - b) * 1.6) / kCube16 + 6.0 * (1.0 - a)));

  const int32_t half = beatBytes / 2;
  double t = d.DEchoTime / 32810.0 * half;
  t = std::fmin(t, half);
  t = std::fmax(t, beatBytes / 64);
  c.EchoDelay = TruncToInt32(t);
  c.EchoFeedback = TruncToInt32(988.0 * q(d.DFeedback));
  // The echo level follows DFeedback too, from 249 to 606.
  c.EchoLevel = TruncToInt32((0.5 * q(d.DFeedback) + 0.35) * 714.0);
  c.FlipMix = FlipShare(1.0 - q(d.DDistortion));

  c.FilterOn = d.DFilterLed;
  c.EchoOn = d.DEchoLed;
  c.DistortionOn = d.DDistortionLed;
  // The robot ring holds the samples being prepared, so that stage must stay off. SlopeDrive 0
  // skips the slope while DistortionOn can still run the bit flip. Coefficients of the skipped
  // stages keep their previous values.
  c.VolumeOn = 0;
  c.RobotOn = 0;
  c.SlopeDrive = 0;
}

void PlayerEffectSet() {
  int32_t params[kParamRobotVolume + 1] = {};
  // Each entry is read once into a local copy, so a keyword that changes ParamTable meanwhile
  // cannot alter a value between two uses.
  for (int k = kParamEffectRange; k <= kParamRobotVolume; ++k) params[k] = gEngine.params.ParamTable[k];
  ComputePlayerSet(params, EffectBeatBytes(), gEngine.tables.ExpConstants, gEngine.effects.coefficients,
                   gEngine.effects.state);
}

void PreparationEffectSet() {
  const DrumMachine& m = gEngine.drums;
  const PreparationValues d{m.DCutOff,    m.DResonance, m.DEchoTime, m.DFeedback,
                            m.DDistortion, m.DFilterLed, m.DEchoLed,  m.DDistortionLed};
  ComputePreparationSet(d, EffectBeatBytes(), gEngine.effects.coefficients, gEngine.effects.state);
}

}  // namespace qpz

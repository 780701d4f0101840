// The player's and the preparation's coefficient sets: the documented values
// as a table, and a sweep of every parameter against a reference written
// here from the rules (allowed to differ by one where the last bit of a
// double decides a truncation).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "effects/effect_coefficients.h"

namespace qpz::test {
namespace {

// Feeds parameter values to the two coefficient calculations and compares the integer results with
// fixed numbers and with a second calculation in doubles. Player runs the player's set on fresh
// structs, Get turns a Field into a struct member, and the same Field indexes the Expected array
// filled by the reference functions. The sweeps move one input at a time while the rest stay at a
// middle value, and ExpectNear does the comparing. The reference has limits worked out for this
// beat length written into it, so a different kBeat needs new numbers there.
constexpr int32_t kBeat = 75600;  // the default tempo
constexpr int32_t kFull = 32767;

// Entries not set stay 0, but the range starts at full scale, because a range of 0 makes
// ComputePlayerSet leave its outputs alone.
struct Params {
  int32_t v[37] = {};
  Params() { v[kParamEffectRange] = kFull; }
  // Returns the object itself so that calls can be chained, also on a temporary, which lives until
  // the end of the full expression.
  Params& Set(int k, int32_t x) {
    v[k] = x;
    return *this;
  }
};

// Powers of e for exponents 1 to 4, in that order, computed on the first call and shared by later
// ones.
const double* Exps() {
  static const double e[4] = {std::exp(1.0), std::exp(2.0), std::exp(3.0), std::exp(4.0)};
  return e;
}

// Coefficients and state are new on each call, so nothing carries over between cases. The state is
// thrown away; tests that look at the running sum call ComputePlayerSet themselves.
EffectCoefficients Player(const Params& p) {
  EffectCoefficients c;
  EffectState s;
  ComputePlayerSet(p.v, kBeat, Exps(), c, s);
  return c;
}

// The order fixes the index into Expected::f. A new entry needs a larger array there, a case in
// Get and a value in the reference functions.
enum Field { kAvgLen, kAvgScale, kY2, kY1, kDry, kWet, kEchoDelay, kEchoFb, kEchoLvl, kRobotDelay, kRobotFb,
             kRobotMix, kOutGain, kFlip, kSlopeDrive, kSlopeGain };

int32_t Get(const EffectCoefficients& c, Field f) {
  switch (f) {
    case kAvgLen: return c.AverageLength;
    case kAvgScale: return c.AverageScale;
    case kY2: return c.FeedbackY2;
    case kY1: return c.FeedbackY1;
    case kDry: return c.DryGain;
    case kWet: return c.WetGain;
    case kEchoDelay: return c.EchoDelay;
    case kEchoFb: return c.EchoFeedback;
    case kEchoLvl: return c.EchoLevel;
    case kRobotDelay: return c.RobotDelay;
    case kRobotFb: return c.RobotFeedback;
    case kRobotMix: return c.RobotMix;
    case kOutGain: return c.OutputGain;
    case kFlip: return c.FlipMix;
    case kSlopeDrive: return c.SlopeDrive;
    case kSlopeGain: return c.SlopeGain;
  }
  // Reached only with a value outside the enum; the cases above all return.
  return 0;
}

// Parameters that are not listed stay 0, so an expected value may depend on those zeros too.
struct PlayerCase {
  std::string name;
  std::vector<std::pair<int, int32_t>> params;
  Field field;
  int32_t want;
};

TEST(PlayerEffectSet, DocumentedValues) {
  // CutOff half, traced: (1.3 x 0.49998) cubed x 113.79 is 31.2, so the length is 31, and the
  // scale is 16384 / 31 + 30 / 2 = 528 + 15 = 543. With everything at 0 the wet divisor is 4 + 0 +
  // 3 + 6 = 13, and 8192 / 13 gives 630.
  const PlayerCase cases[] = {
      {"CutOff 0", {{kParamCutOff, 0}}, kAvgLen, 1},
      {"CutOff 0", {{kParamCutOff, 0}}, kAvgScale, 16384},
      {"CutOff half", {{kParamCutOff, 16383}}, kAvgLen, 31},
      {"CutOff half", {{kParamCutOff, 16383}}, kAvgScale, 543},
      {"CutOff full", {{kParamCutOff, kFull}}, kAvgScale, 189},
      {"SampleVolume 0", {{kParamSampleVolume, 0}}, kOutGain, 4096},
      {"SampleVolume half", {{kParamSampleVolume, 16384}}, kOutGain, 1101},
      {"SampleVolume full", {{kParamSampleVolume, kFull}}, kOutGain, 0},
      {"EchoTime 0", {{kParamEchoTime, 0}}, kEchoDelay, 37798},
      {"EchoTime full", {{kParamEchoTime, kFull}}, kEchoDelay, 1181},
      {"RobotColor 0", {{kParamRobotColor, 0}}, kRobotDelay, 1181},
      {"RobotColor full", {{kParamRobotColor, kFull}}, kRobotDelay, 295},
      {"RobotVolume 0", {{kParamRobotVolume, 0}}, kRobotFb, 944},
      {"RobotVolume 0", {{kParamRobotVolume, 0}}, kRobotMix, 824},
      {"Resonance, OverDrive 0", {{kParamResonance, 0}, {kParamOverDrive, 0}}, kY2, -4095},
      {"Resonance, OverDrive 0", {{kParamResonance, 0}, {kParamOverDrive, 0}}, kY1, 8150},
      {"Resonance, OverDrive full", {{kParamResonance, kFull}, {kParamOverDrive, kFull}}, kY2, -3891},
      {"Resonance, OverDrive full", {{kParamResonance, kFull}, {kParamOverDrive, kFull}}, kY1, 7536},
      {"FilterVolume full", {{kParamFilterVolume, kFull}}, kDry, 8192},
      {"FilterVolume full", {{kParamFilterVolume, kFull}}, kWet, 0},
      {"filter at 0", {}, kDry, 0},
      {"filter at 0", {}, kWet, 630},
      {"Distortion1 0", {{kParamDistortion1, 0}}, kFlip, 471},
      {"Distortion1 full", {{kParamDistortion1, kFull}}, kFlip, 0},
      {"Distortion2 0", {{kParamDistortion2, 0}}, kSlopeDrive, 440},
      {"Distortion2 0", {{kParamDistortion2, 0}}, kSlopeGain, 3048},
      {"Distortion2 full", {{kParamDistortion2, kFull}}, kSlopeDrive, 0},
      {"Distortion2 full", {{kParamDistortion2, kFull}}, kSlopeGain, 5192},
      {"FeedBack 0", {{kParamFeedBack, 0}}, kEchoFb, 999},
      {"EchoVolume 0", {{kParamEchoVolume, 0}}, kEchoLvl, 714},
  };
  for (const PlayerCase& k : cases) {
    Params p;
    for (auto [index, value] : k.params) p.Set(index, value);
    EXPECT_EQ(Get(Player(p), k.field), k.want) << k.name << " field " << k.field;
  }
  // At full CutOff the product lies at 250 within rounding.
  const int32_t len = Player(Params().Set(kParamCutOff, kFull)).AverageLength;
  // The table can still name one scale for full CutOff, since 16384 / 249 + 124 and 16384 / 250 +
  // 124 both give 189 in whole numbers.
  EXPECT_TRUE(len == 249 || len == 250) << len;
}

TEST(PlayerEffectSet, SwitchesClipsAndZeroRange) {
  Params p;
  // Five different values show that each switch reaches its own field and is passed on as it is,
  // not reduced to 0 or 1.
  p.Set(kParamFilterLed, 1).Set(kParamEchoLed, 2).Set(kParamDistortionLed, -1).Set(kParamVolLed, 4).Set(kParamRoboLed, 5);
  const EffectCoefficients c = Player(p);
  EXPECT_EQ(c.FilterOn, 1);
  EXPECT_EQ(c.EchoOn, 2);
  EXPECT_EQ(c.DistortionOn, -1);
  EXPECT_EQ(c.VolumeOn, 4);
  EXPECT_EQ(c.RobotOn, 5);
  EXPECT_EQ(c.ClipHigh, 519984);
  EXPECT_EQ(c.ClipLow, -519984);

  // ParamRange 0: the previous coefficients stay, the running sum too.
  EffectCoefficients kept = c;
  EffectState s;
  // An arbitrary marker that a recalculated sum would replace.
  s.RunningSum = 77;
  Params zero;
  // CutOff changes and the filter switch is 0 here, so the checks below would notice if either
  // were still applied.
  zero.Set(kParamEffectRange, 0).Set(kParamCutOff, 5);
  ComputePlayerSet(zero.v, kBeat, Exps(), kept, s);
  EXPECT_EQ(kept.AverageLength, c.AverageLength);
  EXPECT_EQ(kept.FilterOn, 1);
  EXPECT_EQ(s.RunningSum, 77);
}

TEST(PlayerEffectSet, RunningSumFollowsTheAverageLengthAcrossTheHistoryWrap) {
  EffectState s;
  // Each entry holds its index plus 1, so a window that is off by one entry gives a different sum.
  for (int i = 0; i < kHistoryLength; ++i) s.History[i] = i + 1;
  s.HistoryPos = 3;  // the window of 31 reaches back over the wrap
  EffectCoefficients c;
  ComputePlayerSet(Params().Set(kParamCutOff, 16383).v, kBeat, Exps(), c, s);
  ASSERT_EQ(c.AverageLength, 31);
  // The window is the 31 entries before HistoryPos: indexes 0 to 2, which hold 1, 2 and 3, and the
  // last 28 of the buffer.
  int32_t want = 1 + 2 + 3;
  for (int i = kHistoryLength - 28; i < kHistoryLength; ++i) want += i + 1;
  EXPECT_EQ(s.RunningSum, want);
}

TEST(PlayerEffectSet, FarOutsideTheRangeStaysDefined) {
  // Host values far beyond ParamRange (and a negative range) must not give
  // undefined conversions; the clamped fields stay in their ranges.
  for (int32_t range : {1, -1, kFull}) {
    // A quotient near 2 to the 31st, once cubed, is far beyond 32 bits, and converting such a
    // double to int32_t is undefined in C++. The limits must therefore be applied before the
    // conversion.
    Params p;
    p.Set(kParamEffectRange, range);
    // Neighbouring parameters get opposite extremes, so both very large and very negative
    // quotients occur in one run.
    for (int k = kParamCutOff; k <= kParamRobotVolume; ++k) p.Set(k, k % 2 ? INT32_MAX : INT32_MIN);
    const EffectCoefficients c = Player(p);
    EXPECT_GE(c.AverageLength, 1);
    EXPECT_LE(c.AverageLength, 350);
    EXPECT_GE(c.OutputGain, 0);
    EXPECT_LE(c.OutputGain, 4096);
    EXPECT_GE(c.EchoDelay, kBeat / 64);
    // With a beat of 75600 the echo limits are 1181 and 37798, and the robot limits below are 98
    // and 1181.
    EXPECT_LE(c.EchoDelay, kBeat / 2 - 2);
    EXPECT_GE(c.RobotDelay, kBeat / 768);
    EXPECT_LE(c.RobotDelay, kBeat / 64);
  }
}

// ---- the sweep ----------------------------------------------------------

int32_t T(double v) { return static_cast<int32_t>(std::trunc(v)); }
int32_t Lim(int32_t v, int32_t lo, int32_t hi) { return std::max(lo, std::min(hi, v)); }

struct Expected {
  int32_t f[16];
};

// The lower limit of 1 also protects the division on the next line when the strength is 0. A
// strength of 1 gives about 250, so the limit of 350 matters only for input outside the range.
void ReferenceAverage(double strength, Expected& e) {
  e.f[kAvgLen] = Lim(T(std::pow(1.3 * strength, 3) * 113.79153390987707), 1, 350);
  e.f[kAvgScale] = 16384 / e.f[kAvgLen] + (e.f[kAvgLen] - 1) / 2;
}

// Both a and b run up to 1.4. With a at 1.4, u is 0 and v is -0.95, so Y2 is -3891; with a at
// 0.14, u is 0.999 and Y2 is -4095.
void ReferenceFilter(double a, double b, double wetDenominator, double dryShare, Expected& e) {
  double u = 1 - std::pow(a, 3) / std::pow(1.4, 3);
  if (u >= 1) u = 0.9999999999;
  const double v = -0.0499 * u - 0.95;
  e.f[kY2] = T(4096 * v);
  double c = 1 - std::pow(b, 3) / std::pow(1.4, 3);
  // Reached when b is 0, as with OverDrive 0 in the player's set.
  if (c >= 1) c = 0.9999999999;
  e.f[kY1] = T(((1 - v) - (0.11 - 0.1 * c)) * 4096);
  e.f[kDry] = T(8192 * dryShare);
  // Uses the dry gain after truncation, so dry has to be stored first.
  e.f[kWet] = T((8192 - e.f[kDry]) / wetDenominator);
}

// The parameter indexes are plain numbers, independent of the kParam names the rest of the file
// uses, so a renumbering of those names shows up as a mismatch.
Expected ReferencePlayer(const Params& p) {
  auto q = [&](int k) { return p.v[k] / static_cast<double>(p.v[kParamEffectRange]); };
  Expected e{};
  // Falls from 4096 at 0 to 0 at full along an exponential curve: halfway, (7.389 - 2.718) /
  // 17.367 x 4096 gives 1101.
  e.f[kOutGain] = Lim(T((std::exp(3 - 2 * q(29)) - std::exp(1.0)) / (std::exp(3.0) - std::exp(1.0)) * 4096), 0, 4096);
  ReferenceAverage(q(20), e);
  const double a = (0.9 * q(21) + 0.1) * 1.4;
  ReferenceFilter(a, 1.4 * q(22),
                  4 + 14 * q(22) + 3 * std::pow((1 - q(22)) * 1.6, 3) / std::pow(1.6, 3) + 6 * (1 - q(21)), q(23), e);
  // Half a beat is 37800 bytes; the limits are that less 2 and a 64th of a beat, 1181.
  e.f[kEchoDelay] = T(std::max<double>(std::min<double>(37800 * (1 - q(24)), 37798), 1181));
  e.f[kEchoFb] = T(999 * (1 - q(25)));
  e.f[kEchoLvl] = T(714 * (1 - q(26)));
  e.f[kRobotDelay] = T(std::max<double>(std::min<double>(1181 * (0.75 * (1 - q(35)) + 0.25), 1181), 98));
  e.f[kRobotFb] = T(300 * (1 - q(36))) + 644;
  e.f[kRobotMix] = T(724 * (1 - q(36))) + 100;
  // At 0 this is 0.4 squared x 4096 x 0.72 = 471.9, cut to 471.
  e.f[kFlip] = T(std::pow((1 - (0.4 * q(27) + 0.6)) * 1.4, 2) / std::pow(1.4, 2) * 4096 * 0.72);
  e.f[kSlopeDrive] = T(std::pow((1 - (0.8 * q(28) + 0.2)) * 1.2, 3) / 1.728 * 860);
  e.f[kSlopeGain] = T(5192 - std::pow((1 - q(28)) * 1.4, 2) / std::pow(1.4, 2) * 2144);
  return e;
}

// Unlike the player's set, the range is fixed at 32767, and cutoff and resonance run the other
// way: 0 is the strongest setting. DResonance alone decides a, b, the wet divisor and the dry
// share.
Expected ReferencePreparation(const PreparationValues& d) {
  auto q = [](int32_t x) { return x / 32767.0; };
  Expected e{};
  ReferenceAverage(1 - q(d.DCutOff), e);
  const double a = 0.85 * (1 - q(d.DResonance)) + 0.15;
  const double b = 0.285 * (1 - q(d.DResonance)) + 0.5;
  ReferenceFilter(1.4 * a, 1.4 * b, 4 + 14 * (1 - b) + 3 * std::pow((1 - b) * 1.6, 3) / std::pow(1.6, 3) + 6 * (1 - a),
                  0.5 * (1 - q(d.DResonance)), e);
  // The divisor is 32810, so a full DEchoTime gives 37750 and stays below the upper limit.
  e.f[kEchoDelay] = T(std::max<double>(std::min<double>(d.DEchoTime / 32810.0 * 37800, 37800), 1181));
  e.f[kEchoFb] = T(988 * q(d.DFeedback));
  e.f[kEchoLvl] = T((0.5 * q(d.DFeedback) + 0.35) * 714);
  e.f[kFlip] = T(std::pow((1 - (0.4 * (1 - q(d.DDistortion)) + 0.6)) * 1.4, 2) / std::pow(1.4, 2) * 4096 * 0.72);
  return e;
}

void ExpectNear(const EffectCoefficients& c, const Expected& e, std::initializer_list<Field> fields,
                const std::string& what) {
  for (Field f : fields) {
    const int32_t got = Get(c, f);
    // One step at a truncation boundary; the average's scale follows its
    // length, so compare it through the length.
    if (f == kAvgScale) {
      // A length that is off by one moves the scale much further: 31 gives 543 but 32 gives 527.
      // The scale is therefore checked exactly, against the length actually returned.
      EXPECT_EQ(got, 16384 / c.AverageLength + (c.AverageLength - 1) / 2) << what;
      continue;
    }
    EXPECT_LE(std::abs(got - e.f[f]), 1) << what << " field " << f << " got " << got << " want " << e.f[f];
  }
}

TEST(PlayerEffectSet, SweepOfEveryParameterMatchesTheReference) {
  const std::initializer_list<Field> all = {kAvgLen, kAvgScale, kY2,      kY1,         kDry,     kWet,
                                            kEchoDelay, kEchoFb, kEchoLvl, kRobotDelay, kRobotFb, kRobotMix,
                                            kOutGain,   kFlip,   kSlopeDrive, kSlopeGain};
  for (int k = kParamCutOff; k <= kParamRobotVolume; ++k) {
    // The switches are passed through without a formula and have no entry in the reference.
    if (k >= kParamFilterLed && k <= kParamRoboLed) continue;
    // Steps of 257 end at 32639, so full scale itself is covered only by the table of documented
    // values.
    for (int32_t x = 0; x <= kFull; x += 257) {
      Params p;
      // The other parameters at a middle value, so every formula is live.
      for (int j = kParamCutOff; j <= kParamRobotVolume; ++j) p.Set(j, 12000);
      // Must come after the loop, which has just set this parameter to 12000 as well.
      p.Set(k, x);
      ExpectNear(Player(p), ReferencePlayer(p), all, "param " + std::to_string(k) + " = " + std::to_string(x));
    }
  }
}

TEST(PreparationEffectSet, SweepOfEveryValueMatchesTheReference) {
  int32_t PreparationValues::*fields[] = {&PreparationValues::DCutOff, &PreparationValues::DResonance,
                                           &PreparationValues::DEchoTime, &PreparationValues::DFeedback,
                                           &PreparationValues::DDistortion};
  for (auto field : fields) {
    for (int32_t x = 0; x <= kFull; x += 257) {
      // Five middle values, then the three switches, all on.
      PreparationValues d{9000, 9000, 9000, 9000, 9000, 1, 1, 1};
      d.*field = x;
      EffectCoefficients c;
      // The set must clear the first three of these and leave the last two alone. Nonzero starting
      // values make both visible.
      c.SlopeDrive = 99;
      c.RobotOn = 1;
      c.VolumeOn = 1;
      c.OutputGain = 777;
      c.RobotDelay = 555;
      EffectState s;
      ComputePreparationSet(d, kBeat, c, s);
      ExpectNear(c, ReferencePreparation(d), {kAvgLen, kAvgScale, kY2, kY1, kDry, kWet, kEchoDelay, kEchoFb, kEchoLvl, kFlip},
                 "value " + std::to_string(x));
      // Robot and output gain off, slope drive 0, the others kept.
      EXPECT_EQ(c.SlopeDrive, 0);
      EXPECT_EQ(c.RobotOn, 0);
      EXPECT_EQ(c.VolumeOn, 0);
      EXPECT_EQ(c.OutputGain, 777);
      EXPECT_EQ(c.RobotDelay, 555);
      EXPECT_EQ(c.FilterOn, 1);
    }
  }
}

TEST(PreparationEffectSet, AllValuesZero) {
  EffectCoefficients c;
  EffectState s;
  // The wet divisor is 4 + 14 x 0.215 + 3 x 0.215 cubed + 0, about 7.04, and 4096 / 7.04 gives
  // 581. The echo level is 0.35 x 714 = 249.9, cut to 249, and the echo time of 0 is raised to the
  // lower limit.
  ComputePreparationSet(PreparationValues{}, kBeat, c, s);
  // Worked by hand from the rules: a = 1, b = 0.785.
  const std::pair<Field, int32_t> want[] = {{kY2, -3891},      {kY1, 7748},    {kDry, 4096},  {kWet, 581}, {kAvgScale, 189},
                                            {kEchoDelay, 1181}, {kEchoFb, 0}, {kEchoLvl, 249}, {kFlip, 0}};
  for (auto [field, value] : want) EXPECT_EQ(Get(c, field), value) << "field " << field;
  // The longest echo time reaches the whole ring.
  PreparationValues d;
  d.DEchoTime = kFull;
  ComputePreparationSet(d, kBeat, c, s);
  EXPECT_EQ(c.EchoDelay, T(32767 / 32810.0 * 37800));
}

}  // namespace
}  // namespace qpz::test

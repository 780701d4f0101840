// EffectChain against a plain per-sample model of the chain written here,
// over every combination of stages, corners of the coefficients and blocks
// that wrap the rings; and the chain's own documented cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "effects/chain_model.h"
#include "support/wav_fixture.h"
#include "effects/effect_chain.h"

namespace qpz::test {
namespace {

constexpr int32_t kRing = 257;       // a short ring, so that blocks wrap it often
constexpr int32_t kCapacity = 300;   // work buffer of the chain under test

// The chain under test with its own memory.
struct Rig {
  EffectCoefficients c;
  EffectState s;
  std::vector<int32_t> work = std::vector<int32_t>(kCapacity), echo = std::vector<int32_t>(kRing),
                       robot = std::vector<int32_t>(kRing);
  std::vector<int16_t> flip = std::vector<int16_t>(65536);
  int32_t stretch = 0;
  Rig() {
    for (int v = -32768; v <= 32767; ++v) flip[v + 32768] = Flipped(v);
  }
  EffectRings Rings() {
    return EffectRings{work.data(), kCapacity, echo.data(), robot.data(), kRing};
  }
  std::vector<int16_t> Block(const std::vector<int16_t>& in, int32_t position) {
    std::vector<int16_t> out(in.size());
    RunEffectChain(c, s, Rings(), flip.data(), stretch, out.data(), static_cast<int32_t>(in.size()), position, in.data());
    return out;
  }
};

// Corners of the coefficients the two sets produce: every field but the
// switches, in the order of the chain's stages.
struct Corner {
  int32_t averageLength, y2, y1, dry, wet, flip, slopeDrive, slopeGain, echoDelay, echoFeedback, echoLevel, robotDelay,
      robotFeedback, robotMix, outputGain;
};

std::vector<EffectCoefficients> Corners() {
  const Corner corners[] = {
      {31, -3950, 7800, 4096, 580, 200, 100, 4000, 40, 600, 400, 13, 800, 500, 1101},         // middle values
      {350, -4095, 8150, 0, 630, 471, 440, 3048, kRing - 2, 999, 714, 1, 944, 824, 4096},      // strongest ends
      {1, -3891, 7536, 8192, 0, 0, 2, 5192, kRing, 0, 0, kRing / 2, 644, 100, 0},              // weakest ends
  };
  std::vector<EffectCoefficients> out;
  for (const Corner& k : corners) {
    EffectCoefficients c;
    c.AverageLength = k.averageLength;
    c.AverageScale = 16384 / k.averageLength + (k.averageLength - 1) / 2;
    c.FeedbackY2 = k.y2;
    c.FeedbackY1 = k.y1;
    c.DryGain = k.dry;
    c.WetGain = k.wet;
    c.FlipMix = k.flip;
    c.SlopeDrive = k.slopeDrive;
    c.SlopeGain = k.slopeGain;
    c.EchoDelay = k.echoDelay;
    c.EchoFeedback = k.echoFeedback;
    c.EchoLevel = k.echoLevel;
    c.RobotDelay = k.robotDelay;
    c.RobotFeedback = k.robotFeedback;
    c.RobotMix = k.robotMix;
    c.OutputGain = k.outputGain;
    out.push_back(c);
  }
  return out;
}

TEST(EffectChain, EveryStageCombinationMatchesTheModel) {
  int cases = 0;
  for (const EffectCoefficients& corner : Corners()) {
    for (int mask = 0; mask < 32; ++mask) {
      EffectCoefficients c = corner;
      c.FilterOn = mask & 1;
      c.RobotOn = (mask >> 1) & 1;
      c.DistortionOn = (mask >> 2) & 1;
      c.EchoOn = (mask >> 3) & 1;
      c.VolumeOn = (mask >> 4) & 1;
      Rig rig;
      Model model(kRing);
      rig.c = model.c = c;
      uint32_t seed = static_cast<uint32_t>(mask * 131 + corner.AverageLength);
      // Blocks of varied lengths from positions near the ring's end: longer
      // than the work buffer, shorter than a ring, starting at its last entry.
      const int32_t lengths[] = {700, 1, 250, 256, 301, 64};
      int32_t position = kRing - 3;
      for (int32_t len : lengths) {
        const std::vector<int16_t> in = Noise(static_cast<size_t>(len), seed++, mask % 3 == 0 ? 32767 : 9000);
        ASSERT_EQ(rig.Block(in, position), model.Block(in, position)) << "mask " << mask << " len " << len;
        position = (position + len + 7 * mask) % kRing;
        ++cases;
      }
      EXPECT_EQ(rig.s.SlewStep, model.slewStep);
      EXPECT_EQ(rig.s.SlewPrev, model.slewPrev);
    }
  }
  EXPECT_EQ(cases, 3 * 32 * 6);
}

TEST(EffectChain, OneBlockEqualsTheSameSamplesSplitInTwoAnywhere) {
  EffectCoefficients c = Corners()[0];
  c.FilterOn = c.RobotOn = c.DistortionOn = c.EchoOn = c.VolumeOn = 1;
  const std::vector<int16_t> in = Noise(600, 99, 20000);
  Rig whole;
  whole.c = c;
  const std::vector<int16_t> want = whole.Block(in, 250);
  for (int32_t cut : {1, 7, 256, 299, 300, 301, 599}) {
    Rig split;
    split.c = c;
    std::vector<int16_t> a(in.begin(), in.begin() + cut), b(in.begin() + cut, in.end());
    std::vector<int16_t> got = split.Block(a, 250);
    const std::vector<int16_t> rest = split.Block(b, (250 + cut) % kRing);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want) << "cut " << cut;
  }
}

// Impulse responses: the direct sound, then echoes at multiples of the
// delay, the first at the level, each later one the feedback times the one
// before.
std::vector<int16_t> CombResponse(size_t n, int64_t impulse, int64_t direct, int32_t delay, int64_t feedback,
                                  int64_t level) {
  std::vector<int16_t> want(n, 0);
  want[0] = static_cast<int16_t>(direct);
  int64_t fed = impulse;
  for (size_t k = static_cast<size_t>(delay); k < n; k += static_cast<size_t>(delay)) {
    want[k] = static_cast<int16_t>((level * fed) >> 10);
    fed = (feedback * fed) >> 10;
  }
  return want;
}

TEST(EffectChain, EchoImpulseResponse) {
  Rig rig;
  rig.c.EchoOn = 1;
  rig.c.EchoDelay = 37;
  rig.c.EchoFeedback = 700;
  rig.c.EchoLevel = 150;  // below the slew limiter's threshold
  std::vector<int16_t> in(kRing - 10, 0);
  in[0] = 20000;
  EXPECT_EQ(rig.Block(in, 5), CombResponse(in.size(), 20000, 20000, 37, 700, 150));
}

TEST(EffectChain, RobotImpulseResponse) {
  Rig rig;
  rig.c.RobotOn = 1;
  rig.c.RobotDelay = 11;
  rig.c.RobotFeedback = 900;
  rig.c.RobotMix = 150;
  std::vector<int16_t> in(200, 0);
  in[0] = 16000;
  // Starts on the ring's last entry; the dry share is 824 - RobotMix.
  EXPECT_EQ(rig.Block(in, kRing - 1), CombResponse(in.size(), 16000, ((824 - 150) * 16000) >> 10, 11, 900, 150));
}

TEST(EffectChain, SwitchesOffOnlyClamp) {
  Rig rig = Rig();
  rig.c = Corners()[1];  // strong coefficients, all switches off
  std::vector<int16_t> in = {-32768, 32767, 0, -1, 12345, -32767};
  const std::vector<int16_t> want = {-32767, 32767, 0, -1, 12345, -32767};
  EXPECT_EQ(rig.Block(in, 0), want);
  EXPECT_EQ(rig.s.SlewPrev, 0);    // the slew limiter did not run
  EXPECT_EQ(rig.s.HistoryPos, 0);  // nor the filter
}

TEST(EffectChain, StretchModeOneCopies) {
  Rig rig;
  rig.c = Corners()[1];
  rig.c.FilterOn = rig.c.RobotOn = rig.c.DistortionOn = rig.c.EchoOn = rig.c.VolumeOn = 1;
  rig.stretch = 1;
  const std::vector<int16_t> in = Noise(500, 5, 32767);
  EXPECT_EQ(rig.Block(in, 3), in);
}

TEST(EffectChain, NegativeSlopeStepOfTwoThousandPushesUpByTheLimit) {
  Rig rig;
  rig.c.DistortionOn = -1;  // stage on, but not positive: no slew limiter
  rig.c.FlipMix = 0;
  rig.c.SlopeDrive = 440;
  rig.c.SlopeGain = 8192;
  const std::vector<int16_t> out = rig.Block({-2000}, 0);
  EXPECT_EQ(out[0], 9999);
  EXPECT_EQ(rig.s.SlopePrev, -2000);
}

TEST(EffectChain, FullScaleSquareWaveThroughTheSlopeStage) {
  // Steps of 65 535 at full drive pass 32 bits in the slope product; the
  // push stays at its limit and the output follows the model, no wrapped
  // click far below zero.
  Rig rig;
  Model model(kRing);
  rig.c.DistortionOn = -1;
  rig.c.SlopeDrive = 440;
  rig.c.SlopeGain = 3048;
  model.c = rig.c;
  std::vector<int16_t> in(240);
  for (size_t i = 0; i < in.size(); ++i) in[i] = (i / 20) % 2 ? -32768 : 32767;
  const std::vector<int16_t> out = rig.Block(in, 0);
  EXPECT_EQ(out, model.Block(in, 0));
  for (size_t i = 20; i < in.size(); i += 40) {  // each falling edge: (32767 + 9999) x 3048 >> 13
    EXPECT_EQ(out[i], ((32767 + 9999) * 3048) >> 13) << i;
  }
}

TEST(EffectChain, WorkBufferSizedPiecesAndEmptyBlocks) {
  Rig rig;
  rig.c.FilterOn = 1;
  std::vector<int16_t> none;
  EXPECT_TRUE(rig.Block(none, 0).empty());
  // A null work buffer leaves the destination alone rather than writing
  // through it.
  std::vector<int16_t> in = {1, 2, 3}, out = {9, 9, 9};
  RunEffectChain(rig.c, rig.s, EffectRings{}, rig.flip.data(), 0, out.data(), 3, 0, in.data());
  EXPECT_EQ(out, (std::vector<int16_t>{9, 9, 9}));
}

}  // namespace
}  // namespace qpz::test

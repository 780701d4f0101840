// The effect chain's group of EngineState: the fixed-point coefficients the
// chain runs on, and the running state it carries from block to block.
// EffectParams themselves are ParamTable entries 19 .. 36.
#pragma once
#include <cstdint>

#include "engine/core_state.h"

namespace qpz {

// EffectParams: indices into ParamTable after its full scale
// (kParamEffectRange, 19).
constexpr int kParamCutOff = 20;
constexpr int kParamResonance = 21;
constexpr int kParamOverDrive = 22;
constexpr int kParamFilterVolume = 23;
constexpr int kParamEchoTime = 24;
constexpr int kParamFeedBack = 25;
constexpr int kParamEchoVolume = 26;
constexpr int kParamDistortion1 = 27;
constexpr int kParamDistortion2 = 28;
constexpr int kParamSampleVolume = 29;
constexpr int kParamFilterLed = 30;
constexpr int kParamEchoLed = 31;
constexpr int kParamDistortionLed = 32;
constexpr int kParamVolLed = 33;
constexpr int kParamRoboLed = 34;
constexpr int kParamRobotColor = 35;
constexpr int kParamRobotVolume = 36;

constexpr int32_t kHistoryLength = 1515;
constexpr int32_t kSlewStepStart = 512;

struct EffectCoefficients {
  int32_t FilterOn = 0, EchoOn = 0, DistortionOn = 0, VolumeOn = 0, RobotOn = 0;
  int32_t AverageLength = 1;
  int32_t AverageScale = 16384;  // 14 fractional bits
  int32_t FeedbackY2 = 0;        // 12 fractional bits
  int32_t FeedbackY1 = 0;        // 12 fractional bits
  int32_t DryGain = 8192, WetGain = 0;  // 13 fractional bits
  int32_t FlipMix = 0;           // 12 fractional bits
  int32_t SlopeDrive = 0;
  int32_t SlopeGain = 8192;      // 13 fractional bits
  int32_t EchoDelay = 1;
  int32_t EchoFeedback = 0;      // 10 fractional bits
  int32_t EchoLevel = 0;         // 10 fractional bits
  int32_t RobotDelay = 1;
  int32_t RobotFeedback = 0;     // 10 fractional bits
  int32_t RobotMix = 0;          // 10 fractional bits; dry share 824 - RobotMix
  int32_t OutputGain = 1024;     // 10 fractional bits
  int32_t ClipHigh = 519984, ClipLow = -519984;
};

// The chain's memory between blocks. The echo ring, the robot ring and the
// work buffer live in EffectBlock (see effect_chain.h).
struct EffectState {
  int32_t History[kHistoryLength] = {};
  int32_t HistoryPos = 0;
  int32_t RunningSum = 0;
  int32_t x1 = 0, x2 = 0;  // the last two moving-average outputs
  int32_t y1 = 0, y2 = 0;  // the last two resonator outputs
  int32_t SlopePrev = 0;
  int32_t SlewPrev = 0;
  int32_t SlewStep = kSlewStepStart;
};

struct EffectsGroup {
  EffectCoefficients coefficients;
  EffectState state;
};

}  // namespace qpz

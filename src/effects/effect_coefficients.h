// The two computations of the effect coefficients: the player's set from
// EffectParams (ParamTable 19 .. 36) and the preparation's set from the drum
// machine's D-values. Both are plain functions of their inputs; the engine
// forms read the engine's tables and write its effect group.
#pragma once
#include <cstdint>

#include "effects/effect_state.h"

namespace qpz {

// The drum machine's values that sample preparation feeds in.
struct PreparationValues {
  int32_t DCutOff = 0, DResonance = 0, DEchoTime = 0, DFeedback = 0, DDistortion = 0;
  int32_t DFilterLed = 0, DEchoLed = 0, DDistortionLed = 0;
};

// Double to int32 with truncation toward zero; values beyond int32 (host
// parameters far outside their range) saturate, NaN gives 0.
int32_t TruncToInt32(double v);

// RunningSum = the AverageLength history entries before HistoryPos.
void RecomputeRunningSum(const EffectCoefficients& c, EffectState& s);

// params is indexed like ParamTable (entries 19 .. 36 are read); nothing
// changes while params[19] (ParamRange) is 0. expConstants: e^1 .. e^4.
void ComputePlayerSet(const int32_t* params, int32_t beatBytes, const double* expConstants, EffectCoefficients& c,
                      EffectState& s);
void ComputePreparationSet(const PreparationValues& d, int32_t beatBytes, EffectCoefficients& c, EffectState& s);

// The engine forms: from ParamTable, respectively from the drum machine's
// D-values, into the engine's effect group, with the engine's beat length.
void PlayerEffectSet();
void PreparationEffectSet();

}  // namespace qpz

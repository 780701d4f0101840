// EffectChain: the fixed chain of effects the single-sample player and
// sample preparation run mono 16-bit sound through (bit-flip, moving average
// and resonator, robot comb, slope distortion, echo, output gain with clip
// and slew limiter), and the resets of its running state and rings.
#pragma once
#include <cstdint>

#include "effects/effect_state.h"

namespace qpz {

// Where the chain keeps its rings and its work buffer.
struct EffectRings {
  int32_t* work = nullptr;  // one int32 per sample of a piece
  int32_t workCapacity = 0;
  int32_t* echo = nullptr;  // ringLength entries each
  int32_t* robot = nullptr;
  int32_t ringLength = 0;  // H
};

// The chain over n samples from src into dst (they may be the same). position
// is the ring index of the first sample. Blocks longer than the work buffer
// run in pieces, which gives the same samples as one block. flipTable holds
// v XOR 0x3830 at index v + 32768. stretchMode 1 copies src unchanged.
void RunEffectChain(const EffectCoefficients& c, EffectState& s, const EffectRings& rings, const int16_t* flipTable,
                    int32_t stretchMode, int16_t* dst, int32_t n, int32_t position, const int16_t* src);

// The beat length the effect memory was laid out for: the tempo grid's,
// unless EffectBlock was allocated for a shorter beat (the grid changed while
// the engine was ready), so that the rings never reach past the block.
int32_t EffectBeatBytes();
// The rings and work buffer in EffectBlock: work at 0, echo ring at
// 4 x beat + 64, robot ring at 6 x beat + 128, H = beat / 2. All null while
// the block does not exist.
EffectRings EngineEffectRings();

// The engine form: the engine's coefficients, state, rings, bit-flip table
// and the player's stretch mode; processes the samples first .. end.
void EffectChain(int16_t* first, int16_t* end, int32_t position, const int16_t* source);

// The player's load: both rings, the history and every running value to 0,
// SlewStep 512.
void ResetEffectState();
// Sample preparation: the same, except the robot ring (it holds the samples
// being prepared).
void ResetEffectStateKeepRobotRing();
// Switching the echo or robot stage off zeroes its ring.
void ClearEchoRing();
void ClearRobotRing();

}  // namespace qpz

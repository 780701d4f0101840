// The encoder's building blocks: the coded value q(s), the choice of a step
// toward a target, and the dictionary of one-byte codes for pairs of steps.
#pragma once
#include <cstdint>

#include "formats/step_table.h"

namespace qpz {

constexpr int kMaxPairCode = 243;  // codes are handed out 1..243 in a cycle

// The encoder's dictionary, cleared at the start of every conversion.
struct EncoderState {
  uint8_t PairCodeMap[256][256];  // (first step, second step) -> code, 0 = none
  uint8_t CodeFirstStep[256];
  uint8_t CodeSecondStep[256];
  int16_t lastCode;

  void Clear();
};

// The coded value of a 16-bit sample: (2s + 3) >> 2, saturating at +/-8191.
constexpr int32_t Quantise(int32_t s) {
  if (s >= 16383) return 8191;
  if (s <= -16383) return -8191;
  return (2 * s + 3) >> 2;
}

// The step index from the coded value p toward t, kept inside the coded
// range (+/-8191) where a neighbouring step allows it.
inline int ChooseStep(int32_t p, int32_t t) {
  const int16_t* steps = StepTable();
  int k = NearestStep(t - p);
  auto leaves = [&](int i) { const int32_t v = p + steps[i]; return v >= 8192 || v <= -8192; };
  if (leaves(k)) {
    ++k;
    if (leaves(k) && k > 2) k -= 2;
  }
  return k;
}

// The code of the pair (a, b), or of a neighbouring pair; 0 when none.
int FindPairCode(const EncoderState& state, int a, int b);
// Hands the next code of the cycle to (a, b), taking it from its old pair.
int AssignPairCode(EncoderState& state, int a, int b);

}  // namespace qpz

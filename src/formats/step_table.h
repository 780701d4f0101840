// The step table of the compressed sample format and the nearest-step
// lookup the encoders use. Both are constant data, made when compiling.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int kStepCount = 257;
constexpr int kNearestStepEntries = 32768;

// 257 signed step sizes, symmetric about index 128 (step 0).
const int16_t* StepTable();
// Entry d + 16383 (d from -16383 to 16384): the index 1..254 whose step is
// nearest to the difference d.
const uint8_t* NearestStepTable();
// NearestStepTable lookup of a difference, clamped to the table's ends.
uint8_t NearestStep(int32_t difference);

}  // namespace qpz

// The lookup tables AInit fills: key pitches, the Gaussian window, the
// bit-flip table, the exponential constants and the capture encoder's tables.
#pragma once
#include <cstdint>

namespace qpz {

extern const int32_t kKeyPitchValues[25];  // key 0 .. key 24

void FillKeyPitchTable(int32_t* table);
void FillGaussWindow(int32_t* window);  // 47 250 entries
void FillBitFlipTable(int16_t* table);  // 65 536 entries, index v + 32768
void FillExpConstants(double* constants);
// EncoderSteps: the 257 steps; EncoderMap: differences -16383..16383.
void FillEncoderTables(int16_t* steps, uint8_t* map);
// DecodeSteps: entry k = 2 * StepTable[k], k = 0..255.
void FillDecodeSteps(int16_t* decodeSteps);

}  // namespace qpz

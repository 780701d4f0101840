#include "engine/lookup_tables.h"

#include <cmath>

#include "formats/step_table.h"

namespace qpz {

// Two of these (31 097 and 15 548) are not the nearest equal-tempered values;
// the host's tuning relies on exactly these numbers.
const int32_t kKeyPitchValues[25] = {8192,  8678,  9196,  9739,  10320, 10931, 11581, 12270, 13010,
                                     13777, 14594, 15548, 16384, 17357, 18393, 19479, 20640, 21862,
                                     23162, 24540, 26020, 27553, 29188, 31097, 32768};

void FillKeyPitchTable(int32_t* table) {
  for (int k = 0; k < 25; ++k) table[k] = kKeyPitchValues[k];
}

void FillGaussWindow(int32_t* window) {
  for (int i = 0; i <= 23624; ++i) {
    double x = static_cast<double>(i) / 47249.0 * 5.0 - 2.5;
    window[i] = static_cast<int32_t>(std::exp(-x * x) * 8192.0);
  }
  for (int j = 23625; j <= 47249; ++j) window[j] = window[47249 - j];
}

void FillBitFlipTable(int16_t* table) {
  for (int v = -32768; v <= 32767; ++v) table[v + 32768] = static_cast<int16_t>(v ^ 0x3830);
}

void FillExpConstants(double* constants) {
  for (int i = 0; i < 4; ++i) constants[i] = std::exp(static_cast<double>(i + 1));
}

void FillEncoderTables(int16_t* steps, uint8_t* map) {
  // The capture encoder's map is the same sweep as the format's nearest-step
  // table over differences -16383 .. 16383.
  const int16_t* table = StepTable();
  for (int k = 0; k < kStepCount; ++k) steps[k] = table[k];
  const uint8_t* nearest = NearestStepTable();
  for (int i = 0; i < 32767; ++i) map[i] = nearest[i];
}

void FillDecodeSteps(int16_t* decodeSteps) {
  const int16_t* table = StepTable();
  for (int k = 0; k < 256; ++k) decodeSteps[k] = static_cast<int16_t>(2 * table[k]);
}

}  // namespace qpz

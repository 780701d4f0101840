#include "formats/step_table.h"

#include <cstdlib>

namespace qpz {
namespace {

struct Tables {
  int16_t steps[kStepCount] = {};
  uint8_t nearest[kNearestStepEntries] = {};

  Tables() {
    // Steps grow by one for the first five, then geometrically with a
    // slowly shrinking growth factor.
    steps[128] = 0;
    double b = 2.2, c = 1.0565;
    for (int i = 1; i <= 127; ++i) {
      if (i <= 5) steps[128 + i] = static_cast<int16_t>(steps[127 + i] + 1);
      else steps[128 + i] = static_cast<int16_t>(static_cast<int32_t>(steps[127 + i] + b - 0.52));
      b = b * c;
      c = c - 0.00022;
    }
    for (int j = 1; j <= 128; ++j) steps[128 - j] = static_cast<int16_t>(-steps[128 + j]);
    steps[256] = 0;  // never computed; entry 0 mirrors it

    // One upward sweep: k advances at most once per difference, and stays at
    // 254 once it gets there.
    for (auto& e : nearest) e = 254;
    int k = 1;
    for (int d = -16383; d <= 16384 && k < 254; ++d) {
      if (std::abs(steps[k + 1] - d) < std::abs(steps[k] - d)) ++k;
      nearest[d + 16383] = static_cast<uint8_t>(k);
    }
  }
};

const Tables& Get() {
  static const Tables tables;
  return tables;
}

// Build the tables while the library loads, not on the first lookup.
[[maybe_unused]] const Tables& gLoadTime = Get();

}  // namespace

const int16_t* StepTable() { return Get().steps; }
const uint8_t* NearestStepTable() { return Get().nearest; }

uint8_t NearestStep(int32_t difference) {
  int32_t index = difference + 16383;
  if (index < 0) index = 0;
  if (index >= kNearestStepEntries) index = kNearestStepEntries - 1;
  return Get().nearest[index];
}

}  // namespace qpz

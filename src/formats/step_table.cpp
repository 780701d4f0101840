#include "formats/step_table.h"

namespace qpz {
namespace {

struct Tables {
  int16_t steps[kStepCount] = {};
  uint8_t nearest[kNearestStepEntries] = {};
};

constexpr int32_t Magnitude(int32_t v) { return v < 0 ? -v : v; }

constexpr Tables MakeTables() {
  Tables t;
  // Steps grow by one for the first five, then geometrically with a slowly
  // shrinking growth factor.
  t.steps[128] = 0;
  double b = 2.2, c = 1.0565;
  for (int i = 1; i <= 127; ++i) {
    if (i <= 5) t.steps[128 + i] = static_cast<int16_t>(t.steps[127 + i] + 1);
    else t.steps[128 + i] = static_cast<int16_t>(static_cast<int32_t>(t.steps[127 + i] + b - 0.52));
    b = b * c;
    c = c - 0.00022;
  }
  for (int j = 1; j <= 128; ++j) t.steps[128 - j] = static_cast<int16_t>(-t.steps[128 + j]);
  t.steps[256] = 0;  // never computed; entry 0 mirrors it

  // One upward sweep: k advances at most once per difference, and stays at
  // 254 once it gets there.
  for (auto& e : t.nearest) e = 254;
  int k = 1;
  for (int d = -16383; d <= 16384 && k < 254; ++d) {
    if (Magnitude(t.steps[k + 1] - d) < Magnitude(t.steps[k] - d)) ++k;
    t.nearest[d + 16383] = static_cast<uint8_t>(k);
  }
  return t;
}

// Built by the compiler, so that neither the library nor a program that
// compiles the formats in spends its start-up on them.
constexpr Tables kTables = MakeTables();

const Tables& Get() { return kTables; }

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

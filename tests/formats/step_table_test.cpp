/*
 * Checks the signed step table and the nearest-step lookup built on it. The table is compared with
 * a printed copy of its positive half, mirrored for the negative side, and then itself serves as
 * the reference: a plain search over it must agree with the lookup for each difference in range.
 * Index 128 is the zero step. Both ends, 0 and 256, also hold 0, so they stand outside the rising
 * order.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "formats/step_table.h"

namespace qpz {
namespace {

// The positive half of the step table, entries 128 to 255.
constexpr int16_t kPositiveHalf[128] = {
    0,    1,    2,    3,    4,    5,    7,    9,    11,   13,   16,   19,   22,    25,    28,    32,
    36,   40,   44,   49,   54,   59,   65,   71,   77,   84,   91,   99,   107,   115,   124,   133,
    143,  153,  164,  176,  188,  201,  215,  229,  244,  260,  277,  294,  312,   331,   351,   372,
    394,  417,  441,  467,  494,  522,  551,  582,  614,  648,  683,  720,  758,   798,   840,   884,
    930,  978,  1028, 1080, 1134, 1190, 1249, 1310, 1374, 1440, 1509, 1581, 1656,  1734,  1815,  1899,
    1987, 2078, 2173, 2271, 2373, 2479, 2589, 2704, 2823, 2946, 3074, 3207, 3345,  3488,  3636,  3789,
    3948, 4112, 4282, 4458, 4641, 4830, 5025, 5227, 5436, 5652, 5876, 6107, 6346,  6593,  6848,  7111,
    7383, 7663, 7952, 8250, 8558, 8876, 9203, 9541, 9889, 10247, 10616, 10996, 11388, 11791, 12206, 12633};

TEST(StepTable, MatchesThePrintedTable) {
  const int16_t* steps = StepTable();
  for (int i = 0; i < 128; ++i) EXPECT_EQ(steps[128 + i], kPositiveHalf[i]) << "entry " << 128 + i;
  // Mirrors around 128: j = 127 reaches entry 1, which leaves entry 0 to its own check below.
  for (int j = 1; j <= 127; ++j) EXPECT_EQ(steps[128 - j], -kPositiveHalf[j]) << "entry " << 128 - j;
  EXPECT_EQ(steps[0], 0);
  EXPECT_EQ(steps[256], 0);
  EXPECT_EQ(steps[1], -12633);
  EXPECT_EQ(steps[127], -1);
}

// The nearest index by brute force over 1..254, lower index on ties.
int NearestByScan(int d) {
  const int16_t* steps = StepTable();
  int best = 1;
  // The strict comparison keeps the earlier index: for 6, index 133 (step 5) and 134 (step 7) are
  // both 1 away, so 133 stays.
  for (int k = 2; k <= 254; ++k)
    if (std::abs(steps[k] - d) < std::abs(steps[best] - d)) best = k;
  return best;
}

TEST(NearestStepTable, EveryEntryIsTheNearestIndexWithTiesToTheLower) {
  const uint8_t* table = NearestStepTable();
  // Difference d lies at d + 16383, so this walks table indices 0 to 32767.
  for (int d = -16383; d <= 16384; ++d) ASSERT_EQ(table[d + 16383], NearestByScan(d)) << "difference " << d;
}

TEST(NearestStepTable, TiesAndEnds) {
  // 12633 equals entry 255 exactly, yet gives 254, because the search range ends there. For -6 the
  // tie is between 122 (-7) and 123 (-5).
  struct Case { int32_t difference; int index; } cases[] = {
      {0, 128},      {1, 129},       {6, 133},  // 5 and 7 tie: the lower index
      {-6, 122},     {8, 134},       {12633, 254}, {16384, 254}, {-16383, 1},
      // Outside the table the lookup is clamped to its ends.
      {-40000, 1},   {-16384, 1},    {16385, 254}, {40000, 254},
  };
  for (const auto& c : cases) EXPECT_EQ(NearestStep(c.difference), c.index) << "difference " << c.difference;
}

}  // namespace
}  // namespace qpz

#include <gtest/gtest.h>

#include <memory>

#include "formats/pair_codes.h"

namespace qpz {
namespace {

TEST(Quantise, RoundsTowardMinusInfinityAndSaturates) {
  struct Case { int32_t s, q; } cases[] = {
      {0, 0},         {1, 1},         {2, 1},          {-1, 0},       {-2, -1},    {-3, -1},
      {3, 2},         {16382, 8191},   {16383, 8191},  {32767, 8191}, {-16382, -8191},
      {-16383, -8191}, {-32768, -8191}, {1000, 500},     {-1001, -500},
  };
  for (const auto& c : cases) EXPECT_EQ(Quantise(c.s), c.q) << "s = " << c.s;
  // The formula itself over the unsaturated range.
  for (int32_t s = -16382; s <= 16382; ++s) ASSERT_EQ(Quantise(s), (2 * s + 3) >> 2);
}

TEST(ChooseStep, NearestStepKeptInsideTheCodedRange) {
  const int16_t* steps = StepTable();
  struct Case { int32_t p, t; int index; } cases[] = {
      {0, 0, 128},
      {0, 7, 134},
      {100, 90, 120},     // -9 and -11 are equally near: the lower index (-11)
      {8000, 8191, 164},  // +188 stays inside
      {8100, 8191, 154},  // +91 lands on 8191
      {8150, 8191, 145},   // +40
      {-8185, -8192, 123}, // -7 would reach -8192: the next index (-5) stays inside
      {8180, 8195, 137},   // +16 and +19 leave: one below the first choice (+13)
      {8200, 8012, 92},   // a predictor carried past the range comes back
      // From past the range no change is possible inside it: the rule tries
      // the next index, then one below the first choice.
      {8200, 8200, 127},
      {-8200, -8200, 127},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ChooseStep(c.p, c.t), c.index) << c.p << " -> " << c.t << " step " << steps[c.index];
}

TEST(PairCodes, HandedOutInACycleOf243) {
  auto s = std::make_unique<EncoderState>();
  s->Clear();
  for (int i = 1; i <= 243; ++i) {
    const int a = 3 + i % 200, b = 3 + i / 200;
    ASSERT_EQ(AssignPairCode(*s, a, b), i);
    EXPECT_EQ(s->PairCodeMap[a][b], i);
  }
  // The 244th new pair takes code 1 again, and the old pair loses it.
  const int oldA = s->CodeFirstStep[1], oldB = s->CodeSecondStep[1];
  EXPECT_EQ(AssignPairCode(*s, 250, 250), 1);
  EXPECT_EQ(s->PairCodeMap[oldA][oldB], 0);
  EXPECT_EQ(s->PairCodeMap[250][250], 1);
  EXPECT_EQ(s->CodeFirstStep[1], 250);
  EXPECT_EQ(s->CodeSecondStep[1], 250);
  EXPECT_EQ(AssignPairCode(*s, 251, 250), 2);
}

TEST(PairCodes, FindsExactThenNeighbourPairsInOrder) {
  auto s = std::make_unique<EncoderState>();
  s->Clear();
  struct Case {
    int defineA, defineB;  // the one pair that has a code
    int findA, findB;
    bool found;
  } cases[] = {
      {100, 100, 100, 100, true},
      {101, 100, 100, 100, true},   // (a + 1, b)
      {100, 101, 100, 100, true},   // (a, b + 1)
      {99, 100, 100, 100, true},    // (a - 1, b)
      {100, 99, 100, 100, true},    // (a, b - 1)
      {101, 101, 100, 100, false},  // diagonal neighbours do not count
      {3, 100, 2, 100, false},      // indices 1 and 2 never borrow
      {253, 100, 254, 100, false},  // nor 254 and above
      {254, 100, 254, 100, true},   // but an exact code is always found
      {1, 1, 1, 1, true},
  };
  for (const auto& c : cases) {
    s->Clear();
    const int code = AssignPairCode(*s, c.defineA, c.defineB);
    EXPECT_EQ(FindPairCode(*s, c.findA, c.findB), c.found ? code : 0)
        << "(" << c.defineA << "," << c.defineB << ") looked up as (" << c.findA << "," << c.findB << ")";
  }
  // Order: with both (a + 1, b) and (a - 1, b) defined, (a + 1, b) wins.
  s->Clear();
  AssignPairCode(*s, 99, 100);
  const int up = AssignPairCode(*s, 101, 100);
  EXPECT_EQ(FindPairCode(*s, 100, 100), up);
  s->Clear();
  AssignPairCode(*s, 100, 99);
  const int b1 = AssignPairCode(*s, 100, 101);
  EXPECT_EQ(FindPairCode(*s, 100, 100), b1);
}

}  // namespace
}  // namespace qpz

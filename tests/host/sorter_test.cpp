// The string sorter's orders, limits and read-out cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qpz32d5.h"

namespace {

std::vector<int32_t> Sorted(const std::vector<const char*>& texts, bool asterisks) {
  ASortInit();
  for (const char* t : texts) EXPECT_EQ(ASortIn(t), 0);
  EXPECT_EQ(asterisks ? ASortStart2() : ASortStart(), 0);
  ASortInit();
  std::vector<int32_t> out;
  for (size_t i = 0; i < texts.size(); ++i) out.push_back(ASortOut());
  return out;
}

TEST(Sorter, PlainOrderIgnoresLetterCase) {
  EXPECT_EQ(Sorted({"b", "A", "c"}, false), (std::vector<int32_t>{1, 0, 2}));
  // Letters fold to lower case: "_" (0x5F) sorts before "a" but after "A".
  EXPECT_EQ(Sorted({"Ax", "_x", "aa", "AB"}, false), (std::vector<int32_t>{1, 2, 3, 0}));
  EXPECT_EQ(Sorted({"abc", "ab", "ABD", "Abc"}, false)[0], 1);
}

TEST(Sorter, AsteriskOrderFewestFirstThenNone) {
  EXPECT_EQ(Sorted({"x", "**a", "*b", "*a"}, true), (std::vector<int32_t>{3, 2, 1, 0}));
  EXPECT_EQ(Sorted({"b", "a*b*c", "***", "A", "z*"}, true), (std::vector<int32_t>{4, 1, 2, 3, 0}));
}

TEST(Sorter, TextsAreCutAt127Characters) {
  const std::string base(127, 'a');
  const std::string longB = base + "b", longA = base + "a", shorter = std::string(126, 'a') + "b";
  const std::vector<int32_t> out = Sorted({longB.c_str(), shorter.c_str(), longA.c_str()}, false);
  // The two long texts are equal once cut; the shorter one is greater.
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[0] + out[1], 2);
  // An asterisk after the 127th character does not count.
  const std::string lateStar = std::string(127, 'm') + "*";
  EXPECT_EQ(Sorted({lateStar.c_str(), "*z"}, true), (std::vector<int32_t>{1, 0}));
}

TEST(Sorter, EmptyAndNullTextsCompareAsEmpty) {
  Sorted({"zzz", "yyy", "xxx"}, false);  // leaves texts in the store
  const std::vector<int32_t> out = Sorted({nullptr, "m", ""}, false);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(out[0] + out[1], 2);
}

TEST(Sorter, The6401stTextIsIgnored) {
  ASortInit();
  char text[16];
  for (int i = 0; i < 6400; ++i) {
    std::snprintf(text, sizeof text, "e%05d", 9999 - i);  // added in descending order
    ASortIn(text);
  }
  ASortIn("a");  // would sort first if it were taken
  ASortStart();
  ASortInit();
  EXPECT_EQ(ASortOut(), 6399);
  int32_t last = -2;
  for (int i = 1; i < 6400; ++i) last = ASortOut();
  EXPECT_EQ(last, 0);
  EXPECT_EQ(ASortOut(), -1);  // past the last entry
  EXPECT_EQ(ASortOut(), -1);
}

TEST(Sorter, ReadingWithoutResetContinuesAfterTheLastAdded) {
  Sorted({"e", "d", "c", "b", "a"}, false);  // order 4 3 2 1 0
  ASortInit();
  ASortIn("x");
  ASortIn("y");
  ASortIn("z");
  ASortStart();
  EXPECT_EQ(ASortOut(), 1);  // entries 3 and 4 of the earlier order
  EXPECT_EQ(ASortOut(), 0);
}

}  // namespace

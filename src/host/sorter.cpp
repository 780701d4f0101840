#include "host/sorter.h"

#include <algorithm>
#include <cstring>

namespace qpz {
namespace {

// The sorter's own store: the effect work memory that could hold it is
// smaller than 6400 texts at the default tempo.
struct SortState {
  int16_t SortCount;
  int16_t SortIndex[kSortEntries];
  char SortStore[kSortEntries][kSortTextBytes];
};
SortState gSort;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Letters A to Z compare as a to z; everything else by its byte value.
int ComparePlain(const char* a, const char* b) {
  for (;; ++a, ++b) {
    const auto ca = static_cast<unsigned char>(Lower(*a));
    const auto cb = static_cast<unsigned char>(Lower(*b));
    if (ca != cb || ca == 0) return ca < cb ? -1 : ca > cb ? 1 : 0;
  }
}

int CountAsterisks(const char* text) {
  int n = 0;
  for (int i = 0; i < kSortTextBytes - 1 && text[i] != '\0'; ++i) n += text[i] == '*';
  return n;
}

// Texts with asterisks first, fewest first, then texts without; within a
// group the plain order.
int CompareAsterisk(const char* a, const char* b) {
  const int na = CountAsterisks(a), nb = CountAsterisks(b);
  if (na != nb) {
    if (na == 0) return 1;
    if (nb == 0) return -1;
    return na < nb ? -1 : 1;
  }
  return ComparePlain(a, b);
}

template <typename Compare>
void SortEntries(Compare compare) {
  const int count = std::clamp<int>(gSort.SortCount, 0, kSortEntries);
  std::sort(gSort.SortIndex, gSort.SortIndex + count, [&](int16_t x, int16_t y) {
    return compare(gSort.SortStore[x], gSort.SortStore[y]) < 0;
  });
}

}  // namespace

int32_t SortInit() {
  gSort.SortCount = 0;
  return 0;
}

int32_t SortIn(const char* text) {
  const int i = gSort.SortCount;
  if (i < 0 || i >= kSortEntries) return 0;
  gSort.SortIndex[i] = static_cast<int16_t>(i);
  // Longer texts are cut at 127 characters; an empty or missing text is
  // stored as empty, so it compares as empty.
  const size_t length = text != nullptr ? strnlen(text, kSortTextBytes - 1) : 0;
  if (length > 0) std::memcpy(gSort.SortStore[i], text, length);
  gSort.SortStore[i][length] = '\0';
  gSort.SortCount = static_cast<int16_t>(i + 1);
  return 0;
}

int32_t SortStart() {
  SortEntries(ComparePlain);
  return 0;
}

int32_t SortStartAsterisk() {
  SortEntries(CompareAsterisk);
  return 0;
}

int32_t SortOut() {
  const int i = gSort.SortCount;
  if (i < 0 || i >= kSortEntries) return -1;  // past the last entry there is none
  gSort.SortCount = static_cast<int16_t>(i + 1);
  return gSort.SortIndex[i];
}

}  // namespace qpz

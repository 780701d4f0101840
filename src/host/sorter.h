// The host's string sorter: texts are added one by one, sorted by one of two
// orders, and their entry numbers read back in sorted order.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int kSortEntries = 6400;
constexpr int kSortTextBytes = 128;  // 127 characters and the zero

int32_t SortInit();                 // ASortInit
int32_t SortIn(const char* text);   // ASortIn
int32_t SortStart();                // ASortStart: case-insensitive order
int32_t SortStartAsterisk();        // ASortStart2: by count of "*", then as SortStart
int32_t SortOut();                  // ASortOut

}  // namespace qpz

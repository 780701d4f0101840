// The drum machine's keyword interface (RDrum) and its level display, which
// the file player writes ahead.
#pragma once
#include <cstdint>

namespace qpz {

// Runs the first keyword of the table that matches, ignoring letter case.
// Setters return 1; the getters their value; an unknown keyword does
// nothing and returns 1; a drum index outside 0..15 is refused with 0.
int32_t DrumKeyword(const char* keyword, intptr_t value, int32_t index);

// The level display's time slot of now (entries of 80 frames since the
// first query), or -1 before the first query.
int64_t LevelTimeSlot();
// Starts the level clock at the first query; later, clears the entries
// that have passed since the previous one.
void UpdateLevelRing();
// Raises the level ring's entry of the time slot `slot` to `peak`; an entry
// keeps the larger value.
void RaiseLevel(int64_t slot, int32_t peak);

}  // namespace qpz

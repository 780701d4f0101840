// REffekt: the keyword interface of the single-sample player's effects, the
// arrangement output helpers and the capture of a voice into a file. A
// keyword that is none of the table's is a file name.
#pragma once
#include <cstdint>

namespace qpz {

constexpr int32_t kCaptureNameMax = 219;  // characters of a file-name keyword

// The index of the first table entry that matches the keyword, ignoring
// letter case, or -1 (a file name). No keyword at all is -1 too.
int32_t FindEffectKeyword(const char* keyword);
// The name of table entry `index` (nullptr outside the table).
const char* EffectKeywordName(int32_t index);
int32_t EffectKeywordCount();

// Runs the keyword with its value: setters return 1, getters the value.
intptr_t REffektImpl(const char* keyword, int32_t value);

}  // namespace qpz

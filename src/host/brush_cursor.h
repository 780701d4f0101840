// The 8 x 8 checkerboard pattern brush and the application-starting cursor
// the host shows while it works.
#pragma once
#include <cstdint>

namespace qpz {

intptr_t MakePatternBrush();  // Extra: the brush, or 0 when it exists already
int32_t DropPatternBrush();   // ExtraAus
int32_t SetWaitCursor(int32_t restore);  // ASetCur

}  // namespace qpz

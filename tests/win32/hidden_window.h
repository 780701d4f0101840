// A hidden top-level window of the test process, as a host gives the sound
// output one. Under Wine without a display it needs the null graphics
// driver (scripts/test-win32 chooses it); 0 when it cannot be made.
#pragma once
#include <cstdint>

namespace qpz::test {

intptr_t HiddenWindow();

}  // namespace qpz::test

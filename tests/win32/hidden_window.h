// A hidden window of the test process, as a host gives the sound output
// one: a top-level window that is never shown, or, where the system can
// make none (Wine without a display and without its null graphics driver),
// a message-only window. 0 when neither can be made.
#pragma once
#include <cstdint>

namespace qpz::test {

intptr_t HiddenWindow();

}  // namespace qpz::test

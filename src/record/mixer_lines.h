// The microphone's recording level on the mixer's wave-input destination
// (AGetInput, ARecInput), on the host's 0 ... 32 768 scale.
#pragma once
#include <cstdint>

namespace qpz {

int32_t AGetInputImpl();
int32_t ARecInputImpl(int32_t level);

}  // namespace qpz

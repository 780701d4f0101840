#include "output/player_links.h"

#include "effects/effect_chain.h"
#include "effects/effect_coefficients.h"

namespace qpz {

// Until sample preparation is built in, the player plays prepared files only
// (mode 123): any other load fails as a failed preparation does.
int32_t PreparePlayerSample(const char*, intptr_t, int32_t, int32_t) { return 1; }

void ResetPlayerEffects() { ResetEffectState(); }

void UpdatePlayerEffects() { PlayerEffectSet(); }

void RunPlayerEffects(int16_t* first, int16_t* end, int32_t position, const int16_t* source) {
  EffectChain(first, end, position, source);
}

}  // namespace qpz

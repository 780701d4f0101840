#include "output/player_links.h"

#include "engine/engine_state.h"

namespace qpz {

// Until the effect subsystem is built in, the player has no preparation and
// its chain is the chain with every stage off: the dry signal limited to
// +-32 767 (a verbatim copy in stretch mode).
int32_t PreparePlayerSample(const char*, intptr_t, int32_t, int32_t) { return 1; }

void ResetPlayerEffects() {}

void UpdatePlayerEffects() {}

void RunPlayerEffects(int16_t* first, int16_t* end, int32_t, const int16_t* source) {
  const bool stretch = gEngine.player.StretchMode == 1;
  for (int16_t* p = first; p < end; ++p, ++source) {
    const int16_t s = *source;
    *p = (!stretch && s == -32768) ? static_cast<int16_t>(-32767) : s;
  }
}

}  // namespace qpz

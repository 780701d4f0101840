/*
 * Forwards the single-sample player's requests to sample preparation and the effect chain, so the
 * player's own code needs neither of their headers.
 */
#include "output/player_links.h"

#include "effects/effect_chain.h"
#include "effects/effect_coefficients.h"
#include "engine/engine_state.h"
#include "output/sample_preparation.h"

namespace qpz {

int32_t PreparePlayerSample(const char* name, intptr_t file, int32_t offset, int32_t length) {
  // Target 0 decodes the whole sample; fade 0 skips the end fade and step rounding.
  return PrepareSample(name, gEngine.temp.RecordNameB, 0, file, offset, length, 0);
}

void ResetPlayerEffects() { ResetEffectState(); }

void UpdatePlayerEffects() { PlayerEffectSet(); }

void RunPlayerEffects(int16_t* first, int16_t* end, int32_t position, const int16_t* source) {
  EffectChain(first, end, position, source);
}

}  // namespace qpz

// Where the single-sample player meets the effect subsystem: the sample
// preparation into its temporary file, and the effect chain that turns the
// dry ring into the wet ring with its coefficient update and state reset.
#pragma once
#include <cstdint>

namespace qpz {

// Prepares a sample (a file, or a region of the host's open file) into
// RecordNameB. 0 done, nonzero failed.
int32_t PreparePlayerSample(const char* name, intptr_t file, int32_t offset, int32_t length);
// The chain's running state and rings back to silence (a new sample).
void ResetPlayerEffects();
// The coefficients recomputed from the host's effect parameters.
void UpdatePlayerEffects();
// The chain over the wet samples first .. end from the dry samples at source;
// position is the ring index of the first sample.
void RunPlayerEffects(int16_t* first, int16_t* end, int32_t position, const int16_t* source);

}  // namespace qpz

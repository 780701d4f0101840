// The single-sample player's offline render: the whole processed sample
// written into CaptureFile as a mono WAV file instead of being played.
#pragma once
#include <cstdint>

namespace qpz {

// Renders the loaded sample, through the pitch shifter and the effect chain,
// into CaptureFile: whole wet rings, each sample doubled, the last 32 faded
// out. Clears RenderRequest.
void RenderSampleToFile();

}  // namespace qpz

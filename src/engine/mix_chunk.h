// The steps of one mix pass that work on the tracks: mixing one chunk of
// the track that lags most, the mono copy of centre tracks, the drum bus.
#pragma once

namespace qpz {

void MixOneTrackChunk();
void MonoCopy();
void DrumBusStep();

}  // namespace qpz

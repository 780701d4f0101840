// Transport operations run by the worker, and the exports that post
// commands to it.
#pragma once
#include <cstdint>

namespace qpz {

int32_t StreamStep();
// The mix step (RTimer on the worker).
int32_t MixStep();
void TransportReset();
void TransportStart(int32_t playEnd);
// Resets every track slot and the decoder dictionaries (also run by AInit).
void TrackReset();

// Parts of the mix step, also used by the mix export.
void ClearAhead();
void PublishWriteLimit();
// The lowest of every busy track's MixPos and every non-empty queue's next
// Start (only centre tracks when centreOnly), or kNoEnd when none.
int32_t LowestTrackPosition(bool centreOnly);
// The lowest of LowestTrackPosition(false), ClearedTo, PlayEnd and
// MonoDoneTo: the ring is final below it.
int32_t LowestMixedPosition();

// Exports.
int32_t AStartImpl(int32_t playEnd);
int32_t AStopImpl();
int32_t SetPlayEnd(int32_t playEnd);  // APos
int32_t PlayClockMs(int32_t slot);    // AGetTime
int32_t RunMixStep();                 // RTimer: on the worker while it runs

}  // namespace qpz

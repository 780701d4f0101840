// The mix step and the parts of it that other steps run: the cleared region
// (the transport reset), the lowest mixed position and the drum bus (the
// stream step of a mix export).
#pragma once
#include <cstdint>

namespace qpz {

// The mix step (RTimer on the worker).
int32_t MixStep();
// RTimer: the mix step; while the worker runs, on its next pass, whose
// result it waits for a bounded time.
int32_t RunMixStep();
// The output reset (the mix step leaves the play position alone meanwhile),
// and the reset followed by the start of the arrangement voice over MixRing:
// the mix step runs them at pre-roll, the effect keywords on demand.
void OutputReset();
void StartOutput();
// Zeroes the ring in front of the mixing up to the read-ahead (the whole
// ring before pre-roll); callers hold MixLock.
void ClearAhead();
// The lowest of every busy track's MixPos, every non-empty queue's next
// Start, ClearedTo, PlayEnd and MonoDoneTo: the ring is final below it.
int32_t LowestMixedPosition();
// Adds the drum machine's steps to the ring once they are final there, and
// appends them to a running export; callers hold MixLock.
void DrumBusStep();

}  // namespace qpz

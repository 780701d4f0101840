// The transport: the exports that post commands to the worker, the reset
// and start the worker runs for them, the track reset and the play clock.
#pragma once
#include <cstdint>

namespace qpz {

// AStart and AStop: post the command and wait a bounded time for the worker.
int32_t AStartImpl(int32_t playEnd);
int32_t AStopImpl();
int32_t SetPlayEnd(int32_t playEnd);  // APos
// Run by the worker for the mailbox's commands.
void TransportReset();
void TransportStart(int32_t playEnd);
// Resets every track slot and the decoder dictionaries (also run by AInit).
void TrackReset();
int32_t PlayClockMs(int32_t slot);  // AGetTime

}  // namespace qpz

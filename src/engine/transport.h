// Transport operations run by the worker, and the exports that post
// commands to it.
#pragma once
#include <cstdint>

namespace qpz {

int32_t StreamStep();
int32_t MixStep();
void TransportReset();
void TransportStart(int32_t playEnd);
// Resets every track slot and the decoder dictionaries (also run by AInit).
void TrackReset();

int32_t AStartImpl(int32_t playEnd);
int32_t AStopImpl();

}  // namespace qpz

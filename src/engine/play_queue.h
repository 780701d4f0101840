// The play queue of each track (APlay, PPlay), track pans (AMitte) and the
// host parameter table (RWaveParam, RGetParam), with the queue helpers the
// reader and the mixer share.
#pragma once
#include <cstdint>

#include "engine/engine_state.h"
#include "engine/shared.h"

namespace qpz {

int32_t QueueRequest(int32_t sampleId, intptr_t handle1, intptr_t handle2, int32_t regionSize,
                     int32_t fileOffset, intptr_t kindRef, const char* fileName, int32_t track,
                     int32_t start, int32_t length, int32_t offset, int32_t volume);
int32_t QueueNamedFile(const char* fileName, int32_t track, int32_t start, int32_t length, int32_t offset,
                       int32_t volume);
int32_t SetTrackPan(int32_t track, int32_t value);
int32_t SetHostParam(int32_t index, int32_t value);
int32_t GetHostResult(int32_t index);
// The TrackVolume that a host volume value v gives (v / 32767 x 1.33, cubed
// above 1, times 65 536).
int32_t TrackVolumeFromHost(int32_t value);

// Worker side of the queue.
inline bool QueueEmpty(const TrackSlot& t) { return LoadShared(t.QueueTail) == t.QueueHead; }
inline PlayEvent& NextRequest(TrackSlot& t) { return t.Events[t.QueueHead]; }
inline void AdvanceQueue(TrackSlot& t) { StoreShared(t.QueueHead, (t.QueueHead + 1) % kQueueLength); }
// Sample bytes in the data area not yet mixed.
inline int32_t Unread(const TrackSlot& t) { return t.Filled - (t.ReadPos - t.DataStart); }
inline bool TrackBusy(const TrackSlot& t) { return t.State != kTrackIdle; }

}  // namespace qpz

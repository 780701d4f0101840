// Transport and play clock group of EngineState. All positions are stream
// byte positions.
#pragma once
#include <cstdint>

#include "engine/shared.h"

namespace qpz {

// What the drum machine lends the drum bus step once it has started: its
// drum ring, a renderer that writes one step at the drum voice's `written`
// counter and advances it (false when the drum voice streams that ring
// itself: the bus then waits as if muted), and its volume and mute switch.
// Until then `ring` is null and the drum bus only computes MixedTo.
struct DrumBusLink {
  const int16_t* ring = nullptr;
  int32_t ringBytes = 0;
  bool (*renderStep)(int32_t bytes) = nullptr;
  const Shared<int32_t>* volume = nullptr;  // DVolume
  const Shared<int32_t>* mute = nullptr;    // DrumMute
};

struct Transport {
  Shared<int32_t> CommandMailbox = 0;  // 0 empty, 1 stop and reset, 2 start
  Shared<int32_t> PendingPlayEnd = 0;
  Shared<int16_t> Running = 0;
  int16_t Prerolled = 0;
  Shared<int32_t> PlayEnd = 0;
  Shared<int32_t> PlayPos = 0;
  Shared<int32_t> PlayMs = 0;
  // Written under MixLock (the mix step, AExport) and read outside it by the
  // worker's pre-roll check: shared fields.
  Shared<int32_t> ClearedTo = 0;
  Shared<int32_t> MonoDoneTo = 0;
  Shared<int32_t> DrumRenderPos = 0;
  Shared<int32_t> MixedTo = 0;
  Shared<int32_t> PlayReady = 0;
  Shared<int32_t> OverloadCount = 0;
  Shared<int16_t> OutputStarting = 0;
  Shared<int32_t> DrumMute = 0;  // 1: the drum bus adds no drums
  // Recording offset measurement (AGetTime).
  int32_t RecordOffset = 0;
  int32_t LatestDistance = 0;
  int32_t PreviousRecordPos = 0;
  int32_t PreviousOutputPos = 0;
  // Resampling phase shared by recording and sample preparation.
  int32_t ResampleFraction = 0;
  DrumBusLink drumBus;
};

}  // namespace qpz

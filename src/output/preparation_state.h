// Sample preparation's group of EngineState: its private track record (the
// mixing entry decodes through it) and the cache of the host file region
// last copied into the intermediate file.
#pragma once
#include <cstdint>

#include "engine/track_state.h"

namespace qpz {

struct PreparationState {
  TrackSlot record = {};
  intptr_t ExtractHandle = 0;
  int32_t ExtractOffset = 0;
  int32_t ExtractLength = 0;
};

}  // namespace qpz

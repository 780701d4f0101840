// The stream step: starts due requests and refills the track data areas,
// reading more while the mixing lags behind the play position.
#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/mix_chunk.h"
#include "engine/shared.h"
#include "engine/stream_reader.h"
#include "engine/transport.h"

namespace qpz {

int32_t StreamStep() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  if (!EngineReady()) {
    IdleSleep(40);
    return Status();
  }
  if (LoadShared(tr.Running) == 0) {
    IdleSleep(6);
    return Status();
  }
  {
    LockScope reader(kReaderLock);
    if (RequestStart() == 0) ReadStep(kReadOrdinary);
  }
  if (e.CaptureMode == 1 && tr.Prerolled != 0) {
    LockScope mix(kMixLock);
    DrumBusStep();
    return Status();
  }
  if (tr.Prerolled != 0) {
    static constexpr int32_t kThresholds[] = {150000, 350000, 550000, 800000};
    for (int32_t threshold : kThresholds) {
      if (static_cast<int64_t>(LoadShared(tr.PlayPos)) + threshold > tr.MonoDoneTo) {
        LockScope reader(kReaderLock);
        ReadStep(kReadOrdinary);
      }
    }
  }
  return Status();
}

}  // namespace qpz

// The recording request and the hooks through which the output start and
// the transport reach the recording.
#include "record/record_request.h"

#include "engine/engine_state.h"
#include "engine/transport_hooks.h"
#include "output/player_hooks.h"
#include "record/recording.h"

namespace qpz {
namespace {

// Gives 0 both without an open input and when the device query fails, so 0 does not prove that a
// take is running.
int32_t RecordingPosition() {
  plat::WaveIn* in = LoadShared(gEngine.record.RecordInput);
  uint32_t bytes = 0;
  if (in == nullptr || in->GetPosition(&bytes) != plat::kWaveOk) return 0;
  return static_cast<int32_t>(bytes);
}

// Init must come first: it opens the input and queues the buffers that the start then sets
// running.
void StartRecordingWithTheArrangement() {
  ARecInitImpl();
  ARecStartImpl();
}

struct HookRegistrar {
  HookRegistrar() {
    OutputHooks& out = Hooks();
    out.recordRequest = RecordRequestValue;
    out.setRecordRequest = [](int32_t value) { StoreShared(gEngine.record.RecordRequest, value); };
    TransportHooks& t = TransportHooksTable();
    t.startRecording = StartRecordingWithTheArrangement;
    t.recordingPosition = RecordingPosition;
    t.duplexLevel = [] { return LoadShared(gEngine.record.DuplexLevel); };
  }
};
// Constructing this object during static initialization is what fills both hook tables.
const HookRegistrar gRegistrar;

}  // namespace

int32_t SetRecMode(int32_t value) {
  EngineState& e = gEngine;
  StoreShared(e.record.RecordRequest, value);
  if (value == 0) {
    e.transport.RecordOffset = 0;
    e.transport.LatestDistance = 0;
    e.transport.PreviousRecordPos = 0;
    e.transport.PreviousOutputPos = 0;
    // At 0 the stop copies the take unaligned, until a probe sets the level again.
    StoreShared(e.record.DuplexLevel, 0);
  }
  return 1;
}

// An aligned stop rewrites this value: 1003 at 44 100 Hz becomes 1000, then 0 after the leading
// silence.
int32_t GetVersatz() { return gEngine.transport.RecordOffset; }

int32_t RecordRequestValue() { return LoadShared(gEngine.record.RecordRequest); }

}  // namespace qpz

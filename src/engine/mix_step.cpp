// The mix step (RTimer): the play position, one round of mixing under
// MixLock, and the pre-roll rule that starts the arrangement output once
// four seconds are mixed.
#include "engine/engine_state.h"
#include "engine/locks.h"
#include "engine/mix_chunk.h"
#include "engine/play_queue.h"
#include "engine/shared.h"
#include "engine/transport.h"
#include "engine/transport_hooks.h"
#include "output/player_hooks.h"
#include "output/voices.h"

namespace qpz {
namespace {

constexpr int32_t kOutputWriteLimit = 352800;

void SetPlayPos(int32_t position) {
  StoreShared(gEngine.transport.PlayPos, position);
  StoreShared(gEngine.transport.PlayMs, position / 882 * 5);
}

// True while some track holds the pre-roll back.
bool PrerollHeldBack() {
  EngineState& e = gEngine;
  const int32_t preroll = e.sizes.PrerollBytes;
  const Transport& tr = e.transport;
  if (tr.ClearedTo < preroll || tr.MonoDoneTo < preroll) return true;
  for (int i = 0; i < e.sizes.TrackCount; ++i) {
    TrackSlot& t = e.tracks.Tracks[i];
    if (!TrackBusy(t)) {
      if (!QueueEmpty(t) && NextRequest(t).Start < preroll) return true;
    } else if (t.MixPos < preroll) {
      return true;
    }
  }
  return false;
}

void StartOutput() {
  EngineState& e = gEngine;
  StoreShared(e.transport.OutputStarting, 1);
  e.sound.OutputStartedMark = 0;
  StoreShared(e.transport.OutputStarting, 0);
  StartLoopStream(e.buffers.MixRing, e.sizes.MixRingBytes, kOutputWriteLimit, 1, 1);
}

}  // namespace

int32_t MixStep() {
  EngineState& e = gEngine;
  Transport& tr = e.transport;
  if (!EngineReady()) return Status();
  if (LoadShared(tr.Running) == 0) {
    SetPlayPos(0);
    return 1;
  }
  if (e.CaptureMode != 0) {
    SetPlayPos(LoadShared(tr.DrumRenderPos));
  } else if (tr.Prerolled <= 0) {
    SetPlayPos(0);
  } else if (LoadShared(tr.OutputStarting) == 0) {
    DGetZeitImpl(1);
    SetPlayPos(e.sound.Voices[1].position);
  }
  {
    LockScope mix(kMixLock);
    ClearAhead();
    MixOneTrackChunk();
    MonoCopy();
    PublishWriteLimit();
    DrumBusStep();
  }
  if (tr.Prerolled == 0) {
    if (PrerollHeldBack()) return Status();
    tr.Prerolled = 1;
    if (e.CaptureMode != 1) {
      StoreShared(tr.PlayReady, 1);
      if (LoadShared(e.params.ParamTable[50]) == 1) StartOutput();
    }
  }
  // A recording requested for the take starts with the first mix step after
  // pre-roll, so that the take lines up with the arrangement.
  const OutputHooks& out = Hooks();
  const int32_t request = out.recordRequest != nullptr ? out.recordRequest() : 0;
  if (request == 1 || request == 2) {
    const TransportHooks& h = TransportHooksTable();
    if (h.startRecording != nullptr) h.startRecording();
    if (out.setRecordRequest != nullptr) out.setRecordRequest(3);
  }
  return Status();
}

int32_t RunMixStep() {
  WorkerGroup& w = gEngine.worker;
  if (LoadShared(w.LocksReady) != 1) return Status();
  // Beside the worker's passes a step on this thread would race with its
  // stream step: the worker runs it with its next pass instead, and the
  // caller gets what that step returned. A worker that does not come round
  // within about 210 ms leaves the step asked and gives the status word.
  if (w.WorkerThread.Running()) {
    const int32_t before = LoadShared(w.MixStepsRun);
    StoreShared(w.MixStepAsked, 1);
    w.WorkerWake.Notify();
    for (int i = 0; i < 21 && LoadShared(w.MixStepsRun) == before; ++i) w.MixStepDone.WaitFor(10);
    return LoadShared(w.MixStepsRun) != before ? LoadShared(w.MixStepResult) : Status();
  }
  return MixStep();
}

}  // namespace qpz

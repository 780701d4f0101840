// Placeholder transport: the mailbox and its bounded waits, and a reset that
// stops everything. The stream and mix steps arrive with the arrangement
// engine.
#include "engine/transport.h"

#include "engine/engine_state.h"
#include "platform/system.h"

namespace qpz {
namespace {
// Up to 61 rounds of 10 ms while the command is pending; a stop gives up
// after 21 rounds.
void WaitForWorker(int32_t rounds) {
  for (int32_t i = 0; i < rounds && gEngine.transport.CommandMailbox > 0; ++i) plat::SleepMs(10);
}
}  // namespace

int32_t StreamStep() {
  if (!EngineReady()) {
    plat::SleepMs(40);
    return Status();
  }
  if (gEngine.transport.Running == 0) plat::SleepMs(6);
  return Status();
}

int32_t MixStep() { return Status(); }

void TransportReset() {
  if (!EngineReady()) return;
  Transport& tr = gEngine.transport;
  gEngine.params.ParamTable[59] = 1;
  gEngine.params.ParamTable[57] = 0;
  gEngine.params.ParamTable[50] = 0;
  tr.Running = 0;
  tr.Prerolled = 0;
  tr.PlayEnd = 0;
  tr.MixedTo = 0;
  tr.ClearedTo = 0;
  tr.MonoDoneTo = 0;
  tr.PlayMs = 0;
  tr.PlayPos = 0;
  tr.ResampleFraction = 0;
  TrackReset();
}

void TransportStart(int32_t playEnd) {
  if (!EngineReady()) return;
  gEngine.transport.PlayEnd = playEnd;
  gEngine.transport.Running = 1;
}

int32_t AStartImpl(int32_t playEnd) {
  gEngine.params.ParamTable[52] = 0;
  gEngine.transport.PendingPlayEnd = playEnd;
  gEngine.transport.CommandMailbox = 2;
  WaitForWorker(61);
  return Status();
}

int32_t AStopImpl() {
  gEngine.params.ParamTable[52] = 0;
  gEngine.transport.CommandMailbox = 1;
  WaitForWorker(21);
  return 1;
}

}  // namespace qpz

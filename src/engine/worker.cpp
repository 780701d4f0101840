// The worker thread: waits at most 10 ms for its event, then runs one pass.
#include "engine/worker.h"

#include "engine/engine_state.h"
#include "engine/mix_export.h"
#include "engine/mix_step.h"
#include "engine/output_link.h"
#include "engine/shared.h"
#include "engine/stream_reader.h"
#include "engine/transport.h"
#include "platform/system.h"

namespace qpz {

constexpr uint32_t kStillActive = 259;  // the exit code of a running thread

void WorkerPass() {
  try {
    Transport& tr = gEngine.transport;
    StreamStep();
    const bool asked = gEngine.worker.MixStepAsked.fetch_and(0) != 0;
    if (LoadShared(gEngine.params.ParamTable[kParamMixStep]) == 1 || asked) {
      const int32_t result = MixStep();
      if (asked) {
        WorkerGroup& w = gEngine.worker;
        StoreShared(w.MixStepResult, result);
        w.MixStepsRun.fetch_add(1);
        w.MixStepDone.Notify();
      }
    }
    LinkStreamingPass();
    if (LoadShared(tr.CommandMailbox) == 1) {
      TransportReset();
      StoreShared(tr.CommandMailbox, 0);
      gEngine.worker.MailboxDone.Notify();
    }
    if (LoadShared(tr.CommandMailbox) == 2) {
      TransportStart(LoadShared(tr.PendingPlayEnd));
      StoreShared(tr.CommandMailbox, 0);
      gEngine.worker.MailboxDone.Notify();
    }
  } catch (...) {
    // A failed pass is dropped; the mailbox keeps its command.
  }
}

uint32_t WorkerMain(void* /*event*/) {
  for (;;) {
    // At most 10 ms between passes, less when a command is posted; an export
    // runs its passes back to back.
    gEngine.worker.WorkerWake.WaitFor(ExportWorkRemains() ? 0 : 10);
    // This engine signals WorkerEvent only after setting StopFlag, which ends
    // the loop. The event alone does not: on Windows "QPZ_Event" is one
    // kernel object for every process of the session, and another host's
    // AEnd or AExit signals it too.
    if (LoadShared(gEngine.worker.StopFlag) != 0) break;
    WorkerPass();
  }
  return 0;
}

void StartWorker() {
  WorkerGroup& w = gEngine.worker;
  if (w.WorkerThread.Running()) return;
  w.WorkerEvent = plat::NamedEvent::Create("QPZ_Event");
  w.WorkerEvent->Reset();
  StoreShared(w.StopFlag, 0);
  if (w.WorkerThread.Start(WorkerMain, w.WorkerEvent.get())) {
    w.WorkerThread.RaisePriority();
    w.WorkerExitCode = kStillActive;
  }
}

void StopWorker() {
  WorkerGroup& w = gEngine.worker;
  StoreShared(w.StopFlag, 1);
  if (w.WorkerEvent) w.WorkerEvent->Set();
  w.WorkerWake.Notify();
  if (!w.WorkerThread.Join(2000)) w.WorkerThread.Abandon();
  w.WorkerEvent.reset();
}

}  // namespace qpz

// The worker thread: one pass every 10 ms (stream step, mix step, output
// refresh, mailbox command).
#pragma once
#include <cstdint>

namespace qpz {

// Thread entry; arg is the WorkerEvent's NamedEvent (StopFlag ends the loop).
uint32_t WorkerMain(void* arg);
// One pass of the loop: the stream step, the mix step while ParamTable's
// mix-step switch is on (or RTimer asked for one), the output streaming
// pass, then the mailbox's command. A pass that throws is dropped and the
// mailbox keeps its command. Tests drive it.
void WorkerPass();
// Starts the worker thread if none runs; stops it (StopFlag, event, 2 s join).
void StartWorker();
void StopWorker();

}  // namespace qpz
